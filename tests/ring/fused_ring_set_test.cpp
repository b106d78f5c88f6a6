// The fused ring set against the literal one: the same 191,620 bytes and the same last rendition for every shape
// of source, whichever of reduction, enlargement or copy each side takes for each rendition.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/error.h"
#include "resample/height_reducer.h"
#include "resample/pixel_lanes.h"
#include "resample/row_sums.h"
#include "ring/ring_set.h"
#include "support/literal/reduce.h"
#include "support/literal/resize.h"
#include "support/literal/ring_set_reference.h"
#include "support/pictures.h"

namespace quoddle {
namespace {

// Where two rings first differ, in the ring's own terms, or "" when they are the same.
std::string FirstDifference(const RingData& fused, const RingData& literal) {
  for (int32_t i = 0; i < kRenditionCount; ++i) {
    const int32_t n = RenditionEdge(i);
    for (size_t at = RenditionOffset(i); at < RenditionOffset(i + 1); ++at) {
      if (fused[at] == literal[at]) continue;
      const size_t record = (at - RenditionOffset(i)) / kRingRecordSize;
      std::ostringstream text;
      text << "rendition " << n << "x" << n << " pixel (" << record % n << ", " << record / n << ") byte "
           << at % kRingRecordSize << ": fused " << int{fused[at]} << ", literal " << int{literal[at]};
      return text.str();
    }
  }
  return "";
}

void ExpectSameRing(const Picture& source) {
  RingData fused;
  RingData literal;
  fused.fill(0x11);
  literal.fill(0x22);
  const Picture fusedLast = BuildRingSet(source, fused);
  const Picture literalLast = BuildRingSetReference(source, literal);
  const std::string size = std::to_string(source.width()) + "x" + std::to_string(source.height());
  ASSERT_EQ(FirstDifference(fused, literal), "") << size;
  ASSERT_TRUE(test::SamePixels(fusedLast, literalLast)) << size;
}

// The fused ring against the literal resize for the listed renditions only: for sources whose every rendition, made
// literally, would keep the suite waiting.
void ExpectSameRenditions(const Picture& source, std::initializer_list<int32_t> renditions) {
  RingData fused;
  fused.fill(0x11);
  BuildRingSet(source, fused);
  RingData literal = fused;
  Picture work;
  Picture scratch;
  for (const int32_t i : renditions) {
    ResizeInto(source, work, RenditionEdge(i), RenditionEdge(i), scratch);
    AppendRingRecords(work, literal.data() + RenditionOffset(i));
  }
  ASSERT_EQ(FirstDifference(fused, literal), "") << source.width() << "x" << source.height();
}

// A picture whose bytes come from `palette`: a short palette makes many sums land exactly on a rounding edge.
Picture PalettePicture(int32_t width, int32_t height, const std::vector<uint8_t>& palette, uint32_t seed) {
  Picture picture(width, height);
  std::mt19937 random(seed);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < 3 * width; ++x) picture.row(y)[x] = palette[random() % palette.size()];
  }
  return picture;
}

Picture FlatPicture(int32_t width, int32_t height, uint8_t value) { return PalettePicture(width, height, {value}, 0); }

TEST(FusedRingSet, SinglePixelsAndSingleLines) {
  for (const int32_t n : {1, 2, 3, 64, 65, 66, 67, 130, 1001}) {
    ExpectSameRing(test::RandomPicture(n, 1, n));
    ExpectSameRing(test::RandomPicture(1, n, n + 1));
  }
}

TEST(FusedRingSet, EverySizeFrom60To70) {
  for (int32_t width = 60; width <= 70; ++width) {
    for (int32_t height = 60; height <= 70; ++height) {
      ExpectSameRing(test::RandomPicture(width, height, static_cast<uint32_t>(width * 100 + height)));
    }
  }
}

TEST(FusedRingSet, SidesEqualToARenditionEdge) {
  // One side is an odd edge, so that rendition copies it while the other side reduces, enlarges or copies too.
  const int32_t sides[][2] = {{33, 200}, {200, 33}, {65, 7}, {7, 65}, {65, 1}, {1, 65}, {3, 3},
                              {9, 65},   {65, 9},   {65, 65}, {1, 1},  {5, 4000}, {4000, 5}};
  for (const auto& side : sides) ExpectSameRing(test::RandomPicture(side[0], side[1], 7));
}

TEST(FusedRingSet, VeryLargeRatios) {
  ExpectSameRing(test::RandomPicture(10000, 3, 1));
  ExpectSameRing(test::RandomPicture(3, 10000, 2));
  ExpectSameRing(test::RandomPicture(20000, 2, 3));
}

TEST(FusedRingSet, RandomSizesAndContent) {
  // Sides log-uniform in 1 … 2000, the area kept under 100,000 pixels and a picture narrower than 65 kept under
  // 300 rows (every row of it is enlarged in extended precision, 32 times over), so the literal builder stays
  // quick. Half the pictures use a two-value palette, whose sums often fall exactly on a multiple of the divisor.
  std::mt19937 random(2024);
  std::uniform_real_distribution<double> logSide(0.0, std::log(2000.0));
  const std::vector<std::vector<uint8_t>> palettes = {{0, 1}, {254, 255}, {127, 128}, {0, 255}};
  for (int32_t round = 0; round < 300; ++round) {
    auto width = static_cast<int32_t>(std::exp(logSide(random)));
    auto height = static_cast<int32_t>(std::exp(logSide(random)));
    while (static_cast<int64_t>(width) * height > 100000) (random() & 1 ? width : height) /= 2;
    if (width < kLargestEdge && height > 300) height = 300;
    const auto seed = static_cast<uint32_t>(random());
    const Picture source = round % 2 == 0 ? test::RandomPicture(width, height, seed)
                                          : PalettePicture(width, height, palettes[round / 2 % 4], seed);
    ExpectSameRing(source);
    if (HasFatalFailure()) return;
  }
}

