// The resize progress callback and the values the four kernels report through it.
//
// A width kernel reports 0 first and ⌊100 · y / (2H − 2)⌋ after destination row y, ending at 50; a height kernel
// reports 50 first and that value + 50 after each row, ending at 100. A pass whose destination is one row high
// has no such series (the divisor is 0), so it reports where its series would end: 50 or 100.
#pragma once

#include <cstdint>
#include <functional>

namespace quoddle {

using ResizeProgress = std::function<void(int32_t percent)>;

inline constexpr int32_t kWidthPassStart = 0;
inline constexpr int32_t kHeightPassStart = 50;

// The value reported after destination row `row` of `rows`, for a pass whose series starts at `start`.
constexpr int32_t ProgressAfterRow(int32_t start, int64_t row, int64_t rows) {
  if (rows <= 1) return start + 50;
  return start + static_cast<int32_t>(100 * row / (2 * rows - 2));
}

inline void Report(const ResizeProgress& progress, int32_t percent) {
  if (progress) progress(percent);
}

static_assert(ProgressAfterRow(0, 1, 4) == 16 && ProgressAfterRow(0, 3, 4) == 50);
static_assert(ProgressAfterRow(50, 1, 3) == 75 && ProgressAfterRow(50, 0, 1) == 100);

}  // namespace quoddle
