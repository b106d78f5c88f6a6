// libFuzzer target for the reading of plug-in information strings: a GetPluginInfo scripted by the input answers
// every number the host asks, and what the host keeps must be bounded, paired and valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <span>

#include "support/fuzz_drivers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quoddle::fuzz::DriveInfoStrings(std::span<const uint8_t>(data, size));
  return 0;
}
