// ReduceHeight fed one source row at a time, for a caller that makes the rows as it goes and never holds them all.
//
// Rows arrive from the top. Each is added once into per-column sums: whole rows unweighted, the row a boundary
// falls in with its two 16.16 parts. A destination row is written as soon as its last source row has arrived,
// as ⌊(65536 · whole + part + R) / D⌋ of the same sum ReduceHeight divides. Memory is two sums per column.
//
// Bit budget: whole ≤ 255 · H fits the int32_t lanes while H ≤ kMaxSummedSide; a part is at most two weighted
// bytes, under 2 · 65536 · 255 < 2^25; the sum, below 2^48, is formed exactly in a double for AreaQuotient.
#pragma once

#include <cstdint>
#include <vector>

#include "picture/picture.h"
#include "resample/fixed_point.h"
#include "resample/pixel_lanes.h"

namespace quoddle {

class HeightReducer {
 public:
  // Reduces `sourceHeight` rows of `width` pixels to `height` rows: 1 ≤ height < sourceHeight ≤ kMaxSummedSide.
  HeightReducer(int32_t width, int32_t sourceHeight, int32_t height);

  // Takes the next source row: `width` pixels of byte lanes.
  void AddRow(const PixelLanes* row);

  // Where the next source row goes when it lies wholly inside one destination row, as most rows of a tall
  // picture do: the column sums it is added to unweighted, so that a caller can add it there as it makes it
  // (then calling AddedWholeRow). Null when a boundary splits the next row, which AddRow must take.
  PixelLanes* WholeRowSums() { return nextRow_ != end_.whole ? whole_.data() : nullptr; }
  void AddedWholeRow();

  // The reduced picture, complete once all sourceHeight rows have been added.
  Picture& result() { return destination_; }

 private:
  void AddPart(const PixelLanes* row, int32_t weight);
  // Writes destination row `target_` and moves on to the next.
  void CloseTarget();
  // Closes the destination row when boundary j + 1 lies on the lower edge of source row r, just added.
  void CloseOnLowerEdge(int32_t r);

  Picture destination_;
  int32_t sourceHeight_;   // N
  AreaQuotient quotient_;  // from D
  int32_t nextRow_ = 0;    // r, the source row AddRow takes next
  int32_t target_ = 0;     // j, the destination row being summed
  Boundary end_;           // boundary j + 1, where destination row j ends
  std::vector<PixelLanes> whole_;  // per column: the sum of the rows wholly inside row j
  std::vector<PixelLanes> part_;   // per column: the weighted parts of the rows a boundary splits
};

}  // namespace quoddle
