// Decoding device-independent bitmaps into 24-bit pictures: one decoder for bitmap files and for the blocks that
// plug-ins hand back, over the layout ReadDibLayout checked.
#pragma once

#include <cstdint>
#include <span>

#include "bitmap/dib_layout.h"
#include "picture/picture.h"

namespace quoddle {

// How the fourth byte of a 32-bit BI_RGB pixel is read.
enum class FourthByte {
  kIgnored,        // bitmap files: B, G, R, X
  kStraightAlpha,  // plug-in output: B, G, R, A composited over white, so an A of 0 gives white
};

// Decodes the blocks of a checked layout into a top-down 24-bit picture; only layout.pixelBytes of `pixels` are
// read. Palette indices past the table give black; RLE pixels that the stream skips or never reaches take palette
// entry 0.
Picture DecodeDib(const DibLayout& layout, std::span<const uint8_t> header, std::span<const uint8_t> pixels,
                  FourthByte fourthByte);

// ReadDibLayout of a file's blocks, then DecodeDib.
Picture DecodeDib(std::span<const uint8_t> header, std::span<const uint8_t> pixels,
                  FourthByte fourthByte = FourthByte::kIgnored);

}  // namespace quoddle
