// The C library's allocation functions, replaced in the decoding process by ones that call the library's own and
// count each that returns no memory; the plug-ins and their libraries (and operator new, which calls malloc) reach
// these through the program's own symbols. Built into quoddle-decoder alone, and left out under the sanitizers,
// whose allocators replace these functions themselves.
#include "decoding/refused_allocations.h"

#include <cerrno>
#include <cstddef>

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define QUODDLE_SANITIZED_ALLOCATOR 1
#endif
#endif
#else
#define QUODDLE_SANITIZED_ALLOCATOR 1
#endif

namespace quoddle {

namespace {

std::atomic<uint64_t> ownCounter{0};
std::atomic<std::atomic<uint64_t>*> counter{&ownCounter};

template <typename Pointer>
Pointer Counted(Pointer block) {
  if (block == nullptr) counter.load(std::memory_order_relaxed)->fetch_add(1, std::memory_order_relaxed);
  return block;
}

}  // namespace

void CountRefusedAllocationsIn(std::atomic<uint64_t>& target) {
  target.store(RefusedAllocations(), std::memory_order_relaxed);
  counter.store(&target, std::memory_order_release);
}

uint64_t RefusedAllocations() { return counter.load(std::memory_order_acquire)->load(std::memory_order_relaxed); }

}  // namespace quoddle

#ifndef QUODDLE_SANITIZED_ALLOCATOR

extern "C" {

void* __libc_malloc(size_t size);                            // NOLINT(bugprone-reserved-identifier): glibc's own
void* __libc_calloc(size_t count, size_t size);              // NOLINT(bugprone-reserved-identifier)
void* __libc_realloc(void* block, size_t size);              // NOLINT(bugprone-reserved-identifier)
void* __libc_memalign(size_t alignment, size_t size);        // NOLINT(bugprone-reserved-identifier)

void* malloc(size_t size) { return quoddle::Counted(__libc_malloc(size)); }

void* calloc(size_t count, size_t size) { return quoddle::Counted(__libc_calloc(count, size)); }

// A realloc to 0 bytes gives nothing back on purpose.
void* realloc(void* block, size_t size) {
  void* moved = __libc_realloc(block, size);
  return size == 0 ? moved : quoddle::Counted(moved);
}

void* memalign(size_t alignment, size_t size) { return quoddle::Counted(__libc_memalign(alignment, size)); }

void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }

int posix_memalign(void** block, size_t alignment, size_t size) {
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* aligned = memalign(alignment, size);
  if (aligned == nullptr) return ENOMEM;
  *block = aligned;
  return 0;
}

}  // extern "C"

#endif
