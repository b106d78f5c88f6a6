// Decoding RLE8 and RLE4 pixel streams: runs, absolute runs, end of line, end of picture and delta codes.
//
// Hostile streams are expected: a run that passes the end of its row is clipped there (the next row starts only at
// an end-of-line or a delta code), nothing is written once the rows are used up, and a stream that stops early
// leaves the pixels it never reached at palette entry 0.
#include <algorithm>
#include <cstring>

#include "bitmap/byte_reader.h"
#include "bitmap/dib_internal.h"

namespace quoddle {
namespace {

// Codes that follow a 0 byte; 3 … 255 start an absolute run of that many pixels.
constexpr uint8_t kEndOfLine = 0;
constexpr uint8_t kEndOfPicture = 1;
constexpr uint8_t kDelta = 2;

// The RLE4 pixel at position i of a byte sequence: the high nibble first.
uint8_t Nibble(uint8_t pair, uint64_t i) { return (i & 1) != 0 ? pair & 0x0F : pair >> 4; }

class RleWriter {
 public:
  RleWriter(Picture& picture, const ColourTable& colours) : picture_(picture), colours_(colours) {}

  // Row `row` counted from the bottom, as the stream counts it; the caller keeps it below the height.
  uint8_t* Pixel(int64_t row, uint64_t x) {
    return picture_.row(static_cast<int32_t>(picture_.height() - 1 - row)) + 3 * x;
  }
  void Put(uint8_t* at, uint8_t index) { std::memcpy(at, &colours_[index], 3); }

  // How many of `count` pixels from x still fall inside the row.
  uint64_t Visible(uint64_t x, uint64_t count) const {
    const auto width = static_cast<uint64_t>(picture_.width());
    return x >= width ? 0 : std::min(count, width - x);
  }

 private:
  Picture& picture_;
  const ColourTable& colours_;
};

}  // namespace

void DecodeRle(const DibLayout& layout, const ColourTable& colours, std::span<const uint8_t> pixels, Picture& picture) {
  RleWriter out(picture, colours);
  // The picture arrives zeroed, so a black entry 0 needs no filling (and large untouched pages stay unmapped).
  if (colours[0].blue != 0 || colours[0].green != 0 || colours[0].red != 0) {
    for (int32_t x = 0; x < picture.width(); ++x) out.Put(picture.row(0) + 3 * static_cast<size_t>(x), 0);
    for (int32_t y = 1; y < picture.height(); ++y) {
      std::memcpy(picture.row(y), picture.row(0), 3 * size_t(picture.width()));
    }
  }

  const bool four = layout.compression == DibCompression::kRle4;
  const int64_t height = picture.height();
  ByteStream in(pixels);
  // x grows by at most 255 per two stream bytes and row by at most 255 per four, so neither can wrap.
  uint64_t x = 0;
  int64_t row = 0;
  uint8_t first = 0;
  uint8_t second = 0;
  while (row < height && in.Next(first) && in.Next(second)) {
    if (first != 0) {
      // An encoded run: `first` pixels of one index, or for RLE4 of two alternating indexes.
      const uint64_t visible = out.Visible(x, first);
      uint8_t* at = visible != 0 ? out.Pixel(row, x) : nullptr;
      for (uint64_t i = 0; i < visible; ++i, at += 3) out.Put(at, four ? Nibble(second, i) : second);
      x += first;
      continue;
    }
    switch (second) {
      case kEndOfLine:
        x = 0;
        ++row;
        break;
      case kEndOfPicture:
        return;
      case kDelta: {
        uint8_t right = 0;
        uint8_t up = 0;
        if (!in.Next(right) || !in.Next(up)) return;
        x += right;
        row += up;
        break;
      }
      default: {
        // An absolute run of `second` pixels, stored in whole bytes and padded to a 16-bit boundary.
        const uint64_t count = second;
        const uint64_t bytes = four ? (count + 1) / 2 : count;
        const std::span<const uint8_t> data = in.Take(static_cast<size_t>(bytes + (bytes & 1)));
        const uint64_t held = four ? 2 * uint64_t{data.size()} : uint64_t{data.size()};
        const uint64_t stored = std::min(count, held);
        const uint64_t visible = out.Visible(x, stored);
        uint8_t* at = visible != 0 ? out.Pixel(row, x) : nullptr;
        for (uint64_t i = 0; i < visible; ++i, at += 3) out.Put(at, four ? Nibble(data[i / 2], i) : data[i]);
        if (stored < count) return;  // the stream ended inside the run
        x += count;
        break;
      }
    }
  }
}

}  // namespace quoddle
