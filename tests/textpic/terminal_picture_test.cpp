// The terminal picture: its cell count, its colours and the light a terminal shows for it, drawn through the small
// terminal model, for synthetic pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/error.h"
#include "support/terminal_model.h"
#include "textpic/glyph_coverage.h"
#include "textpic/terminal_cells.h"
#include "textpic/terminal_colour.h"
#include "textpic/terminal_text.h"

namespace quoddle {
namespace {

// The 256-colour palette has six levels a channel: smooth gradients of one hue step through few of them.
struct Style {
  const char* name;
  TerminalStyle style;
  double least;  // the correlation the picture's light must reach at least
};

// The tests below pick styles by position: 0 is half blocks in 24-bit colour, 4 is plain text on a
// dark terminal and 5 plain text on a light one. Keep these places when adding a style. The last
// entry asks for blocks without colours, which must still come out as characters of the ramp.
const Style kStyles[] = {
    {"block, 24-bit", {TerminalSymbols::kBlock, TerminalColours::kTrueColour, TerminalBackground::kDark}, 0.99},
    {"block, 256", {TerminalSymbols::kBlock, TerminalColours::kPalette256, TerminalBackground::kDark}, 0.97},
    {"ascii, 24-bit", {TerminalSymbols::kAscii, TerminalColours::kTrueColour, TerminalBackground::kDark}, 0.99},
    {"ascii, 256", {TerminalSymbols::kAscii, TerminalColours::kPalette256, TerminalBackground::kDark}, 0.97},
    {"plain, dark", {TerminalSymbols::kAscii, TerminalColours::kNone, TerminalBackground::kDark}, 0.85},
    {"plain, light", {TerminalSymbols::kBlock, TerminalColours::kNone, TerminalBackground::kLight}, 0.85},
};

// A cell takes two samples, one above the other, only when half blocks can be coloured; otherwise
// one sample stands for the whole cell. Cells are twice as tall as wide, and rows = 0 sets no
// limit on the height.
TerminalFit FitFor(const TerminalStyle& style, int32_t columns, int32_t rows = 0) {
  const bool halves = style.symbols == TerminalSymbols::kBlock && style.colours != TerminalColours::kNone;
  return TerminalFit{columns, rows, 2 * kSquareCell, halves ? 2 : 1};
}

// Runs the whole path from pixels to terminal text. The picture must be sent before halves() is
// read, and the fit should come from FitFor with the same style, so that the samples per cell suit
// the symbols written.
std::string Show(const Picture& picture, const TerminalStyle& style, const TerminalFit& fit) {
  TerminalCells cells(fit);
  SendPicture(picture, cells);
  return MakeTerminalText(cells.halves(), style);
}

// Builds a picture from a function of x and y that returns red, green and blue in that order,
// while the pixel's bytes are stored blue first. The values must lie in 0 to 255, as the casts
// would wrap others.
template <typename Colour>
Picture Painted(int32_t width, int32_t height, Colour&& colour) {
  Picture picture(width, height);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const auto [red, green, blue] = colour(x, y);
      uint8_t* pixel = picture.row(y) + 3 * x;
      pixel[0] = static_cast<uint8_t>(blue), pixel[1] = static_cast<uint8_t>(green),
      pixel[2] = static_cast<uint8_t>(red);
    }
  }
  return picture;
}

struct Synthetic {
  const char* name;
  Picture picture;
  // The width in cells to draw at, at most the picture's width in pixels, since small pictures are
  // not enlarged.
  int32_t columns;
};

