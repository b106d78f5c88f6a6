// The text picture's row count, nearest-neighbour stretch and character lines.
#include "textpic/text_picture.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

#include "base/error.h"
#include "picture/gray_level.h"

namespace quoddle {

int32_t TextRowCount(int32_t width, int32_t height, const TextLayout& layout) {
  if (layout.columns < 1 || layout.columns > kMaxTextColumns || layout.cellAspect < kMinCellAspect ||
      layout.cellAspect > kMaxCellAspect) {
    throw std::invalid_argument("TextRowCount needs 1 to 1024 columns and a cell aspect from 0.1 to 10");
  }
  if (width == 0) throw Error("there is no picture to turn into text: open a picture first");
  // Bit budget: height < 2^31, columns ≤ 2^10 and 10^6 < 2^20 make the numerator < 2^61; width < 2^31 times an
  // aspect ≤ 10^7 < 2^24 keeps the divisor < 2^55. With square cells both sides carry the factor 10^6, so the
  // quotient is exactly height × columns ÷ width.
  // A picture over `columns` times as wide as tall (a 4000 x 40 banner) truncates to no row at all, and its text
  // picture would be an empty file: it has one row, as any picture with a row of pixels.
  const int64_t rows = std::max<int64_t>(
      height > 0 ? 1 : 0, static_cast<int64_t>(height) * layout.columns * kSquareCell / (width * layout.cellAspect));
  const std::string shape = "the text picture of a " + std::to_string(width) + " x " + std::to_string(height) +
                            " picture would have " + std::to_string(rows) + " rows";
  if (rows > kMaxTextRows) {
    throw Error(shape + ": the text-row limit is " + std::to_string(kMaxTextRows) + " rows");
  }
  if (rows * layout.columns > kMaxTextCells) {
    throw Error(shape + " of " + std::to_string(layout.columns) + " cells: the text-cell limit is " +
                std::to_string(kMaxTextCells) + " cells");
  }
  return static_cast<int32_t>(rows);
}

int32_t TextRowCount(int32_t width, int32_t height, int32_t columns) {
  return TextRowCount(width, height, TextLayout{columns, kSquareCell});
}

namespace {

// The source index under the centre of destination cell `cell` of `cells`, on a source of `length` pixels.
int32_t CentreSample(int32_t cell, int32_t cells, int32_t length) {
  return static_cast<int32_t>((2 * static_cast<int64_t>(cell) + 1) * length / (2 * static_cast<int64_t>(cells)));
}

// The source column under each of `cells` cell centres, on a source `length` pixels wide.
std::vector<int32_t> CentreSamples(int32_t cells, int32_t length) {
  std::vector<int32_t> samples(static_cast<size_t>(cells));
  for (int32_t x = 0; x < cells; ++x) samples[x] = CentreSample(x, cells, length);
  return samples;
}

// One row of cells from the source row under their centres.
void SampleRow(const uint8_t* from, const std::vector<int32_t>& columns, uint8_t* to) {
  for (size_t x = 0; x < columns.size(); ++x) {
    const uint8_t* pixel = from + 3 * static_cast<size_t>(columns[x]);
    uint8_t* cell = to + 3 * x;
    cell[0] = pixel[0];
    cell[1] = pixel[1];
    cell[2] = pixel[2];
  }
}

}  // namespace

void StretchPicture(const Picture& source, Picture& destination) {
  if (source.empty() || destination.empty()) return;
  const std::vector<int32_t> columns = CentreSamples(destination.width(), source.width());
  for (int32_t y = 0; y < destination.height(); ++y) {
    SampleRow(source.row(CentreSample(y, destination.height(), source.height())), columns, destination.row(y));
  }
}

void TextCells::Start(int32_t width, int32_t height) {
  const int32_t rows = TextRowCount(width, height, layout_);
  sourceHeight_ = height;
  sampled_ = CentreSamples(layout_.columns, width);
  cells_ = Picture(layout_.columns, rows);
  nextRow_ = 0;
  nextCell_ = 0;
}

void TextCells::Row(const uint8_t* pixels) {
  // Centre rows never go back, and a source shorter than the cells lies under several rows of them.
  while (nextCell_ < cells_.height() && CentreSample(nextCell_, cells_.height(), sourceHeight_) == nextRow_) {
    SampleRow(pixels, sampled_, cells_.row(nextCell_++));
  }
  ++nextRow_;
}

void TextCells::Finish() {
  if (nextCell_ != cells_.height()) throw std::logic_error("TextCells finished before the last row of cells");
}

std::vector<std::string> TextLinesOf(const Picture& cells, const GrayCharTable& table) {
  std::vector<std::string> lines;
  lines.reserve(static_cast<size_t>(cells.height()));
  for (int32_t y = 0; y < cells.height(); ++y) {
    const uint8_t* pixel = cells.row(y);
    std::string line;
    line.reserve(static_cast<size_t>(cells.width()));
    for (int32_t x = 0; x < cells.width(); ++x, pixel += 3) {
      line.push_back(CharForGray(table, GrayLevel(pixel[2], pixel[1], pixel[0])));
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

void CheckLinesMatchCells(const TextPicture& text, const char* user) {
  if (text.lines.size() != static_cast<size_t>(text.cells.height())) {
    throw std::invalid_argument(std::string(user) + " needs one line per row of cells");
  }
  for (const std::string& line : text.lines) {
    if (line.size() != static_cast<size_t>(text.cells.width())) {
      throw std::invalid_argument(std::string(user) + " needs one character per cell");
    }
  }
}

TextPicture TextPictureOf(Picture cells, const GrayCharTable& table) {
  TextPicture text;
  text.lines = TextLinesOf(cells, table);
  text.cells = std::move(cells);
  return text;
}

TextPicture MakeTextPicture(const Picture& source, const GrayCharTable& table, const TextLayout& layout) {
  const int32_t rows = TextRowCount(source.width(), source.height(), layout);
  Picture cells;
  cells.setWidth(layout.columns);
  cells.setHeight(rows);
  StretchPicture(source, cells);
  return TextPictureOf(std::move(cells), table);
}

TextPicture MakeTextPicture(const Picture& source, const GrayCharTable& table, int32_t columns) {
  return MakeTextPicture(source, table, TextLayout{columns, kSquareCell});
}

}  // namespace quoddle
