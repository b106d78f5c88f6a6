// Checking a DIB header block: every field is whitelisted or bounded, and every size is formed in 64 bits, before
// the decoder allocates anything.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>

#include "bitmap/dib_layout.h"

#include "base/error.h"
#include "bitmap/byte_reader.h"
#include "picture/pixel_cap.h"

namespace quoddle {
namespace {

// Header sizes: 12 is the core header, 16 and 64 the OS/2 2.x headers, 40 the info header, 52 and 56 the info
// header with three or four masks inside it, 108 and 124 the v4 and v5 headers.
constexpr uint32_t kHeaderSizes[] = {12, 16, 40, 52, 56, 64, 108, 124};
constexpr uint16_t kBitCounts[] = {1, 4, 8, 16, 24, 32};
constexpr const char* kCompressionNames[] = {"BI_RGB", "BI_RLE8", "BI_RLE4", "BI_BITFIELDS"};

// RLE8 needs 8 bits, RLE4 4 bits, bit fields 16 or 32; uncompressed rows suit every depth.
bool CompressionFitsBitCount(DibCompression compression, uint16_t bits) {
  return compression == DibCompression::kRgb || (compression == DibCompression::kRle8 && bits == 8) ||
         (compression == DibCompression::kRle4 && bits == 4) ||
         (compression == DibCompression::kBitFields && (bits == 16 || bits == 32));
}

[[noreturn]] void Refuse(const std::string& reason) { throw FormatError(reason); }

// The compression field, refused unless it is one of the four this decoder knows. OS/2 2.x headers number their
// own methods 3 (Huffman 1D) and 4 (RLE24), which are not bit fields.
DibCompression ReadCompression(uint32_t stored, uint32_t headerSize) {
  const bool os2 = headerSize == 16 || headerSize == 64;
  if (stored <= 3 && !(os2 && stored == 3)) return static_cast<DibCompression>(stored);
  std::string reason =
      (os2 ? "unsupported OS/2 bitmap compression " : "unsupported bitmap compression ") + std::to_string(stored);
  if (!os2 && stored == 4) reason += " (embedded JPEG)";
  if (!os2 && stored == 5) reason += " (embedded PNG)";
  Refuse(reason);
}

void SetDefaultMasks(DibLayout& layout) {
  if (layout.bitCount == 16) {
    layout.masks[0] = 0x7C00, layout.masks[1] = 0x03E0, layout.masks[2] = 0x001F;
  } else if (layout.bitCount == 32) {
    layout.masks[0] = 0x00FF0000, layout.masks[1] = 0x0000FF00, layout.masks[2] = 0x000000FF;
  }
}

// The part of the pixel block that decoding reads (see DibSource), checked against what uncompressed rows need.
void SizePixels(DibLayout& layout, uint32_t sizeImage, size_t pixelBytes, DibSource source) {
  layout.stride = static_cast<size_t>(DibRowBytes(static_cast<uint64_t>(layout.width), layout.bitCount));
  layout.pixelBytes = source == DibSource::kPluginBlocks && sizeImage != 0 ? std::min<size_t>(sizeImage, pixelBytes)
                                                                            : pixelBytes;
  // Within the cap, stride × height stays far below 2^63.
  const uint64_t needed = uint64_t{layout.stride} * static_cast<uint64_t>(layout.height);
  if (!layout.runLength() && layout.pixelBytes < needed) {
    Refuse("the bitmap's pixel data is truncated: " + std::to_string(layout.pixelBytes) + " bytes of the " +
           std::to_string(needed) + " its rows need");
  }
}

// A plug-in's bit fields whose red, green and blue masks are all 0 describe no colour at all: a mistake, not a
// picture. (A bitmap file with such masks still decodes, black.)
void RefuseColourlessBitFields(const DibLayout& layout) {
  if (layout.compression == DibCompression::kBitFields && (layout.masks[0] | layout.masks[1] | layout.masks[2]) == 0) {
    Refuse("the red, green and blue bit-field masks are all 0");
  }
}

}  // namespace

DibLayout ReadDibLayout(std::span<const uint8_t> header, size_t pixelBytes, DibSource source) {
  const ByteReader in(header, "the bitmap header is truncated");
  if (header.size() < 4) Refuse("the bitmap header is truncated");
  DibLayout layout;
  layout.headerSize = in.U32(0);
  if (std::ranges::find(kHeaderSizes, layout.headerSize) == std::end(kHeaderSizes)) {
    Refuse("unknown bitmap header size " + std::to_string(layout.headerSize));
  }
  if (header.size() < layout.headerSize) {
    Refuse("the bitmap header is truncated: " + std::to_string(header.size()) + " bytes of a " +
           std::to_string(layout.headerSize) + "-byte header");
  }

  const bool core = layout.headerSize == 12;
  const int32_t storedWidth = core ? in.U16(4) : in.I32(4);
  const int32_t storedHeight = core ? in.U16(6) : in.I32(8);
  const uint16_t planes = core ? in.U16(8) : in.U16(12);
  layout.bitCount = core ? in.U16(10) : in.U16(14);
  const uint32_t storedCompression = layout.headerSize >= 40 ? in.U32(16) : 0;
  const uint32_t colorsUsed = layout.headerSize >= 40 ? in.U32(32) : 0;
  const uint32_t sizeImage = layout.headerSize >= 40 ? in.U32(20) : 0;

  if (planes != 1) Refuse("the bitmap has " + std::to_string(planes) + " planes; only 1 is valid");
  if (std::ranges::find(kBitCounts, layout.bitCount) == std::end(kBitCounts)) {
    Refuse("unsupported bitmap depth of " + std::to_string(layout.bitCount) + " bits");
  }
  layout.compression = ReadCompression(storedCompression, layout.headerSize);
  if (!CompressionFitsBitCount(layout.compression, layout.bitCount)) {
    Refuse("bitmap compression " + std::string(kCompressionNames[storedCompression]) + " is not valid with " +
           std::to_string(layout.bitCount) + " bits per pixel");
  }

  if (storedWidth <= 0) Refuse("the bitmap width " + std::to_string(storedWidth) + " is not positive");
  if (storedHeight == 0) Refuse("the bitmap height is 0");
  if (storedHeight == INT32_MIN) Refuse("the bitmap height " + std::to_string(storedHeight) + " is out of range");
  layout.width = storedWidth;
  layout.topDown = storedHeight < 0;
  layout.height = layout.topDown ? -storedHeight : storedHeight;
  if (layout.runLength() && layout.topDown) Refuse("a top-down bitmap cannot be RLE-compressed");

  if (!WithinPixelCap(layout.width, layout.height)) {
    Refuse("the bitmap's " + std::to_string(layout.width) + " x " + std::to_string(layout.height) +
           " pixels exceed the limit of " + std::to_string(kMaxPicturePixels) + " pixels");
  }
  SizePixels(layout, sizeImage, pixelBytes, source);

  SetDefaultMasks(layout);
  if (layout.compression == DibCompression::kBitFields) {
    // A 40-byte header is followed by three masks; larger headers hold them (and, from 56 bytes, an alpha mask).
    if (!in.Holds(40, 12)) Refuse("the bitmap's bit-field masks are missing");
    for (int i = 0; i < 3; ++i) layout.masks[i] = in.U32(40 + 4 * static_cast<size_t>(i));
    if (layout.headerSize >= 56) layout.masks[3] = in.U32(52);
    if (source == DibSource::kPluginBlocks) RefuseColourlessBitFields(layout);
  }

  if (layout.bitCount <= 8) {
    const uint32_t fullTable = uint32_t{1} << layout.bitCount;
    layout.paletteOffset = layout.headerSize;
    layout.paletteEntrySize = core ? 3 : 4;
    const uint64_t available = (header.size() - layout.paletteOffset) / layout.paletteEntrySize;
    if (core) {
      // A core header has no count of its own: the table holds what the header block has room for, up to 2^bits.
      layout.paletteCount = static_cast<uint32_t>(available < fullTable ? available : fullTable);
    } else {
      if (colorsUsed > fullTable) {
        Refuse("the bitmap's colour table has " + std::to_string(colorsUsed) + " entries, more than the " +
               std::to_string(fullTable) + " that " + std::to_string(layout.bitCount) + " bits can index");
      }
      layout.paletteCount = colorsUsed != 0 ? colorsUsed : fullTable;
      if (layout.paletteCount > available) {
        Refuse("the bitmap's colour table of " + std::to_string(layout.paletteCount) +
               " entries extends past the header block");
      }
    }
  }
  return layout;
}

}  // namespace quoddle
