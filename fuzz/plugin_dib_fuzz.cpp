// libFuzzer target for the host's checks of plug-in output: the input becomes the header block and the pixel block
// of a GetPicture that reported success, each in a malloc'd block of exactly its size, so that a read past either
// block is caught. They must become a picture or a FormatError.
#include <cstddef>
#include <cstdint>
#include <span>

#include "support/fuzz_drivers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quoddle::fuzz::DrivePluginBlocks(std::span<const uint8_t>(data, size));
  return 0;
}
