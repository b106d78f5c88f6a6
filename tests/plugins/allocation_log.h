// Memory in the plug-in tests: watching the allocations one call makes, and running a call short of memory.
//
// The watch stands in for malloc, calloc and realloc in the whole test program, plug-ins and their libraries
// included (glibc's own allocator still does the work), so include this header in one source file of a program.
// AddressSanitizer brings an allocator of its own, so under it nothing is watched and kAllocationsWatched is
// false.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

namespace quoddle::test {

struct AllocationLog {
  size_t largest = 0;  // bytes of the largest single request
  size_t large = 0;    // requests of at least the threshold
};

#if defined(__SANITIZE_ADDRESS__)

inline constexpr bool kAllocationsWatched = false;

template <typename Call>
AllocationLog WatchAllocations(size_t, Call&& call) {
  call();
  return {};
}

#else

inline constexpr bool kAllocationsWatched = true;

namespace allocation_watch {
inline std::atomic<bool> on{false};
inline std::atomic<size_t> threshold{0};
inline std::atomic<size_t> largest{0};
inline std::atomic<size_t> large{0};

inline void Record(size_t bytes) {
  if (!on.load(std::memory_order_relaxed)) return;
  size_t seen = largest.load(std::memory_order_relaxed);
  while (bytes > seen && !largest.compare_exchange_weak(seen, bytes)) {
  }
  if (bytes >= threshold.load(std::memory_order_relaxed)) large.fetch_add(1);
}
}  // namespace allocation_watch

template <typename Call>
AllocationLog WatchAllocations(size_t threshold, Call&& call) {
  using namespace allocation_watch;
  largest = 0;
  large = 0;
  allocation_watch::threshold = threshold;
  on = true;
  call();
  on = false;
  return {largest.load(), large.load()};
}

#endif

// Runs `call` in a child process whose address space may grow by `headroom` bytes at most, and exits the child
// with what `call` returns; for EXPECT_EXIT. Address limits mean nothing under AddressSanitizer, whose shadow
// memory is reserved up front, so callers skip there (kAllocationsWatched is false).
template <typename Call>
[[noreturn]] void ExitWithinAddressSpace(size_t headroom, Call&& call) {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  unsigned long pages = 0;
  if (statm == nullptr || std::fscanf(statm, "%lu", &pages) != 1) std::_Exit(125);
  std::fclose(statm);
  const rlim_t limit = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + headroom;
  const rlimit space{limit, limit};
  if (setrlimit(RLIMIT_AS, &space) != 0) std::_Exit(126);
  std::_Exit(call());
}

}  // namespace quoddle::test

#if !defined(__SANITIZE_ADDRESS__)
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);

void* malloc(size_t bytes) noexcept {
  quoddle::test::allocation_watch::Record(bytes);
  return __libc_malloc(bytes);
}
void* calloc(size_t count, size_t bytes) noexcept {
  quoddle::test::allocation_watch::Record(count * bytes);
  return __libc_calloc(count, bytes);
}
void* realloc(void* block, size_t bytes) noexcept {
  quoddle::test::allocation_watch::Record(bytes);
  return __libc_realloc(block, bytes);
}
void free(void* block) noexcept { __libc_free(block); }
}  // extern "C"
#endif
