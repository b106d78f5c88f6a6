// Builds the ring set literally: 33 two-pass resizes of the whole source, one per odd square.
#include "ring/ring_set.h"

#include "picture/error.h"
#include "picture/gray_level.h"
#include "resample/resize.h"

namespace quoddle {

namespace {

// Appends the n × n rendition's pixels as red, green, blue, gray records; picture rows are blue, green, red.
uint8_t* AppendRecords(const Picture& rendition, uint8_t* out) {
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

}  // namespace

Picture BuildRingSet(const Picture& source, RingData& ring) {
  if (source.empty()) throw Error("there is no picture to resize: open a picture first");
  Picture work;
  Picture scratch;
  uint8_t* out = ring.data();
  for (int32_t i = 0; i < kRenditionCount; ++i) {
    const int32_t edge = RenditionEdge(i);
    ResizeInto(source, work, edge, edge, scratch);
    out = AppendRecords(work, out);
  }
  return work;
}

}  // namespace quoddle
