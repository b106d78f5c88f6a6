// The ring set's records, and what a ring set's source must be.
#include "ring/ring_set.h"

#include <string>

#include "base/error.h"
#include "picture/gray_level.h"
#include "resample/pixel_lanes.h"

namespace quoddle {

// Picture rows are blue, green, red; records are red, green, blue, gray. (Built for x86-64-v3 as well, where the
// gray level's truncation is one instruction instead of two changes of the x87 rounding mode: the same value.)
QUODDLE_LANE_CLONES
uint8_t* AppendRingRecords(const Picture& rendition, uint8_t* out) {
  for (int32_t y = 0; y < rendition.height(); ++y) {
    const uint8_t* pixel = rendition.row(y);
    for (int32_t x = 0; x < rendition.width(); ++x, pixel += 3) {
      out[0] = pixel[2];
      out[1] = pixel[1];
      out[2] = pixel[0];
      out[3] = static_cast<uint8_t>(GrayLevel(pixel[2], pixel[1], pixel[0]));
      out += kRingRecordSize;
    }
  }
  return out;
}

void RequireRingSource(const Picture& source) { RequireRingSource(source.width(), source.height()); }

void RequireRingSource(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) throw Error("there is no picture to resize: open a picture first");
  if (height > kMaxRingSourceHeight) {
    throw Error("cannot make a ring set of a " + std::to_string(width) + " x " + std::to_string(height) +
                " picture: the ring-set height limit is " +
                std::to_string(kMaxRingSourceHeight) + " pixels");
  }
}

}  // namespace quoddle
