// One rendition from the row stream: which width pass and which height pass, and where the rows go between them.
#include "ring/rendition_builder.h"

#include <stdexcept>
#include <utility>

#include "resample/lane_enlargement.h"

namespace quoddle {

RenditionBuilder::RenditionBuilder(int32_t edge, int32_t sourceWidth, int32_t sourceHeight, RowSums& sums)
    : edge_(edge), columns_(sourceWidth == 1 ? 1 : edge), sourceHeight_(sourceHeight) {
  if (sourceWidth > edge) sums.Require(reduction_.emplace(sourceWidth, edge));
  if (sourceWidth < edge && columns_ > 1) enlargement_.emplace(sourceWidth, edge);
  line_.resize(static_cast<size_t>(reduction_ || enlargement_ ? edge : 0));
  if (sourceHeight > edge) {
    reducer_.emplace(columns_, sourceHeight, edge);
  } else {
    kept_.Reallocate(columns_, sourceHeight);
  }
}

const PixelLanes* RenditionBuilder::WidthPass(const RowSums& sums, const PixelLanes* pixels) {
  if (reduction_) {
    sums.Reduce(*reduction_, line_.data());
    return line_.data();
  }
  if (enlargement_) {
    enlargement_->EnlargeRow(pixels, line_.data());
    return line_.data();
  }
  return pixels;  // the source has the edge's width, or is one pixel wide and its one column stands for all
}

void RenditionBuilder::AddRow(const RowSums& sums, const PixelLanes* pixels) {
  if (nextRow_ >= sourceHeight_) throw std::logic_error("RenditionBuilder was given more rows than the source has");
  // A row wholly inside one destination row is width-passed straight into the height pass's column sums.
  PixelLanes* wholeSums = reducer_ && (reduction_ || enlargement_) ? reducer_->WholeRowSums() : nullptr;
  if (wholeSums != nullptr) {
    if (reduction_) {
      sums.Reduce(*reduction_, wholeSums, true);
    } else {
      enlargement_->AddEnlargedRow(pixels, wholeSums);
    }
    reducer_->AddedWholeRow();
    ++nextRow_;
    return;
  }
  const PixelLanes* line = WidthPass(sums, pixels);
  if (reducer_) {
    reducer_->AddRow(line);
  } else {
    uint8_t* kept = kept_.row(nextRow_);
    for (int32_t x = 0; x < columns_; ++x) NarrowPixel(line[x], kept + 3 * static_cast<size_t>(x));
  }
  ++nextRow_;
}

namespace {

// The rendition whose every column is `column`'s one column.
Picture Replicated(const Picture& column, int32_t edge) {
  Picture rendition(edge, column.height());
  for (int32_t y = 0; y < column.height(); ++y) {
    const uint8_t* pixel = column.row(y);
    uint8_t* out = rendition.row(y);
    for (int32_t x = 0; x < edge; ++x, out += 3) {
      for (int c = 0; c < 3; ++c) out[c] = pixel[c];
    }
  }
  return rendition;
}

}  // namespace

Picture RenditionBuilder::Finish() {
  if (nextRow_ != sourceHeight_) throw std::logic_error("RenditionBuilder finished before the last source row");
  Picture made;
  if (reducer_) {
    made = std::move(reducer_->result());
  } else if (sourceHeight_ == edge_) {
    made = std::move(kept_);
  } else {
    made.Reallocate(columns_, edge_);
    LaneEnlargeHeight(kept_, made);
  }
  if (columns_ == edge_) return made;
  return Replicated(made, edge_);
}

}  // namespace quoddle
