// Watches the allocations one call makes, plug-ins and their libraries included, by standing in for malloc,
// calloc and realloc in the whole test program (glibc's own allocator still does the work). Include it in one
// source file of a program. AddressSanitizer brings an allocator of its own, so under it nothing is watched and
// kAllocationsWatched is false.
#pragma once

#include <atomic>
#include <cstddef>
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
