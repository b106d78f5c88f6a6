// The ring set from one pass over the source: each row is loaded into running sums (and, for a narrow source,
// widened into lanes) once and handed to the 33 rendition builders, which narrow or widen it and stream it into
// their height passes.
#include <stdexcept>
#include <utility>

#include "ring/ring_builder.h"

namespace quoddle {

static_assert(kMaxRingSourceHeight <= kMaxSummedSide, "the height passes' sums must hold every admitted height");

namespace {

// The width, once the sides are known to make a ring set: refused before the sums are allocated.
int32_t RingSourceWidth(int32_t width, int32_t height) {
  RequireRingSource(width, height);
  return width;
}

}  // namespace

RingSetBuilder::RingSetBuilder(int32_t width, int32_t height)
    : width_(RingSourceWidth(width, height)), height_(height), sums_(width_) {
  builders_.reserve(kRenditionCount);
  for (int32_t i = 0; i < kRenditionCount; ++i) builders_.emplace_back(RenditionEdge(i), width, height, sums_);
  // A source no wider than the largest edge is copied or enlarged for some rendition, from its pixels as lanes.
  pixels_.resize(width <= kLargestEdge ? static_cast<size_t>(width) : 0);
}

void RingSetBuilder::AddRow(const uint8_t* row) {
  if (nextRow_ >= height_) throw std::logic_error("RingSetBuilder was given more rows than the source has");
  sums_.Load(row);
  for (size_t x = 0; x < pixels_.size(); ++x) pixels_[x] = WidenPixel(row + 3 * x);
  for (RenditionBuilder& builder : builders_) builder.AddRow(sums_, pixels_.data());
  ++nextRow_;
}

Picture RingSetBuilder::Finish(RingData& ring) {
  if (nextRow_ != height_) throw std::logic_error("RingSetBuilder finished before the last source row");
  // Every rendition is finished (finishing may allocate) before the first byte of the ring is written.
  std::vector<Picture> renditions;
  renditions.reserve(kRenditionCount);
  for (RenditionBuilder& builder : builders_) renditions.push_back(builder.Finish());
  uint8_t* out = ring.data();
  for (const Picture& rendition : renditions) out = AppendRingRecords(rendition, out);
  return std::move(renditions.back());
}

void RingSetRows::Start(int32_t width, int32_t height) {
  builder_.reset();  // the rows of an abandoned picture go first
  builder_.emplace(width, height);
}

void RingSetRows::Finish() {
  if (!builder_) throw std::logic_error("RingSetRows finished before any picture started");
  last_ = builder_->Finish(ring_);
  builder_.reset();
}

Picture BuildRingSet(const Picture& source, RingData& ring) {
  RequireRingSource(source);
  RingSetBuilder builder(source.width(), source.height());
  for (int32_t y = 0; y < source.height(); ++y) builder.AddRow(source.row(y));
  return builder.Finish(ring);
}

}  // namespace quoddle
