// EnlargeWidth's bytes for one rendition width, made in lanes from a row already widened: a picture narrower than
// a rendition has every one of its rows enlarged to that width, so the plan (positions, weights and the linear
// zone's integer form) is made once per rendition and a row costs lane arithmetic only.
//
// The linear zone. EnlargeWidth forms (1 − f) · s0 + f · s1 + 0.5 in extended precision and truncates it. At
// destination index j the position is (n − 1) · j / (n′ − 1), so f = p / q exactly, with q = n′ − 1 and
// p = (n − 1) · j − a · q, and the exact value is N / 2q with N = 2q · s0 + 2p · (s1 − s0) + q.
// Its floor is taken here as (N + ½) · fl(1 / 2q), truncated, in single precision. N + ½ < 2^20 is exact; the
// quotient is at most 255.75, and two roundings of a relative 2^-24 move it by less than 2^-15, while (N + ½) / 2q
// lies at least 1 / 4q > 2^-12 from every integer (q ≤ kMaxLaneEdge − 1 = 1023).
// The extended form gives that floor too, except where N / 2q is an integer: its four roundings may then leave
// the sum just below it, and truncation one less. With p / q in lowest terms p′ / q′ that needs q′ even (else the
// numerator 2p′ · (s1 − s0) + q′ is odd) and not a power of two (else every step is exact). Columns with such a
// q′ are given a margin of 1 / 2q: (N + ½) / 2q lies 1 / 4q above an integer quotient and at least 3 / 4q above
// any other floor, so the quotient is an integer exactly where the margin takes it below its floor, and there the
// extended sum itself is compared with it.
#pragma once

#include <cstdint>
#include <vector>

#include "picture/picture.h"
#include "resample/enlarge.h"
#include "resample/pixel_lanes.h"

namespace quoddle {

// The widest destination a LaneEnlargement makes: its single-precision bound above needs 1 / 4q > 2^-15.
inline constexpr int32_t kMaxLaneEdge = 1024;

using PixelFloats = float __attribute__((vector_size(16)));  // the four lanes in single precision

// One destination index of the linear zone.
struct LinearColumn {
  float twiceP;          // 2p, from f = p / q
  float margin;          // 1 / 2q where N / 2q may be an integer that the extended form misses (see above), else 0
  long double fraction;  // f as EnlargeWidth holds it, for those integers
};

// What every linear column of one destination width shares.
struct LinearScale {
  float q;        // n′ − 1
  float inverse;  // fl(1 / 2q)
};

// One destination index of the cubic zone.
struct CubicColumn {
  int32_t whole;       // a; the weights apply to source pixels a − 1 … a + 2
  int32_t weights[4];  // w0 … w3, the coefficient table's row
};

LinearColumn LinearColumnOf(int32_t n, int32_t nPrime, int32_t j);
LinearScale LinearScaleOf(int32_t nPrime);

// The linear-zone pixel at `column` between source pixels s0 and s1 (lanes of bytes), as EnlargeWidth makes it.
PixelLanes LinearLanes(const LinearColumn& column, LinearScale scale, PixelLanes s0, PixelLanes s1);

// Destination indexes [begin, end) of one zone and, for the linear zone, one source interval.
struct ZoneRun {
  Zone zone;
  int32_t begin;
  int32_t end;
  int32_t whole;  // a, for the copy and linear runs
};

// EnlargeHeight's bytes (source W × n into W × nPrime, 1 ≤ n < nPrime ≤ kMaxLaneEdge), with the linear zone in
// the lane form above: the rows of a picture shorter than a rendition, enlarged once the last of them has come.
void LaneEnlargeHeight(const Picture& source, Picture& destination);

class LaneEnlargement {
 public:
  // Enlarges rows of n pixels to nPrime pixels, 1 ≤ n < nPrime ≤ kMaxLaneEdge.
  LaneEnlargement(int32_t n, int32_t nPrime);

  // Writes nPrime pixels from the n source pixels, each the bytes EnlargeWidth gives, as lanes.
  void EnlargeRow(const PixelLanes* source, PixelLanes* destination) const;
  // Adds those pixels to `sums` instead.
  void AddEnlargedRow(const PixelLanes* source, PixelLanes* sums) const;

 private:
  LinearScale scale_;
  std::vector<ZoneRun> runs_;
  std::vector<LinearColumn> linear_;  // per destination index; filled in the linear runs only
  std::vector<CubicColumn> cubic_;    // likewise for the cubic run
};

}  // namespace quoddle
