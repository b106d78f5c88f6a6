// How many processors this process may run on: the one count every pool and default number of jobs is taken from.
#pragma once

#include <cstdint>

namespace quoddle {

// The processors the process's affinity mask allows, between 1 and `most`; 1 when the mask cannot be read.
int32_t UsableProcessors(int32_t most);

}  // namespace quoddle
