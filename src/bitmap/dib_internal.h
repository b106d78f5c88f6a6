// Pieces that the DIB decoder's files share: the colour table as the decoder uses it, and the RLE decoder.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "bitmap/dib.h"
#include "picture/picture.h"

namespace quoddle {

struct Bgr {
  uint8_t blue = 0, green = 0, red = 0;
};
static_assert(sizeof(Bgr) == 3);

// Always 256 entries, whatever the stored count: those past the stored table stay black, so that any index of
// 8 bits or fewer can be looked up without a check.
using ColourTable = std::array<Bgr, 256>;

// Reads the colour table of a checked layout (3- or 4-byte entries, blue first).
ColourTable ReadColourTable(std::span<const uint8_t> header, const DibLayout& layout);

// Decodes RLE8 or RLE4 rows of a checked bottom-up layout into `picture` (width × height): every pixel starts at
// entry 0, runs that pass a row's end or the last row are clipped, and decoding stops where the stream ends.
void DecodeRle(const DibLayout& layout, const ColourTable& colours, std::span<const uint8_t> pixels, Picture& picture);

}  // namespace quoddle