std::vector<Synthetic> SyntheticPictures() {
  std::vector<Synthetic> pictures;
  pictures.push_back({"gray across", Painted(256, 64, [](int32_t x, int32_t) { return std::array{x, x, x}; }), 64});
  pictures.push_back({"gray down", Painted(64, 256, [](int32_t, int32_t y) { return std::array{y, y, y}; }), 32});
  pictures.push_back(
      {"colours across, dark down",
       Painted(300, 200,
               [](int32_t x, int32_t y) {
                 // The fade falls from 255 in the top row to 56 in the last one, y = 199, so no
                 // band reaches black.
                 const int32_t fade = 255 - y;
                 // Three bands of 100 pixels: red, green, blue. At 60 columns a cell is 5 pixels
                 // wide, so the bands meet exactly at cell edges.
                 return std::array{x < 100 ? fade : 0, x >= 100 && x < 200 ? fade : 0, x >= 200 ? fade : 0};
               }),
       60});
  // Squares of exactly one cell (8 x 16 pixels at 2:1), so each cell is black or white whole.
  pictures.push_back({"checkerboard at the cell size",
                      Painted(160, 160,
                              [](int32_t x, int32_t y) {
                                // Neighbouring squares differ: x = 8, y = 0 gives 1 and so 255,
                                // while x = 8, y = 16 gives 2 and so 0.
                                const int32_t v = (x / 8 + y / 16) % 2 * 255;
                                return std::array{v, v, v};
                              }),
                      20});
  pictures.push_back({"one pixel high",
                      Painted(200, 1,
                              [](int32_t x, int32_t) {
                                // Scaled so that the last pixel, x = 199, reaches exactly 255.
                                const int32_t v = x * 255 / 199;
                                return std::array{v, 255 - v, v / 2};
                              }),
                      80});
  return pictures;
}

TEST(TerminalPicture, TheLightOfEachCellFollowsThePicturesForSyntheticPictures) {
  for (const Synthetic& synthetic : SyntheticPictures()) {
    for (const Style& style : kStyles) {
      const std::string text = Show(synthetic.picture, style.style, FitFor(style.style, synthetic.columns));
      const test::TerminalDrawing drawing =
          test::DrawOnTerminal(text, style.style.background == TerminalBackground::kLight);
      // A fault stops the drawing partway, so the cells would no longer match the boxes; the
      // assertion ends the test before they are compared.
      ASSERT_EQ(drawing.fault, "") << synthetic.name << ", " << style.name;
      // The boxes take the drawing's own columns and rows, so both series have one value per cell.
      // Correlation ignores scale and offset: it judges the pattern of light, while the tests of
      // stripes and of a single pixel check actual levels.
      const std::vector<double> boxes = test::BoxedLight(synthetic.picture, drawing.columns, drawing.rows);
      EXPECT_GE(test::Correlation(drawing.Cells(), boxes), style.least) << synthetic.name << ", " << style.name;
    }
  }
}

TEST(TerminalPicture, HalfBlocksShowTwoPixelsACell) {
  // Four rows of black, white, black, white: two cells, each white below and black above.
  const Picture stripes = Painted(1, 4, [](int32_t, int32_t y) {
    return std::array{y % 2 * 255, y % 2 * 255, y % 2 * 255};
  });
  const Style& block = kStyles[0];
  const test::TerminalDrawing drawing = test::DrawOnTerminal(Show(stripes, block.style, FitFor(block.style, 80)));
  ASSERT_EQ(drawing.fault, "");
  ASSERT_EQ(drawing.rows, 2);
  // The drawing is one column wide, as one pixel is not enlarged to 80 columns, so i is also the
  // row.
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_DOUBLE_EQ(drawing.upper[i], 0.0);
    EXPECT_DOUBLE_EQ(drawing.lower[i], 1.0);
  }
}

TEST(TerminalPicture, APictureOfOnePixelIsOneCellOfItsColour) {
  const Picture pixel = Painted(1, 1, [](int32_t, int32_t) { return std::array{200, 120, 40}; });
  for (const Style& style : kStyles) {
    const std::string text = Show(pixel, style.style, FitFor(style.style, 80, 24));
    const test::TerminalDrawing drawing =
        test::DrawOnTerminal(text, style.style.background == TerminalBackground::kLight);
    ASSERT_EQ(drawing.fault, "") << style.name;
    ASSERT_EQ(drawing.columns, 1) << style.name;
    ASSERT_EQ(drawing.rows, 1) << style.name;
    const double light = test::LightOf(200, 120, 40);
    // 24-bit colour can give the pixel's light, about 0.26, almost exactly. The palette has only
    // its nearest entry to offer and gets a wider margin. Plain text is checked for its single
    // cell alone, not for its light.
    const double tolerance = style.style.colours == TerminalColours::kTrueColour ? 0.01 : 0.06;
    if (style.style.colours != TerminalColours::kNone) {
      EXPECT_NEAR(drawing.Cell(0), light, tolerance) << style.name;
    }
  }
}

