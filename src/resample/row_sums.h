// Width reductions of one source row to many narrower widths at once, read from the row's running channel sums.
//
// With P_k the sum of one channel over source pixels 0 … k − 1 and boundary i at a_i + b_i / 65536, the area in
// 1/65536 of a pixel from the row's start to boundary i is
//     Q_i = 65536 · P_(a_i) + b_i · s_(a_i) = (65536 − b_i) · P_(a_i) + b_i · P_(a_i + 1),
// and Q_(l+1) − Q_l is the very integer ReduceWidth adds up for destination pixel l, pixel by pixel:
// (65536 − b_l) · s_(a_l) + 65536 · (the pixels strictly between) + b_(l+1) · s_(a_(l+1)). So one pass over a
// row serves every destination width, and a destination pixel costs the same whatever the source width.
//
// Bit budget. A row of up to kMaxPrefixRow pixels keeps every P_k in int32_t lanes (P_k ≤ 255 · W, and the lanes
// would hold it up to W = 2^23). Q_i ≤ 65536 · 255 · 2^16 < 2^40 and D + R < 2^33, so every area, difference and
// rounding term is an integer a double holds exactly, and the byte is taken from them by AreaQuotient.
// A longer row (so a picture of at most 2,048 rows, by the pixel cap) keeps P_k only where the reductions read it,
// at each boundary's k and k + 1: a few thousand sums, filled by one running sum along the row. They are int64_t,
// where Q_i < 2^24 · W is exact for any int32_t width, and are divided as ReduceWidth divides.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "resample/pixel_lanes.h"

namespace quoddle {

// Boundary i of a width reduction (i = 1 … nPrime; Q_0 is 0) as Q_i = low · P_k + high · P_(k+1). At the row's far
// end (a = W, b = 0) k is W − 1 with weights 0 and 65536, so no sum past P_W is read.
struct AreaEdge {
  int32_t k;    // a_i, or W − 1 at the far end
  double low;   // 65536 − b_i
  double high;  // b_i
};

// A pixel's running sums in int64_t, blue, green, red, for long rows. (Plain integers, not a vector type: a 32-byte
// vector is aligned to 32 bytes in the AVX2 build of a loop and to 16 in the plain one, so it cannot be shared.)
using WideSums = std::array<int64_t, 3>;

// The longest row that keeps P_k for every k (1 MiB of sums). Longer rows keep only the sums their reductions
// read: 16 bytes of sums for every pixel of a longer row only pass through the caches on their way to memory and
// back, which made such rows ten times as slow (shape_bench; bench/README.md).
inline constexpr int32_t kMaxPrefixRow = int32_t{1} << 16;

// One destination width's boundaries and divisor, built once per call and used for every row.
class WidthReduction {
 public:
  // A reduction from n to nPrime pixels, 1 ≤ nPrime < n.
  WidthReduction(int32_t n, int32_t nPrime);
  int32_t width() const { return static_cast<int32_t>(edges_.size()); }

 private:
  friend class RowSums;
  std::vector<AreaEdge> edges_;
  AreaQuotient quotient_;
  int64_t divisor_;   // D
  int64_t rounding_;  // R
};

// The running sums of one source row. Load a row, then reduce it to any number of widths.
class RowSums {
 public:
  // For rows of `width` pixels, width ≥ 1.
  explicit RowSums(int32_t width);

  // Makes ready for reductions to `reduction`'s width: needed, before the first Load, by a row longer than
  // kMaxPrefixRow, which keeps only the sums its reductions read.
  void Require(const WidthReduction& reduction);

  // Reads the row's width × 3 bytes (blue, green, red) once.
  void Load(const uint8_t* row);

  // Writes reduction.width() pixels, each the bytes ReduceWidth gives the loaded row, as lanes; or, with `add`,
  // adds them to what `destination` holds.
  void Reduce(const WidthReduction& reduction, PixelLanes* destination, bool add = false) const;

 private:
  bool wide() const { return width_ > kMaxPrefixRow; }
  void ReduceWide(const WidthReduction& reduction, PixelLanes* destination, bool add) const;

  int32_t width_;
  std::vector<PixelLanes> prefix_;  // P_0 … P_W, for a row of up to kMaxPrefixRow pixels
  std::vector<int32_t> positions_;  // a longer row: the k whose P_k a reduction reads, ascending, each once
  std::vector<WideSums> kept_;      // and P_k at each of them
};

}  // namespace quoddle
