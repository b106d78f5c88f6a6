// Where a second thread of work runs: whether a processor is free at this instant, and keeping a thread off the
// caller's processor, so that the scheduler does not put the two on one.
#pragma once

#include <thread>

namespace quoddle {

// Whether fewer threads are runnable right now than there are processors online, this one counted: the count of the
// moment, from the fourth field of /proc/loadavg ("2/115"), as the load averages beside it trail by a minute; its
// least in up to three looks, so that a thread runnable for an instant does not count. False when it cannot be read.
bool ProcessorFreeNow();

// Lets `thread` run on any processor the calling thread may use except the one the caller is on now; does nothing
// when that leaves none. Best effort: a refusal leaves the thread as it was.
void KeepOffThisProcessor(std::thread& thread);

// Lets `thread` run on any processor the calling thread may use again.
void AllowEveryProcessor(std::thread& thread);

}  // namespace quoddle
