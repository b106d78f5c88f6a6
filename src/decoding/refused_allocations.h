// The allocations of the decoding process that found no memory, counted where the tool can read them: so that a
// decode that fails is said to have run out of memory only when it truly did (the kernel's limit refused some of
// its memory), and a plug-in's "cannot allocate" for a reason of its own is not taken for that.
#pragma once

#include <atomic>
#include <cstdint>

namespace quoddle {

// Where each refused allocation is counted from now on (the control block the tool reads); before this is called,
// a counter of the process's own.
void CountRefusedAllocationsIn(std::atomic<uint64_t>& counter);

// The count so far.
uint64_t RefusedAllocations();

}  // namespace quoddle
