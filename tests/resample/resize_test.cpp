// ResizeBitmap: pass order, skipped sides, progress series, refusals, and its copy-free form.
#include "support/literal/resize.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "resample/enlarge.h"
#include "support/literal/enlarge_passes.h"
#include "support/literal/reduce.h"
#include "support/pictures.h"

namespace quoddle {
namespace {

// A resize and the whole series of percentages it must report, in order, repeats included.
struct ProgressCase {
  int32_t width, height, newWidth, newHeight;
  std::vector<int32_t> reports;
};

// The width pass covers 0 to 50 and the height pass 50 to 100. Each opens with its starting value,
// then reports once per row. In 4 × 4 to 2 × 2 the four rows of the width pass give 50 · y / 3
// rounded down, so 0, 16, 33, 50 after the opening 0; the two rows of the height pass give 50 and
// 100 after the opening 50. A side that keeps its length adds no reports.
TEST(ResizeBitmap, ProgressSeries) {
  const ProgressCase cases[] = {
      {4, 4, 2, 2, {0, 0, 16, 33, 50, 50, 50, 100}},
      {5, 3, 2, 3, {0, 0, 25, 50}},
      {3, 7, 3, 3, {50, 50, 75, 100}},
      {2, 3, 5, 3, {0, 0, 25, 50}},       // EnlargeWidth on three rows
      {3, 2, 3, 3, {50, 50, 75, 100}},    // EnlargeHeight to three rows
      {6, 1, 2, 1, {0, 50}},              // a one-row width pass ends at 50
      {1, 6, 1, 1, {50, 100}},            // a height pass to one row ends at 100
      {2, 1, 1, 1, {0, 50}},
      {4, 4, 4, 4, {}},                   // nothing to do, nothing reported
  };
  for (const ProgressCase& c : cases) {
    Picture picture = test::RandomPicture(c.width, c.height, 5);
    std::vector<int32_t> reports;
    ResizeBitmap(picture, c.newWidth, c.newHeight, [&](int32_t percent) { reports.push_back(percent); });
    EXPECT_EQ(reports, c.reports) << c.width << "x" << c.height << " to " << c.newWidth << "x" << c.newHeight;
    EXPECT_EQ(picture.width(), c.newWidth);
    EXPECT_EQ(picture.height(), c.newHeight);
  }
}

TEST(ResizeBitmap, SameSizeAndEmptyPicturesAreLeftAlone) {
  const Picture source = test::RandomPicture(9, 4, 6);
  Picture picture(source);
  ResizeBitmap(picture, 9, 4);
  EXPECT_TRUE(test::SamePixels(picture, source));
  // An empty picture stays empty even when a real size is asked for, and the callback is not
  // called.
  Picture empty;
  bool reported = false;
  ResizeBitmap(empty, 3, 3, [&](int32_t) { reported = true; });
  EXPECT_TRUE(empty.empty());
  EXPECT_FALSE(reported);
}

// The width pass turns the top row's 0 and 1 into ½, rounded up to 1, and the bottom row into 0.
// The height pass then rounds the mean of 1 and 0 up to 1 again. A single mean over all four
// pixels would be ¼ and give 0.
TEST(ResizeBitmap, EachPassRoundsOnItsOwn) {
  Picture picture(2, 2);
  picture.row(0)[3] = 1;  // blue: 0, 1 on top, 0, 0 below
  ResizeBitmap(picture, 1, 1);
  EXPECT_EQ(picture.row(0)[0], 1);
}

// Width grows from 2 to 4 while height shrinks from 8 to 2. The expected picture is made by the
// two passes by hand, through a 4 × 8 intermediate; since each pass rounds, the other order need
// not give the same bytes.
TEST(ResizeBitmap, WidthPassRunsFirstWhateverTheDirections) {
  const Picture source = test::RandomPicture(2, 8, 8);
  Picture wide(4, 8), expected(4, 2);
  EnlargeWidth(source, wide, {});
  ReduceHeight(wide, expected, {});
  Picture picture(source);
  ResizeBitmap(picture, 4, 2);
  EXPECT_TRUE(test::SamePixels(picture, expected));
}

// A new side of 0 or −3 is smaller than the present side, so it goes to a reduction, which throws.
TEST(ResizeBitmap, NewSideBelowOneIsRefusedByTheReductionThatMeetsIt) {
  const Picture source = test::RandomPicture(2, 8, 9);
  for (int32_t bad : {0, -3}) {
    Picture picture(source);
    std::vector<int32_t> reports;
    EXPECT_THROW(ResizeBitmap(picture, bad, 5, [&](int32_t p) { reports.push_back(p); }), ArithmeticError);
    EXPECT_EQ(reports, std::vector<int32_t>{0});
    // The refused width pass must leave the picture at 2 × 8, and the next call relies on that, as
    // it resizes the same picture.
    EXPECT_TRUE(test::SamePixels(picture, source));

    reports.clear();
    EXPECT_THROW(ResizeBitmap(picture, 4, bad, [&](int32_t p) { reports.push_back(p); }), ArithmeticError);
    // The width pass from 2 to 4 has already filled the series, so the last entry is the one to
    // check: 50, the height pass's opening report.
    EXPECT_EQ(reports.back(), 50);
    EXPECT_EQ(picture.width(), 4);  // the completed width pass stays
    EXPECT_EQ(picture.height(), 8);
  }
}

TEST(ResizeInto, GivesTheBytesOfResizeBitmapOnACopy) {
  std::mt19937 random(10);
  // Both pictures are shared by all the trials, so each call meets the sizes and bytes left by the
  // one before and must not let them show in its result.
  Picture scratch, destination;
  for (int trial = 0; trial < 150; ++trial) {
    const auto side = [&] { return static_cast<int32_t>(1 + random() % 90); };
    // The order in which the two side() arguments are evaluated is up to the compiler, so the
    // sizes tried may differ between builds; the comparison holds for either order.
    const Picture source = test::RandomPicture(side(), side(), static_cast<uint32_t>(trial));
    const int32_t newWidth = side(), newHeight = side();
    Picture expected(source);
    ResizeBitmap(expected, newWidth, newHeight);
    ResizeInto(source, destination, newWidth, newHeight, scratch);
    EXPECT_TRUE(test::SamePixels(destination, expected))
        << source.width() << "x" << source.height() << " to " << newWidth << "x" << newHeight;
  }
}

}  // namespace
}  // namespace quoddle
