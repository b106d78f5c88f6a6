// The terminal picture's cell count and its sampler of the streamed rows.
#include "textpic/terminal_cells.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "base/error.h"
#include "textpic/terminal_colour.h"

namespace quoddle {

namespace {

// The most samples a half cell takes along each side: 16 in all, enough that a fine pattern or a field of stars
// shows its mean, few enough that a 12 MP photo's samples cost nothing next to its decode.
constexpr int32_t kMaxSamplesPerSide = 4;

void CheckFit(const TerminalFit& fit) {
  if (fit.columns < 1 || fit.columns > kMaxTextColumns || fit.rows < 0 || fit.rows > kMaxTextRows ||
      fit.cellAspect < kMinCellAspect || fit.cellAspect > kMaxCellAspect ||
      (fit.samplesDown != 1 && fit.samplesDown != 2)) {
    throw std::invalid_argument(
        "TerminalCellCount needs 1 to 1024 columns, 0 to 16384 rows, a cell aspect from "
        "0.1 to 10 and 1 or 2 samples down");
  }
}

}  // namespace

TerminalShape TerminalCellCount(int32_t width, int32_t height, const TerminalFit& fit) {
  CheckFit(fit);
  if (width <= 0 || height <= 0) throw Error("the picture is empty");
  // Rows a column of cells takes; long double keeps every count of cells exact well past the limits.
  const long double rowsPerColumn = static_cast<long double>(height) * kSquareCell /
                                    (static_cast<long double>(width) * static_cast<long double>(fit.cellAspect));
  const auto rowsFor = [&](int64_t columns) { return std::max<int64_t>(1, std::llround(columns * rowsPerColumn)); };
  // Not past the picture's pixels: columns ≤ width, and samplesDown × rows ≤ height, which is columns ≤ width ×
  // aspect ÷ samplesDown.
  const auto byHeight = static_cast<int64_t>(std::floor(static_cast<long double>(width) * fit.cellAspect /
                                                        (static_cast<long double>(fit.samplesDown) * kSquareCell)));
  int64_t columns = std::max<int64_t>(1, std::min<int64_t>({fit.columns, width, byHeight}));
  if (fit.rows > 0 && rowsFor(columns) > fit.rows) {
    // The most columns whose rows, rounded, stay within the window.
    const auto fitting = static_cast<int64_t>(std::ceil((fit.rows + 0.5L) / rowsPerColumn)) - 1;
    columns = std::clamp<int64_t>(fitting, 1, columns);
    while (columns > 1 && rowsFor(columns) > fit.rows) --columns;
  }
  const int64_t rows = rowsFor(columns);
  const std::string shape = "the terminal picture of a " + std::to_string(width) + " x " + std::to_string(height) +
                            " picture would have " + std::to_string(rows) + " rows";
  if (rows > kMaxTextRows) {
    throw Error(shape + ": the text-row limit is " + std::to_string(kMaxTextRows) + " rows");
  }
  if (rows * columns > kMaxTextCells) {
    throw Error(shape + " of " + std::to_string(columns) + " cells: the text-cell limit is " +
                std::to_string(kMaxTextCells) + " cells");
  }
  return {static_cast<int32_t>(columns), static_cast<int32_t>(rows)};
}

void TerminalCells::Start(int32_t width, int32_t height) {
  const TerminalShape shape = TerminalCellCount(width, height, fit_);
  const int32_t halves = 2 * shape.rows;
  sourceHeight_ = height;
  samplesPerHalf_ = std::clamp(height / halves, 1, kMaxSamplesPerSide);
  samplesAcross_ = std::clamp(width / shape.columns, 1, kMaxSamplesPerSide);
  // Sample j of cell x sits at the centre of the j-th of samplesAcross_ equal parts of the cell's span.
  const int64_t parts = int64_t{2} * samplesAcross_ * shape.columns;
  columns_.resize(static_cast<size_t>(shape.columns) * static_cast<size_t>(samplesAcross_));
  for (size_t i = 0; i < columns_.size(); ++i) {
    columns_[i] = static_cast<int32_t>((2 * static_cast<int64_t>(i) + 1) * width / parts);
  }
  sums_.assign(3 * static_cast<size_t>(shape.columns), 0);
  halves_ = Picture(shape.columns, halves);
  nextSample_ = 0;
  nextRow_ = 0;
}

int32_t TerminalCells::SampleRow(int64_t sample) const {
  return static_cast<int32_t>((2 * sample + 1) * sourceHeight_ / (int64_t{2} * samplesPerHalf_ * halves_.height()));
}

void TerminalCells::Row(const uint8_t* pixels) {
  const auto& linear = LinearOfSrgb();
  const int64_t samples = int64_t{samplesPerHalf_} * halves_.height();
  // Sample rows never go back, and a picture shorter than the halves lies under several of them.
  while (nextSample_ < samples && SampleRow(nextSample_) == nextRow_) {
    uint32_t* sum = sums_.data();
    for (size_t i = 0; i < columns_.size(); i += static_cast<size_t>(samplesAcross_), sum += 3) {
      for (int32_t j = 0; j < samplesAcross_; ++j) {
        const uint8_t* pixel = pixels + 3 * static_cast<size_t>(columns_[i + static_cast<size_t>(j)]);
        sum[0] += linear[pixel[0]];
        sum[1] += linear[pixel[1]];
        sum[2] += linear[pixel[2]];
      }
    }
    if (++nextSample_ % samplesPerHalf_ == 0) FinishHalf(static_cast<int32_t>(nextSample_ / samplesPerHalf_ - 1));
  }
  ++nextRow_;
}

void TerminalCells::FinishHalf(int32_t half) {
  // Bit budget: 16 samples of at most 65,535 each stay below 2^20.
  const auto count = static_cast<uint32_t>(samplesPerHalf_ * samplesAcross_);
  uint8_t* out = halves_.row(half);
  for (uint32_t& sum : sums_) {
    *out++ = SrgbOfLinear((sum + count / 2) / count);
    sum = 0;
  }
}

void TerminalCells::Finish() {
  if (nextSample_ != int64_t{samplesPerHalf_} * halves_.height()) {
    throw std::logic_error("TerminalCells finished before the last half row of cells");
  }
}

}  // namespace quoddle
