// Decoding device-independent bitmaps into 24-bit pictures: one decoder for bitmap files and for the blocks that
// plug-ins hand back, over the layout ReadDibLayout checked.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "bitmap/dib_layout.h"
#include "picture/picture.h"

namespace quoddle {

// How the fourth byte of a 32-bit BI_RGB pixel is read.
enum class FourthByte {
  kIgnored,        // bitmap files: B, G, R, X
  kStraightAlpha,  // plug-in output: B, G, R, A composited over white, so an A of 0 gives white
};

// Turns stored rows of a checked, uncompressed layout into 24-bit rows, one row at a time: what DecodeDib does to each
// row, for rows that come without their block (a plug-in's strips).
class DibRowDecoder {
 public:
  // Reads the colour table or the bit fields once. RLE layouts have no rows to decode (std::invalid_argument).
  DibRowDecoder(const DibLayout& layout, std::span<const uint8_t> header, FourthByte fourthByte);
  ~DibRowDecoder();
  DibRowDecoder(const DibRowDecoder&) = delete;
  DibRowDecoder& operator=(const DibRowDecoder&) = delete;

  // True when a stored row already is the 24-bit row (24 bits, BI_RGB): it can be used as it is.
  bool copies() const;
  // Writes the layout's width of blue, green, red pixels for the stored row `in` (layout.stride bytes).
  void Decode(const uint8_t* in, uint8_t* out) const;

 private:
  struct Tables;
  int32_t width_;
  uint16_t bitCount_;
  std::unique_ptr<const Tables> tables_;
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
