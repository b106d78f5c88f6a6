// libFuzzer target for the DIB decoder: any bytes must decode or raise FormatError, without reading or writing
// outside a buffer. Input starting with "BM" goes through the bitmap file reader; anything else is split into a
// header block and a pixel block, as a plug-in hands them back, at the offset its first two bytes give.
#include <cstddef>
#include <cstdint>
#include <span>

#include "support/fuzz_drivers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quoddle::fuzz::DriveBitmapDecoder(std::span<const uint8_t>(data, size));
  return 0;
}
