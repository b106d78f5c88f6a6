// The batch tool's text picture options: columns and cell shape, the inverted table, LF line ends, ANSI colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "base/error.h"
#include "picture/gray_level.h"
#include "support/pictures.h"
#include "textpic/ansi_text.h"
#include "textpic/gray_chars.h"
#include "textpic/text_file.h"
#include "textpic/text_picture.h"

namespace quoddle {
namespace {

// Checks text picture making against small worked cases. TextRowCount turns picture size, column
// count and cell aspect into a row count, and MakeTextPicture uses such a layout to produce cells
// and their lines of characters. Those lines then go to JoinLines as plain text, or with the cells
// to MakeAnsiText as coloured text. The expected values are literals or are recomputed in the test
// by a simpler formula, and random pictures are compared only through such recomputation or
// between two routes to the same result.
TEST(TextLayout, RowsKeepTheProportionsOfCellsOfTheChosenShape) {
  // Rows are height × columns ÷ (width × aspect), truncated but at least 1. For 451 × 300 at 80
  // columns and aspect 2, 24000 ÷ 902 is 26.6, so 26; for 200 × 2 the quotient is 0.4, so 1.
  const struct {
    int32_t width, height, columns;
    int64_t aspect;  // millionths
    int32_t rows;
  } cases[] = {
      {160, 100, 80, kSquareCell, 50},  {160, 100, 80, 2'000'000, 25},   {451, 300, 80, 2'000'000, 26},
      {451, 300, 100, 2'000'000, 33},   {640, 427, 80, 1'900'000, 28},   {7, 3, 80, 500'000, 68},
      {80, 80, 1, kSquareCell, 1},      {3, 1, 1, 100'000, 3},           {200, 2, 80, 2'000'000, 1},
      {1000, 999, 1000, 999'000, 1000},  // 999 × 1000 ÷ (1000 × 0.999): exact, not one short
      {1024, 4096, 1024, kSquareCell, 4096},  // exactly the cell limit
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TextRowCount(c.width, c.height, TextLayout{c.columns, c.aspect}), c.rows)
        << c.width << "x" << c.height << ", " << c.columns << " columns, aspect " << c.aspect;
  }
}

TEST(TextLayout, SquareCellsGiveTheWindowsRowCountExactly) {
  for (int32_t width = 1; width <= 64; ++width) {
    for (int32_t height = 1; height <= 64; ++height) {
      // At least one row (a picture over 80 times as wide as tall has none by the quotient).
      ASSERT_EQ(TextRowCount(width, height, TextLayout{}), std::max(1, height * 80 / width)) << width << "x" << height;
      // 37 columns divide few of these widths evenly, so truncation is exercised with a count
      // other than the default 80.
      ASSERT_EQ(TextRowCount(width, height, TextLayout{37, kSquareCell}), std::max(1, height * 37 / width));
    }
  }
  // The overload without a layout must agree with the default layout in both characters and cell
  // pixels.
  const Picture source = test::RandomPicture(123, 77, 5);
  const TextPicture byLayout = MakeTextPicture(source, MakeGrayChars(), TextLayout{});
  const TextPicture byColumns = MakeTextPicture(source, MakeGrayChars());
  EXPECT_EQ(byLayout.lines, byColumns.lines);
  EXPECT_TRUE(test::SamePixels(byLayout.cells, byColumns.cells));
}

TEST(TextLayout, TheRowAndCellLimitsHoldForEveryLayout) {
  const struct {
    int32_t width, height, columns;
    int64_t aspect;
    std::string message;
  } cases[] = {
      {1, 205, 80, kSquareCell, "would have 16400 rows: the text-row limit is 16384 rows"},
      {1024, 4097, 1024, kSquareCell, "would have 4097 rows of 1024 cells: the text-cell limit is 4194304 cells"},
      {1, 1 << 27, 1024, 100'000, "would have 1374389534720 rows: the text-row limit"},
  };
  // A wide picture keeps the count low even with very flat cells: 1 × 1024 ÷ (10 × 0.1) is 1024
  // rows.
  EXPECT_EQ(TextRowCount(10, 1, TextLayout{1024, 100'000}), 1024);  // 1,048,576 cells are fine
  for (const auto& c : cases) {
    const TextLayout layout{c.columns, c.aspect};
    try {
      TextRowCount(c.width, c.height, layout);
      ADD_FAILURE() << c.width << "x" << c.height << " was not refused";
    } catch (const Error& refused) {
      // Matching the message shows which limit refused the picture: 4097 rows pass the row limit,
      // so only the cell limit can stop that case.
      EXPECT_NE(std::string(refused.what()).find(c.message), std::string::npos) << refused.what();
    }
  }
  // Each layout lies one step outside a bound, columns being 1 to 1024. A bad layout throws
  // std::invalid_argument, whereas an oversized result throws Error.
  for (const TextLayout wrong : {TextLayout{0, kSquareCell}, TextLayout{1025, kSquareCell},
                                 TextLayout{80, kMinCellAspect - 1}, TextLayout{80, kMaxCellAspect + 1}}) {
    EXPECT_THROW(TextRowCount(100, 100, wrong), std::invalid_argument);
  }
}

TEST(TextLayout, ATallerCellTakesFewerRowsOfTheSamePixels) {
  const Picture source = test::RandomPicture(160, 100, 9);
  const TextPicture terminal = MakeTextPicture(source, MakeGrayChars(), TextLayout{80, 2'000'000});
  ASSERT_EQ(terminal.lines.size(), 25u);
  // Row y takes source row ⌊(2y + 1) · 100 ÷ 50⌋ and column x source column 2x + 1.
  for (int32_t y = 0; y < 25; ++y) {
    for (int32_t x = 0; x < 80; ++x) {
      // Each cell covers 2 × 4 source pixels. Row 0 reads source row 2 and row 24 reads row 98.
      // Pixels are stored blue, green, red, hence the reversed indices passed to GrayLevel.
      const uint8_t* pixel = source.row((2 * y + 1) * 100 / 50) + 3 * (2 * x + 1);
      ASSERT_EQ(terminal.lines[y][x], CharForGray(MakeGrayChars(), GrayLevel(pixel[2], pixel[1], pixel[0])));
    }
  }
}

TEST(GrayChars, TheInvertedTableGivesEachGrayTheCharacterOfItsMirror) {
  const GrayCharTable table = MakeGrayChars();
  const GrayCharTable inverted = InvertGrayChars(table);
  // Grays run from 0 to 254, so the mirror is 254 - gray and 127 maps to itself.
  for (int32_t gray = 0; gray <= 254; ++gray) {
    EXPECT_EQ(CharForGray(inverted, gray), CharForGray(table, 254 - gray)) << gray;
  }
  EXPECT_EQ(CharForGray(inverted, GrayLevel(255, 255, 255)), '@');  // white: the densest glyph
  EXPECT_EQ(CharForGray(inverted, 0), ' ');
  EXPECT_EQ(inverted[0], table[0]);  // never used
  // Inverting twice must restore the whole table, including the unused entry 0.
  EXPECT_EQ(InvertGrayChars(inverted), table);
}

TEST(TextFileBytes, LinesEndInCrLfOrLf) {
  EXPECT_EQ(JoinLines({"ab", "cd"}), "ab\r\ncd\r\n");
  EXPECT_EQ(JoinLines({"ab", "cd"}, LineEnd::kLf), "ab\ncd\n");
  // Every line carries its own ending, the last included, so no lines means no bytes at all.
  EXPECT_EQ(JoinLines({}, LineEnd::kLf), "");
}

// A text picture of given lines over cells of given colours (red, green, blue), row by row.
TextPicture Coloured(const std::vector<std::string>& lines, const std::vector<std::vector<uint32_t>>& colours) {
  // The width comes from the first line, so there must be at least one line, and the others and
  // the colour rows must match its length.
  TextPicture text{Picture(static_cast<int32_t>(lines[0].size()), static_cast<int32_t>(lines.size())), lines};
  for (int32_t y = 0; y < text.cells.height(); ++y) {
    for (int32_t x = 0; x < text.cells.width(); ++x) {
      uint8_t* cell = text.cells.row(y) + 3 * x;
      const uint32_t rgb = colours[y][x];
      // Splits 0xRRGGBB into the stored order: 0x123456 becomes 0x56, 0x34, 0x12.
      cell[0] = rgb & 0xFF, cell[1] = rgb >> 8 & 0xFF, cell[2] = rgb >> 16 & 0xFF;
    }
  }
  return text;
}

TEST(AnsiText, OneSequencePerRunOfAColourAndAResetAtEachColouredLineEnd) {
  // Blanks show no colour, so they start no sequence: the 0x123456 blank stays inside the green
  // run, and the red blanks leading the second line come out bare. The all-blank third line needs
  // no reset either.
  const TextPicture text = Coloured({"@@#. ", "  #  ", "     "}, {{0xFF0000, 0xFF0000, 0x00FF00, 0x00FF00, 0x123456},
                                                                  {0xFF0000, 0xFF0000, 0x0A0B0C, 0x0A0B0C, 0xFFFFFF},
                                                                  {0, 0, 0, 0, 0}});
  EXPECT_EQ(MakeAnsiText(text, LineEnd::kLf),
            "\x1b[38;2;255;0;0m@@\x1b[38;2;0;255;0m#. \x1b[0m\n"
            "  \x1b[38;2;10;11;12m#  \x1b[0m\n"
            "     \n");
  const std::string crlf = MakeAnsiText(text, LineEnd::kCrLf);
  // Only the first line is compared; the reset comes before the carriage return.
  EXPECT_EQ(crlf.substr(0, crlf.find('\n') + 1), "\x1b[38;2;255;0;0m@@\x1b[38;2;0;255;0m#. \x1b[0m\r\n");
  TextPicture wrong = text;
  // Two lines over three rows of cells no longer match and must be refused.
  wrong.lines.pop_back();
  EXPECT_THROW(MakeAnsiText(wrong, LineEnd::kLf), std::invalid_argument);
}

TEST(AnsiText, WithoutTheEscapesItIsTheTextPicture) {
  const TextPicture text = MakeTextPicture(test::RandomPicture(97, 61, 21), MakeGrayChars(), TextLayout{50, 2'000'000});
  std::string plain = MakeAnsiText(text, LineEnd::kCrLf);
  // Each pass cuts from an escape through the next 'm', which ends the sequence because only
  // digits and semicolons precede it. An 'm' among the picture's characters is not at risk, since
  // the search starts at the escape.
  for (size_t at; (at = plain.find('\x1b')) != std::string::npos;) plain.erase(at, plain.find('m', at) - at + 1);
  // JoinLines defaults to CR LF, so the coloured text above has to be made with the same line end.
  EXPECT_EQ(plain, JoinLines(text.lines));
}

}  // namespace
}  // namespace quoddle
