// Reading the header of a device-independent bitmap: the one check of every field, for bitmap files and for the
// blocks plug-ins hand back alike.
//
// A DIB is two blocks: the header block (an info header, then any bit-field masks and the colour table) and the
// pixel block. Every header field is whitelisted or bounded, and every size product is formed in 64 bits and
// compared with the blocks and with the pixel cap, before the decoder allocates anything; each fault is a
// FormatError with its own reason, the same whichever reader met it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace quoddle {

enum class DibCompression : uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3 };

// Bytes in one stored row of uncompressed pixels: width × bits rounded up to whole 32-bit words. Exact in 64 bits
// for any width of 32 bits and any depth of 16 bits.
constexpr uint64_t DibRowBytes(uint64_t width, uint32_t bitCount) { return (width * bitCount + 31) / 32 * 4; }
static_assert(DibRowBytes(3, 24) == 12 && DibRowBytes(1, 1) == 4 && DibRowBytes(33, 1) == 8);

// Where the two blocks come from, which decides how much of the pixel block is read.
enum class DibSource {
  // A bitmap file: the pixel block runs to the end of the file, and biSizeImage (often wrong) is never trusted.
  kFile,
  // A plug-in's two blocks: the pixel block holds biSizeImage bytes when the header sets it, so nothing the
  // allocator added past them is read; bit fields must describe some colour (masks of 0 are a plug-in's mistake).
  kPluginBlocks,
};

// What a checked header says, and the part of each block that decoding reads.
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
  size_t stride = 0;              // DibRowBytes: bytes in one stored row of uncompressed pixels
  size_t pixelBytes = 0;          // the bytes of the pixel block that decoding may read

  bool runLength() const { return compression == DibCompression::kRle8 || compression == DibCompression::kRle4; }
};

// Checks a header block against the size of its pixel block, raising FormatError for the first fault found.
// Nothing is allocated.
DibLayout ReadDibLayout(std::span<const uint8_t> header, size_t pixelBytes, DibSource source = DibSource::kFile);

}  // namespace quoddle
