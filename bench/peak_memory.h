// The peak resident set of this process, for the memory-measuring programs of bench/.
#pragma once

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace quoddle::bench {

// A field of /proc/self/status in KiB, such as "VmHWM" or "VmRSS"; -1 when it is missing.
inline long StatusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const size_t length = std::strlen(field);
  while (std::getline(status, line)) {
    if (line.compare(0, length, field) == 0 && line[length] == ':') return std::atol(line.c_str() + length + 1);
  }
  return -1;
}

// Resets the peak resident set to the current one, so the next VmHWM is the peak from here on.
inline void ResetPeakResidentSet() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace quoddle::bench
