// The eight orientations as one mapping from each upright pixel back to the stored pixel it shows. Quarter turns
// walk the picture in square tiles, so that both the rows read and the rows written stay in the cache.
#include "picture/orientation.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace quoddle {

namespace {

// Where upright pixel (x, y) comes from in a stored picture of width × height.
struct Mapping {
  int32_t orientation;
  int32_t width, height;  // of the stored picture

  void Source(int32_t x, int32_t y, int32_t& sx, int32_t& sy) const {
    switch (orientation) {
      case 2: sx = width - 1 - x, sy = y; return;
      case 3: sx = width - 1 - x, sy = height - 1 - y; return;
      case 4: sx = x, sy = height - 1 - y; return;
      case 5: sx = y, sy = x; return;
      case 6: sx = y, sy = height - 1 - x; return;
      case 7: sx = width - 1 - y, sy = height - 1 - x; return;
      case 8: sx = width - 1 - y, sy = x; return;
      default: sx = x, sy = y; return;
    }
  }
};

constexpr int32_t kTile = 64;

// The stored pixel that upright pixel (x, y) shows.
const uint8_t* SourcePixel(const Picture& stored, const Mapping& map, int32_t x, int32_t y) {
  int32_t sx = 0, sy = 0;
  map.Source(x, y, sx, sy);
  return stored.row(sy) + 3 * static_cast<size_t>(sx);
}

// Along an upright row the source moves by a fixed number of bytes a pixel (a pixel sideways, or a row up or down),
// so each tile row costs one mapping and then a walk.
void Fill(const Picture& stored, Picture& upright, const Mapping& map) {
  for (int32_t top = 0; top < upright.height(); top += kTile) {
    for (int32_t left = 0; left < upright.width(); left += kTile) {
      const int32_t bottom = std::min(top + kTile, upright.height());
      const int32_t right = std::min(left + kTile, upright.width());
      for (int32_t y = top; y < bottom; ++y) {
        const uint8_t* from = SourcePixel(stored, map, left, y);
        const ptrdiff_t step = right - left > 1 ? SourcePixel(stored, map, left + 1, y) - from : 0;
        uint8_t* out = upright.row(y) + 3 * static_cast<size_t>(left);
        for (ptrdiff_t i = 0; i < right - left; ++i) std::memcpy(out + 3 * i, from + i * step, 3);
      }
    }
  }
}

}  // namespace

Picture Upright(Picture stored, int32_t orientation) {
  if (orientation < 2 || orientation > 8 || stored.empty()) return stored;
  const bool swapsSides = orientation >= 5;
  Picture upright(swapsSides ? stored.height() : stored.width(), swapsSides ? stored.width() : stored.height());
  Fill(stored, upright, {orientation, stored.width(), stored.height()});
  return upright;
}

}  // namespace quoddle
