// The ring set from one pass over the source: each row is loaded into running sums (and, for a narrow source,
// widened into lanes) once and handed to the 33 rendition builders, which narrow or widen it and stream it into
// their height passes.
#include <utility>
#include <vector>

#include "ring/rendition_builder.h"
#include "ring/ring_set.h"
#include "ring/row_sums.h"

namespace quoddle {

static_assert(kMaxRingSourceHeight <= kMaxSummedSide, "the height passes' sums must hold every admitted height");

Picture BuildRingSet(const Picture& source, RingData& ring) {
  RequireRingSource(source);
  const int32_t width = source.width();
  const int32_t height = source.height();

  RowSums sums(width);
  std::vector<RenditionBuilder> builders;
  builders.reserve(kRenditionCount);
  for (int32_t i = 0; i < kRenditionCount; ++i) builders.emplace_back(RenditionEdge(i), width, height, sums);

  // A source no wider than the largest edge is copied or enlarged for some rendition, from its pixels as lanes.
  std::vector<PixelLanes> pixels(width <= kLargestEdge ? static_cast<size_t>(width) : 0);
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = source.row(y);
    sums.Load(row);
    for (size_t x = 0; x < pixels.size(); ++x) pixels[x] = WidenPixel(row + 3 * x);
    for (RenditionBuilder& builder : builders) builder.AddRow(sums, pixels.data());
  }

  // Every rendition is finished (finishing may allocate) before the first byte of the ring is written.
  std::vector<Picture> renditions;
  renditions.reserve(kRenditionCount);
  for (RenditionBuilder& builder : builders) renditions.push_back(builder.Finish());
  uint8_t* out = ring.data();
  for (const Picture& rendition : renditions) out = AppendRingRecords(rendition, out);
  return std::move(renditions.back());
}

}  // namespace quoddle
