// How much memory the ring-set builders take beyond the source: the peak of the heap (every malloc, calloc,
// realloc and operator new of the process is counted here) and the growth of the peak resident set, for a 12 MP
// picture and a 3 × 200000 one. Not a test: run `ring_memory` by hand; `ring_memory reference` measures the
// literal builder instead.
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>

#include "peak_memory.h"
#include "ring/ring_set.h"
#include "support/literal/ring_set_reference.h"

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void __libc_free(void* block);
}

namespace {

// The tool is single-threaded, so plain counters serve.
size_t heapNow = 0;
size_t heapPeak = 0;

void* Counted(void* block) {
  if (block != nullptr) {
    heapNow += malloc_usable_size(block);
    if (heapNow > heapPeak) heapPeak = heapNow;
  }
  return block;
}

void Uncount(void* block) {
  if (block != nullptr) heapNow -= malloc_usable_size(block);
}

}  // namespace

extern "C" {
void* malloc(size_t size) { return Counted(__libc_malloc(size)); }
void* calloc(size_t count, size_t size) { return Counted(__libc_calloc(count, size)); }
void free(void* block) {
  Uncount(block);
  __libc_free(block);
}
void* realloc(void* block, size_t size) {
  Uncount(block);
  return Counted(__libc_realloc(block, size));
}
}

namespace {

using quoddle::bench::ResetPeakResidentSet;
using quoddle::bench::StatusKiB;

quoddle::Picture Synthetic(int32_t width, int32_t height) {
  quoddle::Picture picture(width, height);
  std::mt19937 random(1);
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = picture.row(y);
    for (int32_t x = 0; x < 3 * width; ++x) row[x] = static_cast<uint8_t>(random());
  }
  return picture;
}

void Measure(int32_t width, int32_t height, bool reference) {
  const quoddle::Picture source = Synthetic(width, height);
  static quoddle::RingData ring;
  const size_t heapBefore = heapNow;
  heapPeak = heapNow;
  ResetPeakResidentSet();
  const long residentBefore = StatusKiB("VmRSS");
  {
    const quoddle::Picture last =
        reference ? quoddle::BuildRingSetReference(source, ring) : quoddle::BuildRingSet(source, ring);
  }
  const long residentPeak = StatusKiB("VmHWM");
  std::printf("%-9s %6d x %-6d source %8.2f MiB  extra heap peak %8.3f MiB  extra resident peak %8.3f MiB\n",
              reference ? "reference" : "fused", width, height,
              static_cast<double>(source.stride()) * height / (1 << 20),
              static_cast<double>(heapPeak - heapBefore) / (1 << 20),
              static_cast<double>(residentPeak - residentBefore) / 1024);
}

}  // namespace

int main(int argc, char** argv) {
  const bool reference = argc > 1 && std::strcmp(argv[1], "reference") == 0;
  Measure(4000, 3000, reference);
  Measure(3, 200000, reference);
  return 0;
}
