// Decoding uncompressed DIB rows (palette, 16, 24 and 32 bits) into the 24-bit picture; RLE lives in dib_rle.cpp.
#include "bitmap/dib.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

#include "bitmap/byte_reader.h"
#include "bitmap/dib_internal.h"
#include "picture/alpha.h"

namespace quoddle {
namespace {

// One channel of a bit-field pixel. (pixel & mask) >> shift is at most 8 bits wide, and `levels` maps it to
// 0 … 255. A mask with holes is read over its whole span (the holes read as 0), so no index passes the table.
struct FieldChannel {
  uint32_t mask = 0;
  int shift = 0;
  std::array<uint8_t, 256> levels{};

  uint8_t operator()(uint32_t pixel) const { return levels[(pixel & mask) >> shift]; }
};

// n bits of mask: n ≥ 8 keeps the top 8 bits; fewer scale c to c × 255 / (2^n − 1), rounded; a mask of 0 gives 0.
FieldChannel MakeFieldChannel(uint32_t mask) {
  FieldChannel channel;
  if (mask == 0) return channel;
  const int low = std::countr_zero(mask);
  const int bits /* n */ = 32 - std::countl_zero(mask) - low;
  channel.mask = mask;
  if (bits >= 8) {
    channel.shift = low + bits - 8;
    for (uint32_t c = 0; c < 256; ++c) channel.levels[c] = static_cast<uint8_t>(c);
  } else {
    channel.shift = low;
    // 2^n − 1 is odd, so c × 255 / (2^n − 1) is never exactly halfway and adding (2^n − 2) / 2 rounds it.
    const uint32_t top = (uint32_t{1} << bits) - 1;
    for (uint32_t c = 0; c <= top; ++c) channel.levels[c] = static_cast<uint8_t>((c * 255 + top / 2) / top);
  }
  return channel;
}

void PaletteRow(const uint8_t* in, uint8_t* out, int32_t width, uint16_t bits, const ColourTable& colours) {
  switch (bits) {
    case 8:
      for (int32_t x = 0; x < width; ++x) std::memcpy(out + 3 * static_cast<size_t>(x), &colours[in[x]], 3);
      break;
    case 4:
      for (int32_t x = 0; x < width; ++x) {
        const uint8_t pair = in[x >> 1];
        std::memcpy(out + 3 * static_cast<size_t>(x), &colours[(x & 1) != 0 ? pair & 0x0F : pair >> 4], 3);
      }
      break;
    default:  // 1 bit, most significant first
      for (int32_t x = 0; x < width; ++x) std::memcpy(out + 3 * static_cast<size_t>(x), &colours[(in[x >> 3] >> (7 - (x & 7))) & 1], 3);
      break;
  }
}

// 32-bit B, G, R, X: the common layout gets its own loop.
void BgrxRow(const uint8_t* in, uint8_t* out, int32_t width) {
  for (int32_t x = 0; x < width; ++x, in += 4, out += 3) {
    out[0] = in[0], out[1] = in[1], out[2] = in[2];
  }
}

struct FieldChannels {
  FieldChannel red, green, blue, alpha;
  bool hasAlpha = false;
};

template <int kBytes>
void FieldRow(const uint8_t* in, uint8_t* out, int32_t width, const FieldChannels& f) {
  for (int32_t x = 0; x < width; ++x, in += kBytes, out += 3) {
    uint32_t pixel = uint32_t{in[0]} | uint32_t{in[1]} << 8;
    if constexpr (kBytes == 4) pixel |= uint32_t{in[2]} << 16 | uint32_t{in[3]} << 24;
    if (f.hasAlpha) {
      const uint8_t alpha = f.alpha(pixel);
      out[0] = OverWhite(f.blue(pixel), alpha), out[1] = OverWhite(f.green(pixel), alpha);
      out[2] = OverWhite(f.red(pixel), alpha);
    } else {
      out[0] = f.blue(pixel), out[1] = f.green(pixel), out[2] = f.red(pixel);
    }
  }
}

enum class RowKind { kPalette, kBgr, kBgrx, kBgra, kFields16, kFields32 };

RowKind ChooseRowKind(const DibLayout& layout, uint32_t alphaMask) {
  switch (layout.bitCount) {
    case 24:
      return RowKind::kBgr;
    case 16:
      return RowKind::kFields16;
    case 32:
      if (layout.masks[0] == 0x00FF0000 && layout.masks[1] == 0x0000FF00 && layout.masks[2] == 0x000000FF) {
        if (alphaMask == 0) return RowKind::kBgrx;
        if (alphaMask == 0xFF000000) return RowKind::kBgra;
      }
      return RowKind::kFields32;
    default:
      return RowKind::kPalette;
  }
}

}  // namespace

ColourTable ReadColourTable(std::span<const uint8_t> header, const DibLayout& layout) {
  const ByteReader in(header, "the bitmap's colour table extends past the header block");
  ColourTable colours{};
  const uint32_t count = layout.paletteCount < 256 ? layout.paletteCount : 256;
  for (uint32_t i = 0; i < count; ++i) {
    const auto entry = in.Bytes(layout.paletteOffset + uint64_t{i} * layout.paletteEntrySize, 3);
    colours[i] = Bgr{entry[0], entry[1], entry[2]};
  }
  return colours;
}

Picture DecodeDib(std::span<const uint8_t> header, std::span<const uint8_t> pixels, FourthByte fourthByte) {
  return DecodeDib(ReadDibLayout(header, pixels.size()), header, pixels, fourthByte);
}

// What decoding a row needs besides the row: the colour table, the row's kind and its bit fields.
struct DibRowDecoder::Tables {
  ColourTable colours{};
  RowKind kind = RowKind::kBgr;
  FieldChannels fields;
};

DibRowDecoder::DibRowDecoder(const DibLayout& layout, std::span<const uint8_t> header, FourthByte fourthByte)
    : width_(layout.width), bitCount_(layout.bitCount) {
  if (layout.runLength()) throw std::invalid_argument("run-length pixels are not rows");
  auto tables = std::make_unique<Tables>();
  if (layout.bitCount <= 8) tables->colours = ReadColourTable(header, layout);
  // The fourth byte of 32-bit BI_RGB is straight alpha only where the caller says so; bit fields declare their own.
  uint32_t alphaMask = layout.masks[3];
  if (layout.bitCount == 32 && layout.compression == DibCompression::kRgb && fourthByte == FourthByte::kStraightAlpha) {
    alphaMask = 0xFF000000;
  }
  tables->kind = ChooseRowKind(layout, alphaMask);
  if (tables->kind == RowKind::kFields16 || tables->kind == RowKind::kFields32) {
    FieldChannels& fields = tables->fields;
    fields.red = MakeFieldChannel(layout.masks[0]);
    fields.green = MakeFieldChannel(layout.masks[1]);
    fields.blue = MakeFieldChannel(layout.masks[2]);
    fields.alpha = MakeFieldChannel(alphaMask);
    fields.hasAlpha = alphaMask != 0;
  }
  tables_ = std::move(tables);
}

DibRowDecoder::~DibRowDecoder() = default;

bool DibRowDecoder::copies() const { return tables_->kind == RowKind::kBgr; }

void DibRowDecoder::Decode(const uint8_t* in, uint8_t* out) const {
  const int32_t width = width_;
  switch (tables_->kind) {
    case RowKind::kPalette:
      PaletteRow(in, out, width, bitCount_, tables_->colours);
      break;
    case RowKind::kBgr:
      std::memcpy(out, in, 3 * static_cast<size_t>(width));
      break;
    case RowKind::kBgrx:
      BgrxRow(in, out, width);
      break;
    case RowKind::kBgra:
      BgraOverWhite(in, out, static_cast<size_t>(width));
      break;
    case RowKind::kFields16:
      FieldRow<2>(in, out, width, tables_->fields);
      break;
    case RowKind::kFields32:
      FieldRow<4>(in, out, width, tables_->fields);
      break;
  }
}

Picture DecodeDib(const DibLayout& layout, std::span<const uint8_t> header, std::span<const uint8_t> pixels,
                  FourthByte fourthByte) {
  pixels = pixels.first(std::min(layout.pixelBytes, pixels.size()));
  Picture picture(layout.width, layout.height);
  if (layout.runLength()) {
    DecodeRle(layout, ReadColourTable(header, layout), pixels, picture);
    return picture;
  }
  const DibRowDecoder rows(layout, header, fourthByte);
  const ByteReader block(pixels, "the bitmap's pixel data is truncated");
  for (int32_t y = 0; y < layout.height; ++y) {
    const int32_t stored = layout.topDown ? y : layout.height - 1 - y;
    rows.Decode(block.Bytes(uint64_t(stored) * layout.stride, layout.stride).data(), picture.row(y));
  }
  return picture;
}

}  // namespace quoddle
