// Width reductions of one source row to many narrower widths at once, read from the row's running channel sums.
//
// With P_k the sum of one channel over source pixels 0 … k − 1 and boundary i at a_i + b_i / 65536, the area in
// 1/65536 of a pixel from the row's start to boundary i is
//     Q_i = 65536 · P_(a_i) + b_i · s_(a_i) = (65536 − b_i) · P_(a_i) + b_i · P_(a_i + 1),
// and Q_(l+1) − Q_l is the very integer ReduceWidth adds up for destination pixel l, pixel by pixel:
// (65536 − b_l) · s_(a_l) + 65536 · (the pixels strictly between) + b_(l+1) · s_(a_(l+1)). So one pass over a
// row serves every destination width, and a destination pixel costs the same whatever the source width.
//
// Bit budget. P_k ≤ 255 · W is an int32_t while W ≤ 2^23 (255 · 2^23 < 2^31). Q_i ≤ 65536 · 255 · 2^23 < 2^47,
// and D + R < 2^41, so every area, difference and rounding term is an integer a double holds exactly, and the
// byte is taken from them by AreaQuotient.
#pragma once

#include <cstdint>
#include <vector>

#include "ring/pixel_lanes.h"

namespace quoddle {

// Boundary i of a width reduction (i = 1 … nPrime; Q_0 is 0) as Q_i = low · P_k + high · P_(k+1). At the row's far
// end (a = W, b = 0) k is W − 1 with weights 0 and 65536, so no sum past P_W is read.
struct AreaEdge {
  int32_t k;    // a_i, or W − 1 at the far end
  double low;   // 65536 − b_i
  double high;  // b_i
};

// One destination width's boundaries and divisor, built once per call and used for every row.
class WidthReduction {
 public:
  // A reduction from n to nPrime pixels, 1 ≤ nPrime < n ≤ kMaxSummedSide.
  WidthReduction(int32_t n, int32_t nPrime);
  int32_t width() const { return static_cast<int32_t>(edges_.size()); }

 private:
  friend class RowSums;
  std::vector<AreaEdge> edges_;
  AreaQuotient quotient_;
};

// The running sums of one source row. Load a row, then reduce it to any number of widths.
class RowSums {
 public:
  // For rows of `width` pixels, 1 ≤ width ≤ kMaxSummedSide.
  explicit RowSums(int32_t width);

  // Reads the row's width × 3 bytes (blue, green, red) once.
  void Load(const uint8_t* row);

  // Writes reduction.width() pixels, each the bytes ReduceWidth gives the loaded row, as lanes.
  void Reduce(const WidthReduction& reduction, PixelLanes* destination) const;

 private:
  int32_t width_;
  std::vector<PixelLanes> prefix_;  // P_0 … P_W
};

}  // namespace quoddle
