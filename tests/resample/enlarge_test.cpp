// Cubic enlargement: weight rows, source positions and the worked lines, along rows and columns.
#include "resample/enlarge.h"
#include "support/literal/enlarge_passes.h"

#include <gtest/gtest.h>

#include "support/pictures.h"

namespace quoddle {
namespace {

using test::Axis;
using Weights = std::array<int32_t, 4>;

TEST(Enlarge, WeightRowsForKnownFractions) {
  EXPECT_EQ(CubicWeights(0.0L), (Weights{0, 65536, 0, 0}));
  EXPECT_EQ(CubicWeights(0.25L), (Weights{-3583, 53760, 17920, -2559}));
  EXPECT_EQ(CubicWeights(0.5L), (Weights{-4095, 36864, 36864, -4095}));
  EXPECT_EQ(CubicWeights(0.75L), (Weights{-2559, 17920, 53760, -3583}));
}

TEST(Enlarge, CoefficientTableForFiveToEight) {
  const Weights expected[] = {{0, 65536, 0, 0},          {-3820, 31526, 42035, -4202}, {-2483, 59613, 9935, -1528},
                              {-2865, 20635, 51588, -3820}, {-3820, 51588, 20635, -2865}, {-1528, 9935, 59613, -2483},
                              {-4202, 42035, 31526, -3820}, {0, 65536, 0, 0}};
  const T2DIntArray table = CoefficientTable(5, 8);
  ASSERT_EQ(table.length(), 8);
  for (int32_t j = 0; j < 8; ++j) {
    ASSERT_EQ(table[j].length(), 4);
    EXPECT_EQ((Weights{table[j][0], table[j][1], table[j][2], table[j][3]}), expected[j]) << "row " << j;
  }
  EXPECT_THROW(table[8], DynArrayOutOfRange);
  EXPECT_THROW(table[0][-1], DynArrayOutOfRange);
  EXPECT_THROW(T2DIntArray()[0], DynArrayNullData);
}

TEST(Enlarge, SourcePositionsAndZones) {
  // 4 to 7: positions 0, 0.5, 1, 1.5, 2, 2.5, 3.
  const Zone zones[] = {Zone::kLinear, Zone::kLinear, Zone::kCubic, Zone::kCubic,
                        Zone::kLinear, Zone::kLinear, Zone::kCopy};
  for (int32_t j = 0; j < 7; ++j) {
    const SourcePosition at = SourcePositionOf(4, 7, j);
    EXPECT_EQ(at.whole, j / 2);
    EXPECT_EQ(at.fraction, (j % 2) * 0.5L);
    EXPECT_EQ(ZoneOf(at.whole, 4), zones[j]) << j;
  }
  EXPECT_EQ(ZoneOf(0, 1), Zone::kCopy);  // a one-pixel source is copied
}

struct LineCase {
  const char* name;
  std::vector<int> source;
  std::vector<int> expected;
};

const LineCase kEnlargements[] = {
    {"four to seven", {10, 50, 200, 90}, {10, 30, 50, 134, 200, 145, 90}},
    {"symmetric source stays symmetric", {0, 100, 200, 100, 0}, {0, 57, 119, 183, 183, 119, 57, 0}},
    {"overshoot clamped high", {0, 255, 255, 0}, {0, 128, 255, 255, 255, 128, 0}},
    {"overshoot clamped low", {255, 0, 0, 255}, {255, 128, 0, 0, 0, 128, 255}},
    {"two pixels: linear and copy", {7, 200}, {7, 55, 104, 152, 200}},
    {"three pixels: no cubic zone", {7, 200, 30}, {7, 104, 200, 115, 30}},
    {"one pixel is copied", {42}, {42, 42, 42, 42}},
    {"flat white stays white though sums clamp", {255, 255, 255, 255, 255}, std::vector<int>(13, 255)},
    {"flat gray stays gray", {99, 99, 99, 99, 99, 99}, std::vector<int>(17, 99)},
};

Picture Enlarged(const Picture& source, Axis axis, int32_t length) {
  Picture destination(axis == Axis::kRow ? length : source.width(), axis == Axis::kRow ? source.height() : length);
  if (axis == Axis::kRow) {
    EnlargeWidth(source, destination, {});
  } else {
    EnlargeHeight(source, destination, {});
  }
  return destination;
}

TEST(Enlarge, WorkedLinesAlongBothAxesInEveryChannel) {
  for (const LineCase& line : kEnlargements) {
    for (Axis axis : {Axis::kRow, Axis::kColumn}) {
      for (int channel = 0; channel < 3; ++channel) {
        const Picture source = test::LinePicture(line.source, axis, channel);
        const Picture result = Enlarged(source, axis, static_cast<int32_t>(line.expected.size()));
        EXPECT_EQ(test::LineValues(result, axis, channel), line.expected)
            << line.name << (axis == Axis::kRow ? " (row" : " (column") << ", channel " << channel << ")";
      }
    }
  }
}

TEST(Enlarge, RowAndColumnAgreeAndEndsAreKept) {
  std::mt19937 random(11);
  for (int trial = 0; trial < 200; ++trial) {
    const int n = 1 + static_cast<int>(random() % 40);
    const int nPrime = n + 1 + static_cast<int>(random() % 200);
    std::vector<int> values(static_cast<size_t>(n));
    for (int& v : values) v = static_cast<int>(random() % 256);
    const std::vector<int> asRow = test::LineValues(Enlarged(test::LinePicture(values, Axis::kRow, 0), Axis::kRow, nPrime), Axis::kRow, 0);
    const std::vector<int> asColumn =
        test::LineValues(Enlarged(test::LinePicture(values, Axis::kColumn, 0), Axis::kColumn, nPrime), Axis::kColumn, 0);
    EXPECT_EQ(asRow, asColumn) << n << " to " << nPrime;
    EXPECT_EQ(asRow.front(), values.front());
    EXPECT_EQ(asRow.back(), values.back());
  }
}

}  // namespace
}  // namespace quoddle
