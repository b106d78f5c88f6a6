// One rendition from the row stream: which width pass and which height pass, and where the rows go between them.
#include "ring/rendition_builder.h"

#include <stdexcept>
#include <utility>

namespace quoddle {

RenditionBuilder::RenditionBuilder(int32_t edge, int32_t sourceWidth, int32_t sourceHeight)
    : edge_(edge), sourceHeight_(sourceHeight), line_(static_cast<size_t>(edge)) {
  if (sourceWidth > edge) reduction_.emplace(sourceWidth, edge);
  if (sourceWidth < edge) {
    enlargement_.emplace(sourceWidth, edge);
    enlarged_.resize(3 * static_cast<size_t>(edge));
  }
  if (sourceHeight > edge) {
    reducer_.emplace(edge, sourceHeight, edge);
  } else {
    kept_.Reallocate(edge, sourceHeight);
  }
}

void RenditionBuilder::WidthPass(const uint8_t* row, const RowSums& sums) {
  if (reduction_) {
    sums.Reduce(*reduction_, line_.data());
    return;
  }
  const uint8_t* pixels = row;  // the source already has the edge's width
  if (enlargement_) {
    enlargement_->EnlargeRow(row, enlarged_.data());
    pixels = enlarged_.data();
  }
  for (int32_t x = 0; x < edge_; ++x) line_[x] = WidenPixel(pixels + 3 * static_cast<size_t>(x));
}

void RenditionBuilder::AddRow(const uint8_t* row, const RowSums& sums) {
  if (nextRow_ >= sourceHeight_) throw std::logic_error("RenditionBuilder was given more rows than the source has");
  WidthPass(row, sums);
  if (reducer_) {
    reducer_->AddRow(line_.data());
  } else {
    uint8_t* kept = kept_.row(nextRow_);
    for (int32_t x = 0; x < edge_; ++x) NarrowPixel(line_[x], kept + 3 * static_cast<size_t>(x));
  }
  ++nextRow_;
}

Picture RenditionBuilder::Finish() {
  if (nextRow_ != sourceHeight_) throw std::logic_error("RenditionBuilder finished before the last source row");
  // result() is a reference into the reducer, so the move is what keeps the rendition from being copied.
  // cppcheck-suppress returnStdMoveLocal
  if (reducer_) return std::move(reducer_->result());
  if (sourceHeight_ == edge_) return std::move(kept_);
  Picture rendition(edge_, edge_);
  EnlargeHeight(kept_, rendition, {});
  return rendition;
}

}  // namespace quoddle
