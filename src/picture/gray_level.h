// The gray level of a colour: red · 0.30 + green · 0.59, then + blue · 0.11, truncated, in extended precision.
//
// The weights are the doubles nearest 0.30, 0.59 and 0.11, widened exactly to long double. A byte times a 53-bit
// weight needs at most 61 bits, so each product is exact; the two sums are rounded to a 64-bit significand. The
// stored weights add up to slightly less than 1, so a neutral gray v ≥ 1 gives v − 1 and white gives 254.
#pragma once

#include <cstdint>
#include <limits>

namespace quoddle {

static_assert(std::numeric_limits<long double>::digits == 64,
              "the gray level needs the x87 extended type (64-bit significand)");

inline int32_t GrayLevel(uint8_t red, uint8_t green, uint8_t blue) {
  constexpr long double kRedWeight = 0.30;  // double literals: the widening to long double is exact
  constexpr long double kGreenWeight = 0.59;
  constexpr long double kBlueWeight = 0.11;
  long double sum = red * kRedWeight + green * kGreenWeight;
  sum = sum + blue * kBlueWeight;
  return static_cast<int32_t>(sum);
}

}  // namespace quoddle
