// One pixel as four 32-bit lanes (blue, green, red, 0), the form the fused ring-set passes compute in.
//
// These are compiler vector types, so a sum or product of two pixels is one instruction wherever the target has
// it; the fourth lane is always 0 and comes out of every step as 0. Pixel bytes are widened into lanes on the way
// in and narrowed back to blue, green, red bytes on the way out.
#pragma once

#include <cstdint>
#include <limits>

#include "resample/fixed_point.h"

// The hot loops of the fused passes are built twice, for x86-64-v3 (AVX2) and for any x86-64, and the loader
// picks one. Both builds do the same exact integer and double arithmetic, so they give the same bytes. Defining
// QUODDLE_LANE_CLONES as nothing (-DQUODDLE_LANE_CLONES=) builds the plain x86-64 loops alone, to test them on
// a machine that would pick the other build.
#ifndef QUODDLE_LANE_CLONES
#define QUODDLE_LANE_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#endif

namespace quoddle {

using PixelLanes = int32_t __attribute__((vector_size(16)));
using PixelAreas = double __attribute__((vector_size(32)));  // the same four lanes as doubles

// The most pixels whose byte sums the lanes hold: 255 · 2^23 < 2^31. Longer rows are summed in parts (RowSums);
// the height passes never meet more rows, as the ring set refuses a picture that tall long before.
inline constexpr int32_t kMaxSummedSide = int32_t{1} << 23;

// ⌊(N + R) / D⌋ for an area sum N held exactly in a double, taken as a multiplication:
//     q = (N + R + ½) · fl(1 / D), truncated.
// Why it is exact: with 0 ≤ N + R < 256 · D, (N + R + ½) / D lies in [q + ½ / D, q + 1 − ½ / D] for the true
// quotient q. N + R + ½ < 2^50 is exact, and the product is rounded twice (1 / D, then the product), each time by a
// relative 2^-53 at most, so it is off by less than 256 · 2^-52 = 2^-44 in all: less than ½ / D while D < 2^43.
// Truncating it therefore gives q. Every divisor taken this way has D ≤ 65536 · kMaxSummedSide = 2^39 (the rows
// too long for that divide their int64_t sums exactly instead).
struct AreaQuotient {
  explicit AreaQuotient(int64_t divisor)
      : rounding(static_cast<double>(RoundingTerm(divisor)) + 0.5), inverse(1.0 / static_cast<double>(divisor)) {}
  double rounding;  // R + ½
  double inverse;   // 1 / D, rounded to the nearest double
};
static_assert(std::numeric_limits<double>::digits == 53 && std::numeric_limits<double>::is_iec559);
static_assert(Divisor(kMaxSummedSide, 1) <= (int64_t{1} << 39));

// Writes `value` to `out`, or adds it there: a width pass either makes a row or adds it straight into a height
// pass's column sums.
template <bool kAdd>
[[gnu::always_inline]] inline void Put(PixelLanes& out, PixelLanes value) {
  if constexpr (kAdd) {
    out += value;
  } else {
    out = value;
  }
}

// The three bytes of a picture pixel (blue, green, red) as lanes.
inline PixelLanes WidenPixel(const uint8_t* pixel) { return PixelLanes{pixel[0], pixel[1], pixel[2], 0}; }

// Lanes holding bytes (0 … 255) written back as a picture pixel.
inline void NarrowPixel(PixelLanes lanes, uint8_t* pixel) {
  for (int c = 0; c < 3; ++c) pixel[c] = static_cast<uint8_t>(lanes[c]);
}

}  // namespace quoddle
