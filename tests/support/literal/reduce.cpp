// The two area-average reduction kernels and their boundary table.
//
// Destination pixel l takes source pixel a_l with weight 65536 − b_l, every pixel strictly between a_l and a_(l+1)
// with 65536, and pixel a_(l+1) with b_(l+1) when that is not 0. Each channel becomes ⌊(sum + R) / D⌋ with one D
// for the whole pass, never the pixel's own weight total (which is D − 1, D or D + 1).
#include "support/literal/reduce.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "base/error.h"

namespace quoddle {

namespace {

struct Scale {
  int64_t divisor;   // D
  int64_t rounding;  // R
};

// Reports the pass's first value, then refuses a new side below 1 (the division by it that would follow).
void StartPass(const ResizeProgress& progress, int32_t start, int32_t newSide, const char* side) {
  Report(progress, start);
  if (newSide <= 0) {
    throw ArithmeticError(std::string("cannot resize a picture to a ") + side + " of " + std::to_string(newSide) +
                          ": division by zero");
  }
}

Scale ScaleOf(int32_t n, int32_t nPrime) {
  const int64_t divisor = Divisor(n, nPrime);
  return {divisor, RoundingTerm(divisor)};
}

// One row of a width reduction; `bounds` holds boundaries 0 … W′.
void ReduceRow(const uint8_t* source, uint8_t* destination, const std::vector<Boundary>& bounds, Scale scale) {
  const size_t count = bounds.size() - 1;
  int32_t current = 0;           // k, the source pixel shared with the previous destination pixel
  int64_t weight = kFixedOne;    // w, the part of pixel k left for this destination pixel
  for (size_t l = 0; l < count; ++l) {
    int64_t sums[3];
    const uint8_t* first = source + 3 * static_cast<size_t>(current);
    for (int c = 0; c < 3; ++c) sums[c] = weight * first[c];
    const Boundary next = bounds[l + 1];
    int64_t whole[3] = {0, 0, 0};
    for (int32_t p = current + 1; p < next.whole; ++p) {
      const uint8_t* pixel = source + 3 * static_cast<size_t>(p);
      for (int c = 0; c < 3; ++c) whole[c] += pixel[c];
    }
    current = next.whole;
    weight = next.fraction;
    // For the last destination pixel a = W and b = 0, so no pixel past the row's end is read.
    const uint8_t* last = source + 3 * static_cast<size_t>(current);
    for (int c = 0; c < 3; ++c) {
      sums[c] += whole[c] * kFixedOne;
      if (weight != 0) sums[c] += weight * last[c];
      destination[3 * l + c] = ReducedByte(sums[c], scale.rounding, scale.divisor);
    }
    weight = kFixedOne - weight;
  }
}

// Adds `weight` times every channel of `row` into the per-column sums.
void AccumulateRow(std::vector<int64_t>& sums, const uint8_t* row, int64_t weight) {
  for (size_t i = 0; i < sums.size(); ++i) sums[i] += weight * row[i];
}

void WriteRow(const std::vector<int64_t>& sums, uint8_t* row, Scale scale) {
  for (size_t i = 0; i < sums.size(); ++i) row[i] = ReducedByte(sums[i], scale.rounding, scale.divisor);
}

}  // namespace

std::vector<Boundary> BoundaryTable(int32_t n, int32_t nPrime) {
  std::vector<Boundary> bounds(static_cast<size_t>(nPrime) + 1);
  for (int32_t i = 0; i <= nPrime; ++i) {
    bounds[i] = BoundaryAt(n, nPrime, i);
    // Every interval is longer than one source pixel (n / nPrime > 1), so each boundary falls in a later pixel.
    if (bounds[i].fraction < 0 || bounds[i].fraction >= kFixedOne ||
        (i > 0 && bounds[i].whole < bounds[i - 1].whole + 1)) {
      throw std::logic_error("boundary " + std::to_string(i) + " of " + std::to_string(n) + " to " +
                             std::to_string(nPrime) + " is out of order");
    }
  }
  // The line starts and ends on a pixel edge: a_0 = 0, b_0 = 0, a_N′ = N, b_N′ = 0.
  if (bounds.front().whole != 0 || bounds.front().fraction != 0 || bounds.back().whole != n ||
      bounds.back().fraction != 0) {
    throw std::logic_error("the boundaries of " + std::to_string(n) + " to " + std::to_string(nPrime) +
                           " do not span the line");
  }
  return bounds;
}

void ReduceWidth(const Picture& source, Picture& destination, const ResizeProgress& progress) {
  if (destination.height() != source.height() || destination.width() >= source.width()) {
    throw std::invalid_argument("ReduceWidth needs a narrower destination of the same height");
  }
  StartPass(progress, kWidthPassStart, destination.width(), "width");
  const std::vector<Boundary> bounds = BoundaryTable(source.width(), destination.width());
  const Scale scale = ScaleOf(source.width(), destination.width());
  const int32_t rows = source.height();
  for (int32_t y = 0; y < rows; ++y) {
    ReduceRow(source.row(y), destination.row(y), bounds, scale);
    Report(progress, ProgressAfterRow(kWidthPassStart, y, rows));
  }
}

void ReduceHeight(const Picture& source, Picture& destination, const ResizeProgress& progress) {
  if (destination.width() != source.width() || destination.height() >= source.height()) {
    throw std::invalid_argument("ReduceHeight needs a shorter destination of the same width");
  }
  const int32_t n = source.height();
  const int32_t nPrime = destination.height();
  StartPass(progress, kHeightPassStart, nPrime, "height");
  const Scale scale = ScaleOf(n, nPrime);
  const std::vector<Boundary> bounds = BoundaryTable(n, nPrime);
  std::vector<int64_t> sums(static_cast<size_t>(source.width()) * 3);

  int32_t current = 0;                          // r
  const uint8_t* currentRow = source.row(0);    // the row shared with the previous destination row
  int64_t weight = kFixedOne;                   // w
  for (int32_t j = 0; j < nPrime; ++j) {
    std::fill(sums.begin(), sums.end(), 0);
    AccumulateRow(sums, currentRow, weight);
    const Boundary next = bounds[j + 1];
    for (int32_t r = current + 1; r < next.whole; ++r) AccumulateRow(sums, source.row(r), kFixedOne);
    current = next.whole;
    weight = next.fraction;
    // After the last destination row r = H and w = 0: row H, one past the end, is never fetched.
    if (j != nPrime - 1) {
      currentRow = source.row(current);
      if (weight != 0) AccumulateRow(sums, currentRow, weight);
    }
    WriteRow(sums, destination.row(j), scale);
    weight = kFixedOne - weight;
    Report(progress, ProgressAfterRow(kHeightPassStart, j, nPrime));
  }
}

}  // namespace quoddle
