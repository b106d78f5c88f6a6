// The text picture's row count, nearest-neighbour stretch and character lines.
#include "textpic/text_picture.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "picture/error.h"
#include "picture/gray_level.h"

namespace quoddle {

int32_t TextRowCount(int32_t width, int32_t height, int32_t columns) {
  if (width == 0) throw Error("there is no picture to turn into text: open a picture first");
  const int64_t rows = static_cast<int64_t>(height) * columns / width;
  if (rows > kMaxTextRows) {
    throw Error("the text picture of a " + std::to_string(width) + " x " + std::to_string(height) +
                " picture would have " + std::to_string(rows) + " rows: the text-row limit is " +
                std::to_string(kMaxTextRows) + " rows");
  }
  return static_cast<int32_t>(rows);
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
  const int32_t rows = TextRowCount(width, height, columns_);
  sourceHeight_ = height;
  sampled_ = CentreSamples(columns_, width);
  cells_ = Picture(columns_, rows);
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

TextPicture TextPictureOf(Picture cells, const GrayCharTable& table) {
  TextPicture text;
  text.lines = TextLinesOf(cells, table);
  text.cells = std::move(cells);
  return text;
}

TextPicture MakeTextPicture(const Picture& source, const GrayCharTable& table, int32_t columns) {
  const int32_t rows = TextRowCount(source.width(), source.height(), columns);
  Picture cells;
  cells.setWidth(columns);
  cells.setHeight(rows);
  StretchPicture(source, cells);
  return TextPictureOf(std::move(cells), table);
}

}  // namespace quoddle