TEST(TerminalPicture, ColoursAreWrittenOnlyWhereTheyChangeAndEachLineEndsWithAReset) {
  const Picture flat = Painted(100, 100, [](int32_t, int32_t) { return std::array{10, 100, 200}; });
  const std::string text = Show(flat, kStyles[0].style, FitFor(kStyles[0].style, 50));
  const test::TerminalDrawing drawing = test::DrawOnTerminal(text);
  ASSERT_EQ(drawing.fault, "");
  // 100 pixels at 50 columns are cells of 2 x 4 pixels, hence 25 rows and 50 sequences.
  EXPECT_EQ(drawing.sequences, 2 * drawing.rows);  // one colour, one reset a line
  // Both halves of each cell are equal, so a space on the background colour is enough and no
  // foreground is set. The sequence takes 18 characters and the three spaces after it make 21.
  EXPECT_EQ(text.substr(0, 21), "\x1b[48;2;10;100;200m   ");
  // The reset comes before the line end; the terminal model reports a fault if a colour is still
  // set there.
  EXPECT_EQ(text.substr(text.size() - 5), "\x1b[0m\n");

  const std::string plain = Show(flat, kStyles[4].style, FitFor(kStyles[4].style, 50));
  EXPECT_EQ(plain.find('\x1b'), std::string::npos);
}

TEST(TerminalPicture, PlainTextRunsTheRampTheTerminalsWay) {
  const Picture black = Painted(4, 4, [](int32_t, int32_t) { return std::array{0, 0, 0}; });
  const Picture white = Painted(4, 4, [](int32_t, int32_t) { return std::array{255, 255, 255}; });
  const TerminalStyle dark = kStyles[4].style, light = kStyles[5].style;
  // Four pixels across and four down make 4 x 2 cells. On a dark terminal the ink is light, so
  // white needs the densest character and black the blank; on a light terminal the two change
  // places.
  EXPECT_EQ(Show(black, dark, FitFor(dark, 4)), "    \n    \n");
  EXPECT_EQ(Show(white, dark, FitFor(dark, 4)), "@@@@\n@@@@\n");
  EXPECT_EQ(Show(black, light, FitFor(light, 4)), "@@@@\n@@@@\n");
  EXPECT_EQ(Show(white, light, FitFor(light, 4)), "    \n    \n");
}

struct CountCase {
  const char* name;
  int32_t width, height;
  TerminalFit fit;
  int32_t columns, rows;
};

TEST(TerminalPicture, CellCountFitsTheWindowAndNeverEnlarges) {
  // Worked cases: 640 x 427 at 100 columns needs 100 * 427 / 640 / 2 = 33.4 rows, so 33. For 4000
  // x 3000, 80 columns would need 30 rows, over the 23 allowed; 62 columns need 23.25, which
  // rounds to 23, while 63 would round to 24. Square cells of half blocks use two pixels down, so
  // 10 x 10 pixels make only 5 x 5 cells. Neither count drops below one, so a one-pixel-wide
  // column cannot narrow and may outgrow the window's height.
  const CountCase cases[] = {
      {"a photo at 100 columns", 640, 427, {100, 0, 2 * kSquareCell, 2}, 100, 33},
      {"a 12 MP photo in 80 x 24", 4000, 3000, {80, 23, 2 * kSquareCell, 2}, 62, 23},
      {"a wide panorama, fitted by width", 4000, 500, {80, 23, 2 * kSquareCell, 2}, 80, 5},
      {"taller cells", 640, 427, {100, 0, 2'500'000, 2}, 100, 27},
      {"small: a cell a pixel across, two down", 10, 10, {80, 24, 2 * kSquareCell, 2}, 10, 5},
      {"small, square cells of half blocks", 10, 10, {80, 24, kSquareCell, 2}, 5, 5},
      {"small, square cells of one sample", 10, 10, {80, 24, kSquareCell, 1}, 10, 10},
      {"one pixel high", 200, 1, {80, 24, 2 * kSquareCell, 2}, 80, 1},
      {"one pixel", 1, 1, {80, 24, 2 * kSquareCell, 2}, 1, 1},
      {"a column taller than the window", 1, 1000, {80, 24, 2 * kSquareCell, 2}, 1, 500},
  };
  for (const CountCase& c : cases) {
    const TerminalShape shape = TerminalCellCount(c.width, c.height, c.fit);
    EXPECT_EQ(shape.columns, c.columns) << c.name;
    EXPECT_EQ(shape.rows, c.rows) << c.name;
  }
}

