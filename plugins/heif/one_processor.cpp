// Keeping a decode on one processor (one_processor.h).
#include "one_processor.h"

namespace quoddle::plugin {

OneProcessor::OneProcessor() {
  if (sched_getaffinity(0, sizeof before_, &before_) != 0 || CPU_COUNT(&before_) <= 1) return;
  const int processor = sched_getcpu();
  // sched_getcpu gives -1 on failure, and a cpu_set_t has bits only for 0 to CPU_SETSIZE - 1.
  if (processor < 0 || processor >= CPU_SETSIZE) return;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(processor, &one);
  narrowed_ = sched_setaffinity(0, sizeof one, &one) == 0;
}

OneProcessor::~OneProcessor() {
  // 0 names the calling thread, so the object must be destroyed on the thread that built it.
  if (narrowed_) (void)sched_setaffinity(0, sizeof before_, &before_);
}

}  // namespace quoddle::plugin
