// The cells of a picture shown in a terminal: how many fit the window, and the colour of each cell's upper and
// lower half, sampled from the picture's rows as a reader delivers them.
#pragma once

#include <cstdint>
#include <vector>

#include "picture/picture.h"
#include "picture/picture_rows.h"
#include "textpic/text_picture.h"

namespace quoddle {

// Where the picture is to fit.
struct TerminalFit {
  int32_t columns = kTextColumns;        // the most cells a line, 1 … kMaxTextColumns
  int32_t rows = 0;                      // the most lines, 1 … kMaxTextRows; 0 for no bound
  int64_t cellAspect = 2 * kSquareCell;  // a cell's height over its width, kMinCellAspect … kMaxCellAspect
  int32_t samplesDown = 2;  // picture pixels a cell can show one above the other: 2 with half blocks, else 1
};

struct TerminalShape {
  int32_t columns = 0;
  int32_t rows = 0;
};

// The cells of a width × height picture: as many columns as `fit` allows, and rows keeping the picture's
// proportions (height × columns ÷ (width × cell aspect), rounded, at least 1); when they pass fit.rows, those rows
// and the columns that keep the proportions. No more cells than the picture has pixels across, nor halves (or
// cells, with one sample down) than it has pixels down, unless the picture is a single row. Raises Error when the
// width or height is 0, and when the rows pass kMaxTextRows (a strip hundreds of times as tall as wide) or the cells
// kMaxTextCells, naming the limit: the text picture's limits. A fit outside its ranges is a programming error
// (std::invalid_argument).
TerminalShape TerminalCellCount(int32_t width, int32_t height, const TerminalFit& fit);

// Takes a picture a row at a time and keeps, for each cell, the mean colour of its upper half and of its lower
// half. Each half is the mean of up to 4 × 4 pixels spread evenly over it, averaged in linear light, so that a
// star field keeps its glow and a fine pattern its mean; only the rows under those samples are read. Each Start
// begins afresh.
class TerminalCells final : public PictureRows {
 public:
  explicit TerminalCells(const TerminalFit& fit) : fit_(fit) {}

  // Raises Error as TerminalCellCount does, before any row.
  void Start(int32_t width, int32_t height) override;
  void Row(const uint8_t* pixels) override;
  void Finish() override;

  // Once finished: columns × (2 × rows) colours, cell row y's upper half in row 2y and its lower half in row 2y + 1.
  Picture& halves() { return halves_; }

 private:
  // The source row of the `sample`-th row sample from the top.
  int32_t SampleRow(int64_t sample) const;
  void FinishHalf(int32_t half);

  TerminalFit fit_;
  int32_t sourceHeight_ = 0;
  int32_t samplesPerHalf_ = 1;    // row samples in each half
  std::vector<int32_t> columns_;  // the source columns each cell samples, samplesAcross_ a cell
  int32_t samplesAcross_ = 1;
  std::vector<uint32_t> sums_;  // the half being gathered: linear light, blue, green, red for each cell
  Picture halves_;
  int64_t nextSample_ = 0;  // the row sample that waits for its source row
  int32_t nextRow_ = 0;     // the source row Row takes next
};

}  // namespace quoddle
