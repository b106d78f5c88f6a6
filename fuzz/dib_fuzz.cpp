// libFuzzer target for the DIB decoder: any bytes must decode or raise FormatError, without reading or writing
// outside a buffer. Input starting with "BM" goes through the bitmap file reader; anything else is split into a
// header block and a pixel block, as a plug-in hands them back, at the offset its first two bytes give.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "picture/dib.h"
#include "picture/error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> input(data, size);
  try {
    if (quoddle::IsBitmapFile(input)) {
      quoddle::ReadBitmapFile(input);
    } else if (size >= 2) {
      const size_t split = std::min<size_t>(size - 2, data[0] | size_t{data[1]} << 8);
      const auto rest = input.subspan(2);
      quoddle::DecodeDib(rest.first(split), rest.subspan(split), quoddle::FourthByte::kStraightAlpha);
    }
  } catch (const quoddle::FormatError&) {
  }
  return 0;
}