TEST(FusedRingSet, FlatPicturesStayFlat) {
  const int32_t sides[][2] = {{1000, 700}, {3, 600}, {64, 66}, {4000, 2}, {1, 1}, {66, 66}};
  for (const uint8_t value : {0, 1, 128, 254, 255}) {
    for (const auto& side : sides) {
      const Picture source = FlatPicture(side[0], side[1], value);
      RingData ring;
      BuildRingSet(source, ring);
      for (size_t at = 0; at < kRingDataSize; at += kRingRecordSize) {
        ASSERT_TRUE(ring[at] == value && ring[at + 1] == value && ring[at + 2] == value)
            << int{value} << " " << side[0] << "x" << side[1] << " at " << at;
      }
    }
  }
}

TEST(FusedRingSet, TallNarrowStrips) {
  // Every row enlarged to every wider rendition: all copies (1 wide), all linear (2, 3), linear and cubic (8, 64).
  // Bytes 127 and 128 put many linear sums exactly on an integer, where the extended form may fall one short.
  for (const int32_t width : {1, 2, 3, 8, 64}) {
    ExpectSameRing(test::RandomPicture(width, 5001, static_cast<uint32_t>(width)));
    ExpectSameRing(PalettePicture(width, 4099, {127, 128}, static_cast<uint32_t>(width)));
    if (HasFatalFailure()) return;
  }
}

TEST(FusedRingSet, StripsAsTallAsTheLimit) {
  // The tallest sources admitted, against the literal resize at the smallest and the largest edge (and at 3 × 3,
  // the first linear one, for the strip two pixels wide).
  ExpectSameRenditions(test::RandomPicture(1, kMaxRingSourceHeight, 1), {0, 32});
  ExpectSameRenditions(PalettePicture(2, kMaxRingSourceHeight, {127, 128}, 2), {0, 1, 32});
  ExpectSameRenditions(test::RandomPicture(8, kMaxRingSourceHeight, 8), {32});
}

// Bytes 127 and 128 in turn along every row: the 1 × 1 rendition's width pass has a sum plus R of exactly 128 · D,
// the case a quotient taken from a rounded reciprocal would get wrong.
Picture Alternating(int32_t width, int32_t height) {
  Picture picture(width, height);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < 3 * width; ++x) picture.row(y)[x] = static_cast<uint8_t>(127 + (x / 3) % 2);
  }
  return picture;
}

TEST(FusedRingSet, WidestRowWithEverySum) {
  // The longest row whose running sums are kept for every pixel: the divisor of the 1 × 1 rendition is 2^32.
  const Picture source = Alternating(kMaxPrefixRow, 1);
  RingData ring;
  BuildRingSet(source, ring);
  EXPECT_EQ(ring[0], 128);
  ExpectSameRing(source);
  ExpectSameRing(test::RandomPicture(kMaxPrefixRow, 2, 3));
}

TEST(FusedRingSet, LongerRowsKeepTheSumsTheReductionsRead) {
  // One pixel past that, whole; then past 2^23 pixels, where the stretch between two kept sums is added up in more
  // than one part, against the literal resize at a few edges (33 literal reductions of such rows take seconds).
  ExpectSameRing(test::RandomPicture(kMaxPrefixRow + 1, 3, 4));
  ExpectSameRing(Alternating(kMaxPrefixRow + 1, 1));
  const Picture alternating = Alternating(kMaxSummedSide + 2, 2);
  ExpectSameRenditions(alternating, {0, 1, 32});
  RingData ring;
  BuildRingSet(alternating, ring);
  EXPECT_EQ(ring[0], 128);
}

TEST(FusedRingSet, TallestColumnTheSumsHold) {
  // 2^23 rows of 127 and 128 in turn, streamed row by row, against ReduceHeight on the whole column: the column
  // sums reach their bound, and the single row's sum plus R is exactly 128 · D.
  Picture column(1, kMaxSummedSide);
  for (int32_t y = 0; y < kMaxSummedSide; ++y) std::fill(column.row(y), column.row(y) + 3, 127 + y % 2);
  for (const int32_t height : {1, 3, 65}) {
    HeightReducer reducer(1, kMaxSummedSide, height);
    for (int32_t y = 0; y < kMaxSummedSide; ++y) {
      const PixelLanes row = WidenPixel(column.row(y));
      reducer.AddRow(&row);
    }
    Picture literal(1, height);
    ReduceHeight(column, literal, {});
    EXPECT_TRUE(test::SamePixels(reducer.result(), literal)) << height;
    if (height == 1) {
      EXPECT_EQ(reducer.result().row(0)[0], 128);
    }
  }
}

}  // namespace
}  // namespace quoddle
