// The ring set from one pass over the source: each row is loaded into running sums once and handed to the 33
// rendition builders, which narrow it and stream it into their height passes.
#include <utility>
#include <vector>

#include "ring/rendition_builder.h"
#include "ring/ring_set.h"
#include "ring/row_sums.h"

namespace quoddle {

Picture BuildRingSet(const Picture& source, RingData& ring) {
  RequireRingSource(source);
  const int32_t width = source.width();
  const int32_t height = source.height();
  // A side past 8 million pixels is too long for the int32_t sums: such a picture takes the literal passes.
  if (width > kMaxSummedSide || height > kMaxSummedSide) return BuildRingSetReference(source, ring);

  std::vector<RenditionBuilder> builders;
  builders.reserve(kRenditionCount);
  for (int32_t i = 0; i < kRenditionCount; ++i) builders.emplace_back(RenditionEdge(i), width, height);

  RowSums sums(width);
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = source.row(y);
    sums.Load(row);
    for (RenditionBuilder& builder : builders) builder.AddRow(row, sums);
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
