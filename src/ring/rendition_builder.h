// One rendition of the ring set made from a stream of source rows, each row seen once.
//
// The width pass runs row by row: a reduction from the row's running sums, an enlargement in lanes, or the row
// itself when the source already has the rendition's width. The height pass is streamed through a HeightReducer
// when the source is taller than the rendition, skipped when it has the same height, and run at the end with
// EnlargeHeight on the kept rows when it is shorter (H < n ≤ 65, so those rows are few).
//
// A source one pixel wide enlarges every row to n copies of its pixel, and the height pass treats each column
// alike, so every column of the rendition is the same: the builder then makes one column and copies it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "picture/picture.h"
#include "resample/height_reducer.h"
#include "resample/lane_enlargement.h"
#include "resample/row_sums.h"

namespace quoddle {

class RenditionBuilder {
 public:
  // The edge × edge rendition of a sourceWidth × sourceHeight picture, sourceHeight ≤ kMaxSummedSide, whose rows
  // will come with `sums` (made ready here for this rendition's width).
  RenditionBuilder(int32_t edge, int32_t sourceWidth, int32_t sourceHeight, RowSums& sums);

  // Takes the next source row, from the top: `sums` must hold it, loaded, and `pixels` hold it as lanes when the
  // source is no wider than the edge (otherwise it is not read).
  void AddRow(const RowSums& sums, const PixelLanes* pixels);

  // The rendition, once every source row has been added.
  Picture Finish();

 private:
  // The width-passed row: line_, or the source pixels themselves.
  const PixelLanes* WidthPass(const RowSums& sums, const PixelLanes* pixels);

  int32_t edge_;
  int32_t columns_;  // the columns made: edge_, or 1 when they are all the same
  int32_t sourceHeight_;
  std::optional<WidthReduction> reduction_;     // when the source is wider than the edge
  std::optional<LaneEnlargement> enlargement_;  // when it is narrower (and more than one pixel wide)
  std::optional<HeightReducer> reducer_;        // when it is taller
  Picture kept_;                  // otherwise the width-passed rows, columns_ × H
  std::vector<PixelLanes> line_;  // one width-passed row
  int32_t nextRow_ = 0;
};

}  // namespace quoddle
