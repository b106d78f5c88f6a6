// Decoding device-independent bitmaps into 24-bit pictures: one decoder for bitmap files and for the blocks that
// plug-ins hand back.
//
// A DIB is two blocks: the header block (an info header, then any bit-field masks and the colour table) and the
// pixel block. Every header field is checked, and every size product is formed in 64 bits and compared with the
// blocks and with the pixel cap, before anything is allocated; each refusal is a FormatError with its own reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "picture/picture.h"

namespace quoddle {

enum class DibCompression : uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3 };

// How the fourth byte of a 32-bit BI_RGB pixel is read.
enum class FourthByte {
  kIgnored,        // bitmap files: B, G, R, X
  kStraightAlpha,  // plug-in output: B, G, R, A composited over white, so an A of 0 gives white
};

// What a checked header says.
struct DibLayout {
  uint32_t headerSize = 0;  // 12 (core), 16 or 64 (OS/2 2.x), 40, 52, 56, 108 or 124
  int32_t width = 0;        // > 0
  int32_t height = 0;       // > 0, the absolute value of the stored height
  bool topDown = false;
  uint16_t bitCount = 0;  // 1, 4, 8, 16, 24 or 32
  DibCompression compression = DibCompression::kRgb;
  // Red, green, blue, alpha, for 16 and 32 bits: the stored bit fields, or the BI_RGB defaults (5-5-5 and
  // 8-8-8). The alpha mask is non-zero only where a bit-field header declares one.
  uint32_t masks[4] = {0, 0, 0, 0};
  size_t paletteOffset = 0;       // where the colour table starts in the header block
  uint32_t paletteCount = 0;      // entries in the colour table
  uint32_t paletteEntrySize = 4;  // 3 for the 12-byte core header
  size_t stride = 0;              // bytes in one stored row of uncompressed pixels
};

// Checks a header block against the size of its pixel block, raising FormatError for the first fault found.
// Nothing is allocated, and biSizeImage is never trusted: the pixel block's own size is what counts.
DibLayout ReadDibLayout(std::span<const uint8_t> header, size_t pixelBytes);

// Decodes a DIB into a top-down 24-bit picture, checking it with ReadDibLayout first. Palette indices past the
// table give black; RLE pixels that the stream skips or never reaches take palette entry 0.
Picture DecodeDib(std::span<const uint8_t> header, std::span<const uint8_t> pixels,
                  FourthByte fourthByte = FourthByte::kIgnored);

// True when `file` starts like a Windows bitmap file ("BM").
bool IsBitmapFile(std::span<const uint8_t> file);

// Reads a whole Windows bitmap file: the 14-byte file header, then the DIB whose header block is bytes
// [14, bfOffBits) and whose pixel block is [bfOffBits, end). bfSize is not used.
Picture ReadBitmapFile(std::span<const uint8_t> file);

}  // namespace quoddle
