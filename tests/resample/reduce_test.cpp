// Area-average reduction: boundary tables and the worked lines, along rows and columns, in every channel.
#include "support/literal/reduce.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "support/pictures.h"

namespace quoddle {
namespace {

using test::Axis;

// One line of pixel values and what it must reduce to; the new length is the size of `expected`,
// so it has no field of its own.
struct LineCase {
  const char* name;
  std::vector<int> source;
  std::vector<int> expected;
};

std::vector<int> Repeat(int count, int value) { return std::vector<int>(static_cast<size_t>(count), value); }

// Weights are in 1/65536 of a pixel and D is n · 65536 / n′ rounded down. Four to three has D =
// 87381 and R = 43691. For {197, 199, 237, 209} the first sum is 197 · 65536 + 199 · 21845 =
// 17257747, and adding R gives exactly 198 · D; an R one smaller would give 197. For {14, 71, 56,
// 86} the last weights total D + 1, and dividing by that total would give 78, not 79. 129 whites
// to one sum to 2,155,806,720, past a signed 32-bit integer, and 300 whites pass an unsigned one.
const LineCase kReductions[] = {
    {"five to two", {10, 20, 30, 40, 50}, {18, 42}},
    {"seven to three, weights total D + 1", {0, 10, 20, 30, 40, 50, 60}, {7, 30, 53}},
    {"seven whites to three", Repeat(7, 255), {255, 255, 255}},
    {"divides by D, not the weight total", {14, 71, 56, 86}, {28, 64, 79}},
    {"rounding term is D/2 rounded up", {197, 199, 237, 209}, {198, 218, 216}},
    {"five to four", {0, 64, 128, 192, 255}, {13, 90, 166, 242}},
    {"mean of 0 and 1 rounds up", {0, 1}, {1}},
    {"mean of 1 and 2 rounds up", {1, 2}, {2}},
    {"mean of 0, 1, 2", {0, 1, 2}, {1}},
    {"boundaries on pixel edges, six to three", {0, 1, 2, 3, 4, 5}, {1, 3, 5}},
    {"six to four", {0, 1, 2, 3, 4, 5}, {0, 2, 3, 5}},
    {"300 whites to one needs 64-bit sums", Repeat(300, 255), {255}},
    {"640 to three", Repeat(640, 160), {160, 160, 160}},
    {"129 whites to one", Repeat(129, 255), {255}},
};

// The pass learns the new length from the destination's own size, so the side that is not reduced
// must be copied from the source. The empty progress callback means that nothing is reported.
Picture Reduced(const Picture& source, Axis axis, int32_t length) {
  Picture destination(axis == Axis::kRow ? length : source.width(), axis == Axis::kRow ? source.height() : length);
  if (axis == Axis::kRow) {
    ReduceWidth(source, destination, {});
  } else {
    ReduceHeight(source, destination, {});
  }
  return destination;
}

TEST(Reduce, WorkedLinesAlongBothAxesInEveryChannel) {
  for (const LineCase& line : kReductions) {
    for (Axis axis : {Axis::kRow, Axis::kColumn}) {
      for (int channel = 0; channel < 3; ++channel) {
        const Picture source = test::LinePicture(line.source, axis, channel);
        const Picture result = Reduced(source, axis, static_cast<int32_t>(line.expected.size()));
        EXPECT_EQ(test::LineValues(result, axis, channel), line.expected)
            << line.name << (axis == Axis::kRow ? " (row" : " (column") << ", channel " << channel << ")";
      }
    }
  }
}

// Boundary k lies at k · n / n′, split into whole pixels and 1/65536 of a pixel, rounded down.
// Seven to three puts boundary 1 at 2⅓, so whole 2 and fraction 21845. Each table has n′ + 1
// entries and ends at n with fraction 0.
TEST(Reduce, BoundaryTables) {
  const struct {
    int32_t n, nPrime;
    std::vector<int32_t> whole, fraction;
  } cases[] = {
      {5, 2, {0, 2, 5}, {0, 32768, 0}},
      {7, 3, {0, 2, 4, 7}, {0, 21845, 43690, 0}},
      {4, 3, {0, 1, 2, 4}, {0, 21845, 43690, 0}},
      {5, 4, {0, 1, 2, 3, 5}, {0, 16384, 32768, 49152, 0}},
      {6, 3, {0, 2, 4, 6}, {0, 0, 0, 0}},
      {6, 4, {0, 1, 3, 4, 6}, {0, 32768, 0, 32768, 0}},
  };
  for (const auto& c : cases) {
    std::vector<int32_t> whole, fraction;
    for (const Boundary& b : BoundaryTable(c.n, c.nPrime)) {
      whole.push_back(b.whole);
      fraction.push_back(b.fraction);
    }
    EXPECT_EQ(whole, c.whole) << c.n << " to " << c.nPrime;
    EXPECT_EQ(fraction, c.fraction) << c.n << " to " << c.nPrime;
  }
}

TEST(Reduce, RowAndColumnGiveTheSameBytesAndFlatStaysFlat) {
  std::mt19937 random(7);
  for (int trial = 0; trial < 200; ++trial) {
    const int n = 2 + static_cast<int>(random() % 300);
    // The new length runs from 1 to n − 1, so each trial is a true reduction; n is at least 2,
    // which keeps the modulus above zero.
    const int nPrime = 1 + static_cast<int>(random() % (n - 1));
    std::vector<int> values(static_cast<size_t>(n));
    for (int& v : values) v = static_cast<int>(random() % 256);
    const std::vector<int> asRow = test::LineValues(Reduced(test::LinePicture(values, Axis::kRow, 1), Axis::kRow, nPrime), Axis::kRow, 1);
    const std::vector<int> asColumn =
        test::LineValues(Reduced(test::LinePicture(values, Axis::kColumn, 1), Axis::kColumn, nPrime), Axis::kColumn, 1);
    EXPECT_EQ(asRow, asColumn) << n << " to " << nPrime;
    // A flat line must survive even where the weights total D + 1: the excess is value / D, at
    // most 255 / 65536 here, far too small to move the rounded quotient.
    const int flat = values[0];
    EXPECT_EQ(test::LineValues(Reduced(test::LinePicture(Repeat(n, flat), Axis::kRow, 2), Axis::kRow, nPrime), Axis::kRow, 2),
              Repeat(nPrime, flat));
  }
}

// The width pass opens its reports at 0 and the height pass at 50. Exactly one report before the
// throw shows that the refusal comes after the opening report and before any row is done.
TEST(Reduce, NewSideOfZeroIsRefusedAfterTheFirstReportAndBeforeAnyPixel) {
  const Picture source = test::RandomPicture(5, 4, 3);
  std::vector<int32_t> reports;
  const ResizeProgress record = [&](int32_t percent) { reports.push_back(percent); };
  Picture narrow(0, 4);
  EXPECT_THROW(ReduceWidth(source, narrow, record), ArithmeticError);
  EXPECT_EQ(reports, std::vector<int32_t>{0});
  // Cleared so that the height pass is judged by its own report alone.
  reports.clear();
  Picture flat(5, 0);
  EXPECT_THROW(ReduceHeight(source, flat, record), ArithmeticError);
  EXPECT_EQ(reports, std::vector<int32_t>{50});
}

}  // namespace
}  // namespace quoddle
