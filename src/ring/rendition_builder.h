// One rendition of the ring set made from a stream of source rows, each row seen once.
//
// The width pass runs row by row: a reduction from the row's running sums, a cubic enlargement, or a copy when
// the source already has the rendition's width. The height pass is streamed through a HeightReducer when the
// source is taller than the rendition, skipped when it has the same height, and run at the end with
// EnlargeHeight on the kept n × H rows when it is shorter (H < n ≤ 65, so those rows are few).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "picture/picture.h"
#include "resample/enlarge.h"
#include "ring/height_reducer.h"
#include "ring/row_sums.h"

namespace quoddle {

class RenditionBuilder {
 public:
  // The edge × edge rendition of a sourceWidth × sourceHeight picture, both sides ≤ kMaxSummedSide.
  RenditionBuilder(int32_t edge, int32_t sourceWidth, int32_t sourceHeight);

  // Takes the next source row, from the top; `sums` must hold that row, loaded.
  void AddRow(const uint8_t* row, const RowSums& sums);

  // The rendition, once every source row has been added.
  Picture Finish();

 private:
  // Fills line_ with the width-passed row.
  void WidthPass(const uint8_t* row, const RowSums& sums);

  int32_t edge_;
  int32_t sourceHeight_;
  std::optional<WidthReduction> reduction_;      // when the source is wider than the edge
  std::optional<WidthEnlargement> enlargement_;  // when it is narrower
  std::optional<HeightReducer> reducer_;         // when it is taller
  Picture kept_;                    // otherwise the width-passed rows, edge × H
  std::vector<PixelLanes> line_;    // one width-passed row
  std::vector<uint8_t> enlarged_;   // an enlarged row's bytes on their way into line_
  int32_t nextRow_ = 0;
};

}  // namespace quoddle
