// Windows bitmap files: the "BM" file header in front of a DIB.
#include "bitmap/bmp_file.h"

#include <string>

#include "base/error.h"
#include "bitmap/byte_reader.h"
#include "bitmap/dib.h"

namespace quoddle {
namespace {

// bfType (2 bytes), bfSize (4), two reserved words (4), bfOffBits (4).
constexpr size_t kFileHeaderSize = 14;
// The v5 header, the largest info header there is.
constexpr uint32_t kLargestHeader = 124;

}  // namespace

bool IsBitmapFile(std::span<const uint8_t> file) { return file.size() >= 2 && file[0] == 'B' && file[1] == 'M'; }

Picture ReadBitmapFile(std::span<const uint8_t> file) {
  if (!IsBitmapFile(file)) throw FormatError("not a Windows bitmap file (it does not start with \"BM\")");
  if (file.size() < kFileHeaderSize) throw FormatError("the bitmap file header is truncated");
  // bfSize is often wrong in real files and is never used; the file's own length is what counts.
  const ByteReader in(file, "the bitmap file header is truncated");
  const uint32_t dataOffset = in.U32(10);
  if (dataOffset > file.size()) {
    // A file cut short inside its info header says so, rather than blaming the offset.
    const uint32_t headerSize = file.size() >= kFileHeaderSize + 4 ? in.U32(kFileHeaderSize) : 0;
    if (headerSize == 0 || (headerSize <= kLargestHeader && file.size() < kFileHeaderSize + headerSize)) {
      throw FormatError("the bitmap header is truncated");
    }
    throw FormatError("the bitmap's pixel data offset " + std::to_string(dataOffset) + " lies outside the file (" +
                      std::to_string(file.size()) + " bytes)");
  }
  if (dataOffset < kFileHeaderSize) {
    throw FormatError("the bitmap's pixel data offset " + std::to_string(dataOffset) + " lies inside the file header");
  }
  return DecodeDib(file.subspan(kFileHeaderSize, dataOffset - kFileHeaderSize), file.subspan(dataOffset),
                   FourthByte::kIgnored);
}

}  // namespace quoddle