TEST(TerminalPicture, CellCountRefusesPastTheTextLimitsAndEmptyPictures) {
  try {
    // With no row limit in the fit, 100,000 pixels at two a cell need 50,000 rows, far past the
    // text limit.
    TerminalCellCount(1, 100'000, TerminalFit{80, 0, 2 * kSquareCell, 2});
    FAIL() << "a strip 100,000 pixels tall was taken";
  } catch (const Error& error) {
    EXPECT_NE(std::string(error.what()).find("the text-row limit is 16384 rows"), std::string::npos) << error.what();
  }
  EXPECT_THROW(TerminalCellCount(0, 10, TerminalFit{}), Error);
  // A window without columns is the caller's mistake and throws another type than a picture that
  // cannot be shown.
  EXPECT_THROW(TerminalCellCount(10, 10, TerminalFit{0, 0, 2 * kSquareCell, 2}), std::invalid_argument);
}

TEST(TerminalColour, TheLinearTablesAreInversesAndThePaletteIsSearchedPerceptually) {
  // Each of the 256 byte values must survive the round trip, so no two of them may share a linear
  // value, even among the darkest.
  for (int32_t v = 0; v < 256; ++v) EXPECT_EQ(SrgbOfLinear(LinearOfSrgb()[static_cast<size_t>(v)]), v);
  EXPECT_EQ(SrgbOfLinear(kLinearWhite), 255);
  // Starts at 16 because the terminal's theme decides the first sixteen colours; the terminal
  // model counts their use as a fault.
  for (int32_t index = 16; index < 256; ++index) {
    const auto [red, green, blue] = PaletteColour(index);
    // Colours are compared instead of indices, so an entry with the same colour as another would
    // pass whichever of the two is found.
    EXPECT_EQ(PaletteColour(NearestPaletteIndex(red, green, blue)), PaletteColour(index)) << index;
  }
  // Dark colours keep their hue and light: taking each channel's top bits would make these black (16).
  EXPECT_EQ(NearestPaletteIndex(0, 0, 70), 17);     // (0, 0, 95)
  EXPECT_EQ(NearestPaletteIndex(40, 40, 40), 235);  // the gray ramp's (38, 38, 38), not the cube's black
}

TEST(GlyphCoverage, TheRampRunsFromTheBlankToTheDensestGlyph) {
  // Values outside the ramp are clamped: below zero to the blank, and a fully covered cell, 1000
  // thousandths, to the densest character.
  EXPECT_EQ(GlyphForCoverage(-5).glyph, ' ');
  EXPECT_EQ(GlyphForCoverage(0).glyph, ' ');
  EXPECT_EQ(GlyphForCoverage(kRampCoverage).glyph, '@');
  EXPECT_EQ(GlyphForCoverage(1000).glyph, '@');
  int32_t last = 0;
  for (int32_t c = 0; c <= kRampCoverage; ++c) {
    const RampGlyph glyph = GlyphForCoverage(c);
    EXPECT_GE(glyph.coverage, last);
    // The chosen glyph may miss the wanted coverage by 13 thousandths at most. Neighbouring glyphs
    // can therefore lie no more than 27 apart: with 28 between them, the value in the middle would
    // be 14 from both.
    EXPECT_LE(std::abs(glyph.coverage - c), 13) << c;  // no gap wider than the first, from the blank to .
    last = glyph.coverage;
  }
}

}  // namespace
}  // namespace quoddle
