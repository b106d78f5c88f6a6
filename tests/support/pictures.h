// Small helpers for building and reading test pictures.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "picture/picture.h"

namespace quoddle::test {

enum class Axis { kRow, kColumn };

// A line of one-channel values laid along a row (N × 1) or a column (1 × N). `channel` (0 blue, 1 green, 2 red)
// holds the values; the other two channels hold `other`, a flat level that every kernel keeps flat.
inline Picture LinePicture(const std::vector<int>& values, Axis axis, int channel, uint8_t other = 77) {
  const auto n = static_cast<int32_t>(values.size());
  Picture picture(axis == Axis::kRow ? n : 1, axis == Axis::kRow ? 1 : n);
  for (int32_t i = 0; i < n; ++i) {
    uint8_t* pixel = axis == Axis::kRow ? picture.row(0) + 3 * i : picture.row(i);
    for (int c = 0; c < 3; ++c) pixel[c] = c == channel ? static_cast<uint8_t>(values[i]) : other;
  }
  return picture;
}

// Reads a line back; every other channel must still hold `other`, otherwise the sample is reported as -1.
inline std::vector<int> LineValues(const Picture& picture, Axis axis, int channel, uint8_t other = 77) {
  const int32_t n = axis == Axis::kRow ? picture.width() : picture.height();
  std::vector<int> values;
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t* pixel = axis == Axis::kRow ? picture.row(0) + 3 * i : picture.row(i);
    bool othersFlat = true;
    for (int c = 0; c < 3; ++c) othersFlat = othersFlat && (c == channel || pixel[c] == other);
    values.push_back(othersFlat ? pixel[channel] : -1);
  }
  return values;
}

inline Picture RandomPicture(int32_t width, int32_t height, uint32_t seed) {
  Picture picture(width, height);
  std::mt19937 random(seed);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < 3 * width; ++x) picture.row(y)[x] = static_cast<uint8_t>(random());
  }
  return picture;
}

inline bool SamePixels(const Picture& a, const Picture& b) {
  if (a.width() != b.width() || a.height() != b.height()) return false;
  for (int32_t y = 0; y < a.height(); ++y) {
    for (int32_t x = 0; x < 3 * a.width(); ++x) {
      if (a.row(y)[x] != b.row(y)[x]) return false;
    }
  }
  return true;
}

}  // namespace quoddle::test
