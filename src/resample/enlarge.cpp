// The cubic enlargement's positions, weights, coefficient table and plan, and the height kernel's rows.
#include "resample/enlarge.h"

#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "resample/fixed_point.h"

namespace quoddle {

static_assert(std::numeric_limits<long double>::digits == 64,
              "source positions and weights need the x87 extended type (64-bit significand)");

SourcePosition SourcePositionOf(int32_t n, int32_t nPrime, int32_t j) {
  // (n − 1) · j is held as a double, as the position has always been formed; it is exact below 2^53.
  const double product = static_cast<double>(static_cast<int64_t>(n - 1) * j);
  const long double x = static_cast<long double>(product) / static_cast<long double>(nPrime - 1);
  const auto whole = static_cast<int32_t>(x);
  return {whole, x - whole};
}

namespace {

int32_t RoundedWeight(long double product) { return static_cast<int32_t>(product + 0.5L); }

}  // namespace

std::array<int32_t, 4> CubicWeights(long double fraction) {
  constexpr long double kSixth = 1.0L / 6.0L;  // the extended number nearest 1/6
  const long double t = fraction + 1.0L;
  // Each product is written in its evaluation order; C++ evaluates it left to right, rounding every step.
  return {RoundedWeight((t - 1.0L) * 65536.0L * (t - 2.0L) * (t - 3.0L) * -kSixth),
          RoundedWeight(t * 65536.0L * (t - 2.0L) * (t - 3.0L) * 0.5L),
          RoundedWeight(t * 65536.0L * (t - 1.0L) * (t - 3.0L) * -0.5L),
          RoundedWeight(t * 65536.0L * (t - 1.0L) * (t - 2.0L) * kSixth)};
}

T2DIntArray CoefficientTable(int32_t n, int32_t nPrime) {
  T2DIntArray table;
  table.setLength(nPrime);
  for (int32_t j = 0; j < nPrime; ++j) table[j].setLength(4);
  for (int32_t j = 0; j < nPrime; ++j) {
    const long double fraction = SourcePositionOf(n, nPrime, j).fraction;
    const std::array<int32_t, 4> weights = CubicWeights(fraction);
    // At f = 0 a row is 0, 65536, 0, 0. Elsewhere it adds up to 65536 … 65539: each weight is rounded on its own
    // and a negative one moves toward zero, so the sum only ever gains (65537 … 65539 for any fraction a picture's
    // sides give but the tiniest); nothing normalises it.
    const int32_t sum = weights[0] + weights[1] + weights[2] + weights[3];
    if (fraction == 0 ? weights != std::array<int32_t, 4>{0, kFixedOne, 0, 0} : sum < kFixedOne || sum > 65539) {
      throw std::logic_error("a cubic weight row adds up to " + std::to_string(sum));
    }
    for (int32_t k = 0; k < 4; ++k) table[j][k] = weights[k];
  }
  return table;
}

EnlargementPlan::EnlargementPlan(int32_t n, int32_t nPrime) {
  if (n < 1 || nPrime <= n) throw std::invalid_argument("an enlargement needs a longer destination");
  positions.reserve(static_cast<size_t>(nPrime));
  for (int32_t j = 0; j < nPrime; ++j) positions.push_back(SourcePositionOf(n, nPrime, j));
  weights = CoefficientTable(n, nPrime);
  for (int32_t j = 0; j < nPrime; ++j) {
    const Zone zone = ZoneOf(positions[j].whole, n);
    if (runs.empty() || runs.back().zone != zone) runs.push_back({zone, j, j});
    runs.back().end = j + 1;
  }
}

uint8_t LinearValue(long double fraction, uint8_t s0, uint8_t s1) {
  return static_cast<uint8_t>(LinearSum(fraction, s0, s1));
}

uint8_t CubicValue(const int32_t* weights, uint8_t s0, uint8_t s1, uint8_t s2, uint8_t s3) {
  // |weights| add up to under 100000, so the sum stays below 2^25 in magnitude.
  int32_t sum = weights[0] * s0 + weights[1] * s1 + weights[2] * s2 + weights[3] * s3 + 0x8000;
  if (sum < 0) return 0;
  if (sum > 0xFF0000) sum = 0xFF0000;
  return static_cast<uint8_t>(sum >> kFixedShift);
}

void EnlargeColumns(const Picture& source, uint8_t* destination, SourcePosition at, const IntArray& table,
                    Zone zone) {
  const size_t bytes = static_cast<size_t>(source.width()) * 3;
  const uint8_t* row = source.row(at.whole);
  switch (zone) {
    case Zone::kCopy:
      for (size_t i = 0; i < bytes; ++i) destination[i] = row[i];
      break;
    case Zone::kLinear: {
      const uint8_t* below = source.row(at.whole + 1);
      for (size_t i = 0; i < bytes; ++i) destination[i] = LinearValue(at.fraction, row[i], below[i]);
      break;
    }
    case Zone::kCubic: {
      const int32_t weights[4] = {table[0], table[1], table[2], table[3]};
      const uint8_t* above = source.row(at.whole - 1);
      const uint8_t* below = source.row(at.whole + 1);
      const uint8_t* further = source.row(at.whole + 2);
      for (size_t i = 0; i < bytes; ++i) destination[i] = CubicValue(weights, above[i], row[i], below[i], further[i]);
      break;
    }
  }
}

}  // namespace quoddle
