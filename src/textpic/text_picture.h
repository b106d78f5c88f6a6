// Turning a picture into a text picture: 80 cells a line, as many lines as keep its proportions, one character a
// cell chosen by the cell's gray level. The batch tool may choose another column count and another cell shape
// (TextLayout); the defaults are the window's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "picture/picture.h"
#include "picture/picture_rows.h"
#include "textpic/gray_chars.h"

namespace quoddle {

inline constexpr int32_t kTextColumns = 80;

// The most rows a text picture has: 2^14 = 16,384, for a picture up to 204.8 times as tall as it is wide (with 80
// columns). Long screenshots, web comics and scanned rolls stay far below that; past it lie strips a few pixels
// wide, whose text picture would run to millions of rows. At the limit the text file and the HTML page, where
// every cell may open a colour run of its own, are still made at once (bench/shapes.sh; bench/README.md).
inline constexpr int32_t kMaxTextRows = int32_t{1} << 14;

// The widest text picture: 1,024 columns, far past any terminal and any page a browser draws at ease.
inline constexpr int32_t kMaxTextColumns = 1024;

// The most cells a text picture has: 256 columns at the row limit (4,194,304). Up to 256 columns only the row
// limit binds; wider text pictures are held to this, so that no choice of columns makes the text file or the HTML
// page larger than 256 columns at the row limit would.
inline constexpr int64_t kMaxTextCells = int64_t{256} * kMaxTextRows;

// A cell's height over its width in millionths, exact for every decimal with up to six places: 1,000,000 is the
// window's square cell, about 2,000,000 a terminal's.
inline constexpr int64_t kSquareCell = 1'000'000;
inline constexpr int64_t kMinCellAspect = 100'000;     // 0.1
inline constexpr int64_t kMaxCellAspect = 10'000'000;  // 10

// How a picture is cut into cells. The defaults give the window's text picture.
struct TextLayout {
  int32_t columns = kTextColumns;  // 1 … kMaxTextColumns
  int64_t cellAspect = kSquareCell;  // kMinCellAspect … kMaxCellAspect
};

// height × columns ÷ (width × cell aspect), truncated, in integer arithmetic: with square cells exactly
// height × columns ÷ width, the window's count; but at least 1 for a picture with a row of pixels, where the
// quotient truncates to 0 (a picture over `columns` times as wide as tall). Raises Error when the width is 0 (no
// picture open), and when the count passes kMaxTextRows or the cells kMaxTextCells (the message names the limit);
// all before any other work. A layout outside its ranges is a programming error (std::invalid_argument).
int32_t TextRowCount(int32_t width, int32_t height, const TextLayout& layout);
int32_t TextRowCount(int32_t width, int32_t height, int32_t columns = kTextColumns);

// Draws the whole of `source` over the whole of `destination` (already sized), taking whole source pixels: cell x
// takes column ⌊(2x + 1) · W / (2 · columns)⌋, the pixel under the cell's centre, and rows likewise. A destination
// as large as the source takes it pixel for pixel.
void StretchPicture(const Picture& source, Picture& destination);

// One line per row of `cells`, one character per pixel.
std::vector<std::string> TextLinesOf(const Picture& cells, const GrayCharTable& table);

// A text picture: its cells, one pixel each holding the colour under the cell's centre, and its lines, one
// character a cell.
struct TextPicture {
  Picture cells;                   // columns × rows
  std::vector<std::string> lines;  // rows lines of columns characters
};

// The text picture made of `cells`: the cells, and their lines.
TextPicture TextPictureOf(Picture cells, const GrayCharTable& table);

// StretchPicture for a picture that comes a row at a time (ReadPictureRows, say): Start counts the text rows and
// sizes the cells, and of the rows that follow only those under a row of cell centres are read. Each Start begins
// afresh, so a picture abandoned part-way leaves nothing behind.
class TextCells final : public PictureRows {
 public:
  explicit TextCells(const TextLayout& layout = {}) : layout_(layout) {}

  // Raises Error as TextRowCount does, before any row.
  void Start(int32_t width, int32_t height) override;
  void Row(const uint8_t* pixels) override;
  void Finish() override;

  // The cells, columns × rows, once finished.
  Picture& cells() { return cells_; }

 private:
  TextLayout layout_;
  int32_t sourceHeight_ = 0;
  std::vector<int32_t> sampled_;  // the source column under each cell's centre
  Picture cells_;
  int32_t nextRow_ = 0;   // the source row Row takes next
  int32_t nextCell_ = 0;  // the row of cells that waits for its source row
};

// Raises std::invalid_argument, naming `user`, unless `text` has one line per row of cells and one character per
// cell: the writers that colour the characters walk both together.
void CheckLinesMatchCells(const TextPicture& text, const char* user);

// The one conversion every text picture goes through (the window's, the batch tool's, the text file's and the
// HTML page's): counts the rows (TextRowCount, which refuses before any other work), stretches `source` over
// columns × rows cells and reads the lines off them.
TextPicture MakeTextPicture(const Picture& source, const GrayCharTable& table, const TextLayout& layout);
TextPicture MakeTextPicture(const Picture& source, const GrayCharTable& table, int32_t columns = kTextColumns);

}  // namespace quoddle
