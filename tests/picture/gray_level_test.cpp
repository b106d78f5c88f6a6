// GrayLevel against an exact integer model of the extended-precision formula, for every colour.
#include "picture/gray_level.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quoddle {
namespace {

__extension__ using Wide = unsigned __int128;

// A double weight as mantissa · 2^exponent, with a 53-bit integer mantissa.
struct Exact {
  uint64_t mantissa;
  int exponent;
};

Exact Split(double weight) {
  int exponent = 0;
  const double fraction = std::frexp(weight, &exponent);
  return {static_cast<uint64_t>(std::ldexp(fraction, 53)), exponent - 53};
}

int BitLength(Wide value) {
  int bits = 0;
  while (value != 0) {
    value >>= 1;
    ++bits;
  }
  return bits;
}

// Rounds an integer to 64 significant bits, to nearest with ties to even, keeping its scale.
Wide RoundTo64Bits(Wide value) {
  const int excess = BitLength(value) - 64;
  if (excess <= 0) return value;
  const Wide unit = Wide{1} << excess;
  const Wide rest = value & (unit - 1);
  Wide kept = value - rest;
  const Wide half = unit >> 1;
  if (rest > half || (rest == half && (kept & unit) != 0)) kept += unit;
  return kept;
}

TEST(GrayLevel, MatchesTheExtendedPrecisionFormulaForEveryColour) {
  const Exact red = Split(0.30), green = Split(0.59), blue = Split(0.11);
  const int base = std::min({red.exponent, green.exponent, blue.exponent});
  const Wide redUnit = Wide{red.mantissa} << (red.exponent - base);
  const Wide greenUnit = Wide{green.mantissa} << (green.exponent - base);
  const Wide blueUnit = Wide{blue.mantissa} << (blue.exponent - base);
  int64_t mismatches = 0;
  for (int r = 0; r < 256; ++r) {
    for (int g = 0; g < 256; ++g) {
      const Wide partial = RoundTo64Bits(r * redUnit + g * greenUnit);
      for (int b = 0; b < 256; ++b) {
        const Wide sum = RoundTo64Bits(partial + b * blueUnit);
        const auto expected = static_cast<int32_t>(sum >> -base);  // every value is positive: truncation = floor
        if (GrayLevel(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)) != expected) {
          if (++mismatches < 5) ADD_FAILURE() << r << "," << g << "," << b << " should give " << expected;
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(GrayLevel, NeutralGrayLosesOneAndNothingExceeds254) {
  EXPECT_EQ(GrayLevel(0, 0, 0), 0);
  EXPECT_EQ(GrayLevel(255, 255, 255), 254);
  for (int v = 1; v < 256; ++v) {
    const auto b = static_cast<uint8_t>(v);
    EXPECT_EQ(GrayLevel(b, b, b), v - 1) << v;
  }
}

}  // namespace
}  // namespace quoddle
