// Cubic enlargement along one axis: four-point Lagrange weights in 16.16 fixed point inside the source, linear
// interpolation in its first and last interval, and a copy of the last source pixel.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "picture/picture.h"
#include "resample/dyn_array.h"

namespace quoddle {

// Where destination index j of nPrime falls on a source of n pixels: x = (n − 1) · j ÷ (nPrime − 1), divided in
// extended precision; `whole` is x truncated (a) and `fraction` is x − a (f), exact.
struct SourcePosition {
  int32_t whole;
  long double fraction;
};
SourcePosition SourcePositionOf(int32_t n, int32_t nPrime, int32_t j);

// Weights for source samples a − 1, a, a + 1, a + 2 at fraction f, each an extended-precision product evaluated
// left to right, plus 0.5, truncated toward zero (so a negative weight moves toward zero). Never normalised: a row
// adds up to 65536 only at f = 0 and to as much as 65539 elsewhere.
std::array<int32_t, 4> CubicWeights(long double fraction);

// One row of CubicWeights per destination index, for every index whatever its zone.
T2DIntArray CoefficientTable(int32_t n, int32_t nPrime);

// The zone of a destination pixel with source index a on a source of n pixels, tested in this order.
enum class Zone { kCopy, kLinear, kCubic };
constexpr Zone ZoneOf(int32_t whole, int32_t n) {
  if (whole == n - 1) return Zone::kCopy;
  if (whole == 0 || whole == n - 2) return Zone::kLinear;
  return Zone::kCubic;
}

// (1 − f) · s0 + f · s1 + 0.5 in extended precision and in that order; LinearValue truncates it.
inline long double LinearSum(long double fraction, uint8_t s0, uint8_t s1) {
  const long double rest = 1.0L - fraction;
  const long double first = rest * s0;
  const long double second = fraction * s1;
  return first + second + 0.5L;
}
uint8_t LinearValue(long double fraction, uint8_t s0, uint8_t s1);

// w0 · s0 + w1 · s1 + w2 · s2 + w3 · s3 + 32768 in int32_t, clamped to 0 … 0xFF0000, shifted right by 16.
uint8_t CubicValue(const int32_t* weights, uint8_t s0, uint8_t s1, uint8_t s2, uint8_t s3);

// An enlargement of a line of n samples to nPrime (n ≥ 1, nPrime > n), along either axis, planned once per call:
// where each destination index falls, its row of weights, and the runs of indexes that share a zone. The kernels
// only walk it.
struct EnlargementPlan {
  EnlargementPlan(int32_t n, int32_t nPrime);

  // A stretch of destination indexes that share a zone; indexes never go back, so a line is a few such runs.
  struct Run {
    Zone zone;
    int32_t begin;
    int32_t end;
  };
  std::vector<SourcePosition> positions;  // a_j and f_j: the source-index table, with the fractions beside it
  T2DIntArray weights;                    // CoefficientTable(n, nPrime)
  std::vector<Run> runs;
};

// Destination row j of EnlargeHeight: every column at once, from the source rows its zone reads, with `at` and
// `weights` the plan's position and weight row for j.
void EnlargeColumns(const Picture& source, uint8_t* destination, SourcePosition at, const IntArray& weights,
                    Zone zone);

}  // namespace quoddle
