// Draws the contact sheet of a ring set into a picture.
#include "ring/ring_preview.h"

#include <algorithm>
#include <string>

namespace quoddle {

namespace {

constexpr int32_t kColumns = 11;                       // 33 renditions in three rows
// Each cell keeps this much room for both its squares, whatever its rendition's scale.
constexpr int32_t kSquare = 130;                       // the largest a scaled rendition gets (65 × 2)
constexpr int32_t kMargin = 8;
constexpr int32_t kLabelHeight = 13;                   // a digit drawn at twice its 5 pixels, and a gap of 3
constexpr int32_t kGlyphScale = 2;
constexpr int32_t kCellWidth = kSquare + 2 * kMargin;
// 13 + 260 + 24 = 297: the margins lie above the label, between the two squares and below the gray
// one.
constexpr int32_t kCellHeight = kLabelHeight + 2 * kSquare + 3 * kMargin;
constexpr uint8_t kBackground = 48;                    // dark gray, so that white and black renditions both show

// Digits 0 … 9 as 3 × 5 bitmaps, one row of three bits a byte, top row first.
constexpr uint8_t kDigits[10][5] = {{7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7},
                                    {5, 5, 7, 1, 1}, {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1},
                                    {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}};

// Nothing is clipped: the caller must keep the whole square inside the sheet.
void Fill(Picture& sheet, int32_t left, int32_t top, int32_t size, uint8_t blue, uint8_t green, uint8_t red) {
  for (int32_t y = top; y < top + size; ++y) {
    uint8_t* pixel = sheet.row(y) + 3 * static_cast<size_t>(left);
    for (int32_t x = 0; x < size; ++x, pixel += 3) {
      pixel[0] = blue;
      pixel[1] = green;
      pixel[2] = red;
    }
  }
}

// The number must not be negative, since a minus sign has no glyph in kDigits.
void DrawNumber(Picture& sheet, int32_t left, int32_t top, int32_t number) {
  const std::string digits = std::to_string(number);
  for (size_t d = 0; d < digits.size(); ++d) {
    const uint8_t* glyph = kDigits[digits[d] - '0'];
    for (int32_t y = 0; y < 5; ++y) {
      for (int32_t x = 0; x < 3; ++x) {
        // The leftmost column is the high bit: a row of 6 (binary 110) lights x = 0 and 1 and
        // leaves x = 2 as background.
        if ((glyph[y] >> (2 - x) & 1) == 0) continue;
        // A digit advances by 4 columns, 3 of glyph and 1 blank, so 8 sheet pixels at scale 2.
        const int32_t glyphLeft = left + static_cast<int32_t>(d) * 4 * kGlyphScale;
        Fill(sheet, glyphLeft + x * kGlyphScale, top + y * kGlyphScale, kGlyphScale, 255, 255, 255);
      }
    }
  }
}

// Walks the rendition's records row by row from its offset, one record per ring pixel, so the
// loops must keep y outside x.
void DrawRendition(Picture& sheet, const RingData& ring, int32_t rendition) {
  const SheetCell cell = SheetCellOf(rendition);
  const int32_t edge = RenditionEdge(rendition);
  DrawNumber(sheet, cell.left, cell.colourTop - kLabelHeight, edge);
  const uint8_t* record = ring.data() + RenditionOffset(rendition);
  for (int32_t y = 0; y < edge; ++y) {
    for (int32_t x = 0; x < edge; ++x, record += kRingRecordSize) {
      const int32_t left = cell.left + x * cell.scale;
      // Records start with red while Fill takes blue first, hence the reversed indices.
      Fill(sheet, left, cell.colourTop + y * cell.scale, cell.scale, record[2], record[1], record[0]);
      Fill(sheet, left, cell.grayTop + y * cell.scale, cell.scale, record[3], record[3], record[3]);
    }
  }
}

}  // namespace

// Cells fill left to right, then down. Rendition 13 is in column 2, row 1: left = 2 · 146 + 8 =
// 300, colourTop = 297 + 8 + 13 = 318, grayTop = 318 + 130 + 8 = 456.
SheetCell SheetCellOf(int32_t rendition) {
  const int32_t column = rendition % kColumns;
  const int32_t row = rendition / kColumns;
  const int32_t colourTop = row * kCellHeight + kMargin + kLabelHeight;
  return {column * kCellWidth + kMargin, colourTop, colourTop + kSquare + kMargin,
          std::max(1, kSquare / RenditionEdge(rendition))};
}

Picture DrawContactSheet(const RingData& ring) {
  // Rounds up, so a part-filled last row would still get its space: (33 + 10) / 11 = 3.
  constexpr int32_t kRows = (kRenditionCount + kColumns - 1) / kColumns;
  Picture sheet(kColumns * kCellWidth, kRows * kCellHeight);
  const size_t rowBytes = 3 * static_cast<size_t>(sheet.width());
  // Must come before the drawing, which paints only lit squares; one byte value serves because the
  // background's three channels are equal.
  for (int32_t y = 0; y < sheet.height(); ++y) std::fill(sheet.row(y), sheet.row(y) + rowBytes, kBackground);
  for (int32_t i = 0; i < kRenditionCount; ++i) DrawRendition(sheet, ring, i);
  return sheet;
}

}  // namespace quoddle
