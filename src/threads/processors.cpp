// The count of processors, from the affinity mask: a process confined by taskset or a container's CPU set counts
// only those it may use.
#include "threads/processors.h"

#include <sched.h>

#include <algorithm>

namespace quoddle {

int32_t UsableProcessors(int32_t most) {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::clamp<int32_t>(CPU_COUNT(&set), 1, std::max(most, 1));
}

}  // namespace quoddle
