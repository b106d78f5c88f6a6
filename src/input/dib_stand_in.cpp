// A small stand-in for the DIB decoder, built only while the full decoder is not in the tree, so the host and the
// batch tool link and run: uncompressed rows and bit fields, no run-length data, alpha composited over white.
#include <algorithm>
#include <bit>
#include <cstring>

#include "picture/dib.h"
#include "picture/error.h"
#include "picture/pixel_cap.h"

namespace quoddle {

namespace {

// Copies through memcpy because `at` need not be aligned for a 32-bit load. The bytes are taken in
// the machine's own order, which fits the format's little-endian fields on a little-endian
// machine.
uint32_t Read32(std::span<const uint8_t> bytes, size_t at) {
  if (at + 4 > bytes.size()) throw FormatError("the header is cut short");
  uint32_t value;
  std::memcpy(&value, bytes.data() + at, 4);
  return value;
}

uint8_t Channel(uint32_t pixel, uint32_t mask) {
  // An absent channel reads as 0; without this the shift below would be by 32, which is undefined
  // for a 32-bit value.
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const int bits = std::popcount(mask);
  const uint32_t value = (pixel & mask) >> shift;
  if (bits >= 8) return static_cast<uint8_t>(value >> (bits - 8));
  const uint32_t top = (uint32_t{1} << bits) - 1;
  // Scales a narrow channel to the full 0 to 255 range, rounding to nearest: a 5-bit 16 gives (16
  // * 255 + 15) / 31 = 132, and 31 gives 255.
  return static_cast<uint8_t>((value * 255 + top / 2) / top);
}

}  // namespace

// DecodeDib indexes rows and palette by this layout without further bounds checks on them, so
// every size is compared here with the bytes at hand before the layout is returned.
DibLayout ReadDibLayout(std::span<const uint8_t> header, size_t pixelBytes) {
  DibLayout layout;
  const uint32_t size = Read32(header, 0);
  if (size < 40) throw FormatError("the header size is not supported");
  const auto width = static_cast<int32_t>(Read32(header, 4));
  const auto height = static_cast<int32_t>(Read32(header, 8));
  // The 32-bit word at 12 holds two 16-bit fields; the depth is the upper one.
  layout.bitCount = static_cast<uint16_t>(Read32(header, 12) >> 16);
  layout.compression = static_cast<DibCompression>(Read32(header, 16));
  // INT32_MIN is refused because negating it for a top-down picture would overflow.
  if (width <= 0 || height == 0 || height == INT32_MIN) throw FormatError("bad dimensions");
  layout.width = width;
  layout.topDown = height < 0;
  layout.height = layout.topDown ? -height : height;
  if (!WithinPixelCap(layout.width, layout.height)) throw FormatError("too many pixels");
  const uint16_t depth = layout.bitCount;
  if (depth != 1 && depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32) {
    throw FormatError("bad depth");
  }
  const bool fields = layout.compression == DibCompression::kBitFields;
  if (layout.compression != DibCompression::kRgb && !(fields && (depth == 16 || depth == 32))) {
    throw FormatError("unsupported compression");
  }
  if (fields) {
    // The masks start at 40 in either form: straight after a 40-byte header, or inside a longer
    // one.
    for (size_t i = 0; i < 3; ++i) layout.masks[i] = Read32(header, 40 + 4 * i);
  } else if (depth == 16) {
    layout.masks[0] = 0x7C00, layout.masks[1] = 0x03E0, layout.masks[2] = 0x001F;
  } else if (depth == 32) {
    layout.masks[0] = 0xFF0000, layout.masks[1] = 0xFF00, layout.masks[2] = 0xFF;
  }
  const uint32_t used = Read32(header, 32);
  // Only after a 40-byte header do the masks take 12 bytes of their own before the palette; a
  // longer header already counts them in its size.
  layout.paletteOffset = size + (fields && size == 40 ? 12 : 0);
  layout.paletteCount = depth <= 8 ? (used != 0 ? used : 1u << depth) : 0;
  if (depth <= 8 && layout.paletteCount > (1u << depth)) throw FormatError("palette too long");
  if (layout.paletteOffset + 4 * size_t{layout.paletteCount} > header.size()) throw FormatError("palette cut");
  // Rows are padded to whole 32-bit words: 3 pixels of 24 bits are 72 bits, and (72 + 31) / 32 * 4
  // gives 12 bytes.
  layout.stride = (static_cast<size_t>(layout.width) * depth + 31) / 32 * 4;
  if (layout.stride * static_cast<size_t>(layout.height) > pixelBytes) throw FormatError("pixels cut short");
  return layout;
}

Picture DecodeDib(std::span<const uint8_t> header, std::span<const uint8_t> pixels, FourthByte fourthByte) {
  const DibLayout layout = ReadDibLayout(header, pixels.size());
  Picture picture(layout.width, layout.height);
  const uint8_t* palette = header.data() + layout.paletteOffset;
  const bool alpha = fourthByte == FourthByte::kStraightAlpha && layout.bitCount == 32 &&
                     layout.compression == DibCompression::kRgb;
  for (int32_t y = 0; y < layout.height; ++y) {
    // A bottom-up picture stores its last row first, so row 0 comes from stored row height - 1.
    const int32_t stored = layout.topDown ? y : layout.height - 1 - y;
    const uint8_t* in = pixels.data() + static_cast<size_t>(stored) * layout.stride;
    uint8_t* out = picture.row(y);
    for (int32_t x = 0; x < layout.width; ++x, out += 3) {
      const uint16_t depth = layout.bitCount;
      if (depth <= 8) {
        const size_t bit = static_cast<size_t>(x) * depth;
        // The leftmost pixel sits in the highest bits of its byte. At depth 4, x = 1 gives bit 4
        // and a shift of 0, the low half.
        const uint32_t index = (in[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
        // A palette may be shorter than the depth allows; an index past its end becomes black
        // instead of reading beyond the palette.
        if (index < layout.paletteCount) std::memcpy(out, palette + 4 * index, 3);
        else out[0] = out[1] = out[2] = 0;
      } else if (depth == 24) {
        std::memcpy(out, in + 3 * x, 3);
      } else {
        uint32_t pixel = 0;
        std::memcpy(&pixel, in + x * (depth / 8), depth / 8);
        // Rows are written blue, green, red, the order in which palette entries and 24-bit pixels
        // are copied, hence the masks taken last to first.
        out[0] = Channel(pixel, layout.masks[2]);
        out[1] = Channel(pixel, layout.masks[1]);
        out[2] = Channel(pixel, layout.masks[0]);
        if (alpha) {
          const uint32_t a = pixel >> 24;
          // Blends over white, with 127 added to round: alpha 0 gives 255, alpha 255 keeps the
          // channel, and black at alpha 128 gives 32512 / 255 = 127.
          for (int c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>((out[c] * a + 255 * (255 - a) + 127) / 255);
        }
      }
    }
  }
  return picture;
}

bool IsBitmapFile(std::span<const uint8_t> file) { return file.size() >= 2 && file[0] == 'B' && file[1] == 'M'; }

Picture ReadBitmapFile(std::span<const uint8_t> file) {
  if (file.size() < 14 + 40) throw FormatError("the file is cut short");
  const uint32_t offset = Read32(file, 10);
  if (offset < 14 || offset > file.size()) throw FormatError("the pixel offset lies outside the file");
  // The header part ends where the pixels begin, so a palette that would run into them is refused
  // as cut. An offset of exactly 14 leaves it empty, and the first Read32 raises.
  return DecodeDib(file.subspan(14, offset - 14), file.subspan(offset));
}

}  // namespace quoddle
