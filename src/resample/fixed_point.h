// 16.16 fixed point for the resampling weights, and the integers of the area-average reduction.
//
// Bit budget. A weight is at most 65536 (17 bits) and a channel 8 bits, so one weighted byte needs 25 bits.
// A reduced pixel adds up weights worth D + 1 ≤ 65536 · N / N′ + 2 source pixels, so its sum reaches
// 255 · (D + 1): past 32 bits once N / N′ exceeds about 128 (300 pixels to 1 already needs 33 bits). Area sums,
// the divisor and the rounding term are therefore int64_t, which holds them for any picture whose sides fit in
// int32_t. The cubic enlargement sums four weighted bytes plus 32768, well inside int32_t.
#pragma once

#include <cstdint>

namespace quoddle {

inline constexpr int32_t kFixedOne = 65536;  // 1.0 in 16.16
inline constexpr int32_t kFixedShift = 16;

// Divisor D of a reduction from n to nPrime pixels: 65536 · n / nPrime rounded half up.
constexpr int64_t Divisor(int64_t n, int64_t nPrime) { return (131072 * n + nPrime) / (2 * nPrime); }

// Rounding term R = ⌈D / 2⌉, added to a sum before it is divided by D.
constexpr int64_t RoundingTerm(int64_t divisor) { return (divisor + 1) / 2; }

// ⌊(sum + R) / D⌋: a reduced channel, never above 255 because the weights of a pixel total at most D + 1.
constexpr uint8_t ReducedByte(int64_t sum, int64_t rounding, int64_t divisor) {
  return static_cast<uint8_t>((sum + rounding) / divisor);
}

// Boundary i of a reduction from n to nPrime pixels, at source position n · i / nPrime.
struct Boundary {
  int32_t whole;     // a_i = ⌊n · i / nPrime⌋, the source pixel the boundary falls in
  int32_t fraction;  // b_i = ⌊65536 · (n · i mod nPrime) / nPrime⌋, truncated, 0 … 65535
};

constexpr Boundary BoundaryAt(int64_t n, int64_t nPrime, int64_t i) {
  const int64_t position = n * i;  // < 2^62 for any sides that fit in int32_t
  return {static_cast<int32_t>(position / nPrime),
          static_cast<int32_t>(kFixedOne * (position % nPrime) / nPrime)};
}

static_assert(Divisor(5, 2) == 163840 && RoundingTerm(163840) == 81920);
static_assert(Divisor(7, 3) == 152917 && RoundingTerm(152917) == 76459);
static_assert(Divisor(4, 3) == 87381 && RoundingTerm(87381) == 43691);
static_assert(Divisor(5, 4) == 81920 && Divisor(6, 4) == 98304 && Divisor(6, 3) == 131072);
static_assert(BoundaryAt(7, 3, 1).whole == 2 && BoundaryAt(7, 3, 1).fraction == 21845);
static_assert(BoundaryAt(7, 3, 2).whole == 4 && BoundaryAt(7, 3, 2).fraction == 43690);
static_assert(BoundaryAt(5, 2, 1).fraction == 32768 && BoundaryAt(5, 2, 2).whole == 5);

}  // namespace quoddle
