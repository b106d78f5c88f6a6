// The rows of the picture libheif decoded, as the reader hands them over: blue, green, red (and alpha), 8 bits each.
//
// libheif 1.15 decodes every coded picture into planar RGB at the coded depth before anything else (grids tile by
// tile, gray pictures too), and makes interleaved RGB from those planes, copying each sample, only when asked for
// it, holding both at once. So pictures are asked for as the planes themselves (RGB, heif_chroma_444), and the rows
// are read from them here: the bytes of the interleaved picture heif-convert asks for, with no second picture.
// Samples of 9 to 16 bits keep their top 8 bits (TopEightBits).
#pragma once

#include <cstddef>
#include <cstdint>

struct heif_image;

namespace quoddle::plugin {

// A sample of `bits` bits (9 … 16) stored in 16 as libheif gives it (the value itself, not scaled) becomes its top
// 8 bits: v >> (bits − 8), rounding down. heif-convert writes such a sample into a 16-bit PNG as v << (16 − bits),
// and 16-bit PNG samples are read by their top 8 bits, so both paths give the same byte.
constexpr uint8_t TopEightBits(uint32_t sample, int bits) { return static_cast<uint8_t>(sample >> (bits - 8)); }
static_assert(TopEightBits(1023, 10) == 255 && TopEightBits(4095, 12) == 255 && TopEightBits(514, 10) == 128);

class HeifRows {
 public:
  // Takes the picture libheif decoded into `image`, width × height: planar RGB, with an alpha plane when `alpha`, at
  // 8 bits or 9 … 16 in 16. False when the picture is not of that shape and size.
  bool Open(const heif_image* image, int32_t width, int32_t height, bool alpha);

  // Writes row y as blue, green, red, and alpha when the picture has it.
  void Row(int32_t y, uint8_t* out) const;

 private:
  // One plane: its first sample, rows `stride` bytes apart, and `step` bytes from one pixel to the next.
  struct Plane {
    const uint8_t* rows = nullptr;
    size_t stride = 0;
    size_t step = 1;
  };

  Plane planes_[4];  // red, green, blue, alpha
  int32_t width_ = 0;
  int channels_ = 3;
  int bits_ = 8;
};

}  // namespace quoddle::plugin
