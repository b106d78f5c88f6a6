// The ring set: layout, exact copies of odd squares, gray bytes, and the literal resize for every rendition.
#include "ring/ring_set.h"

#include <gtest/gtest.h>

#include <string>

#include "base/error.h"
#include "picture/gray_level.h"
#include "support/literal/resize.h"
#include "support/literal/ring_set_reference.h"
#include "support/pictures.h"

namespace quoddle {
namespace {

// The record of column x, row y of rendition i.
const uint8_t* Record(const RingData& ring, int32_t i, int32_t x, int32_t y) {
  // Renditions lie back to back, so the address is the rendition's offset plus a row-major index
  // inside it. With an edge of 65, column 64 of row 64 is record 64 * 65 + 64 = 4224, the last of
  // its rendition.
  return ring.data() + RenditionOffset(i) + kRingRecordSize * (static_cast<size_t>(y) * RenditionEdge(i) + x);
}

// Each rendition written out by hand: copy, ResizeBitmap, records in red, green, blue, gray order.
void ExpectRingOfResizedCopies(const Picture& source, const RingData& ring) {
  for (int32_t i = 0; i < kRenditionCount; ++i) {
    // ResizeBitmap works in place, so each rendition starts again from the source; resizing the
    // previous result instead would pile up rounding.
    Picture copy(source);
    const int32_t n = RenditionEdge(i);
    ResizeBitmap(copy, n, n);
    for (int32_t y = 0; y < n; ++y) {
      for (int32_t x = 0; x < n; ++x) {
        // Pictures hold three bytes a pixel in blue, green, red order, while records start with
        // red, hence the reversed indices below.
        const uint8_t* pixel = copy.row(y) + 3 * x;
        const uint8_t* record = Record(ring, i, x, y);
        const int expected[] = {pixel[2], pixel[1], pixel[0], GrayLevel(pixel[2], pixel[1], pixel[0])};
        // A failed ASSERT leaves only this helper, so the calling test goes on to its next
        // picture.
        ASSERT_EQ((std::vector<int>(record, record + 4)), (std::vector<int>(expected, expected + 4)))
            << source.width() << "x" << source.height() << " rendition " << i << " at " << x << "," << y;
      }
    }
  }
}

TEST(RingSet, LayoutOfTheThirtyThreeRenditions) {
  // 33 odd edges 1, 3, ..., 65 have squares that add up to 47905, and four bytes a record make
  // 191620.
  EXPECT_EQ(sizeof(RingData), 191620u);
  // The running sum proves that there is neither gap nor overlap: each rendition must start where
  // the one before it ended.
  size_t expected = 0;
  for (int32_t i = 0; i < kRenditionCount; ++i) {
    EXPECT_EQ(RenditionOffset(i), expected) << i;
    expected += 4 * static_cast<size_t>(RenditionEdge(i)) * RenditionEdge(i);
  }
  EXPECT_EQ(expected, kRingDataSize);
}

TEST(RingSet, EveryRenditionIsTheSourceResizedOnItsOwn) {
  // The sizes cover pure enlargement, strong reduction on one axis with enlargement on the other,
  // sides just either side of 65, and the exact copy.
  const int32_t sides[][2] = {{1, 1}, {200, 100}, {7, 90}, {64, 66}, {130, 3}, {65, 65}};
  for (const auto& side : sides) {
    const Picture source = test::RandomPicture(side[0], side[1], 21);
    RingData ring{};
    BuildRingSet(source, ring);
    ExpectRingOfResizedCopies(source, ring);
  }
}

TEST(RingSet, OddSquareIsCopiedExactlyAtItsRendition) {
  // A step of 4 still ends on rendition 32, so the check of the returned picture below is reached.
  for (int32_t i = 0; i < kRenditionCount; i += 4) {
    const int32_t n = RenditionEdge(i);
    const Picture source = test::RandomPicture(n, n, static_cast<uint32_t>(i));
    RingData ring{};
    const Picture last = BuildRingSet(source, ring);
    for (int32_t y = 0; y < n; ++y) {
      for (int32_t x = 0; x < n; ++x) {
        const uint8_t* pixel = source.row(y) + 3 * x;
        const uint8_t* record = Record(ring, i, x, y);
        ASSERT_TRUE(record[0] == pixel[2] && record[1] == pixel[1] && record[2] == pixel[0]) << n;
      }
    }
    if (n == kLargestEdge) {
      EXPECT_TRUE(test::SamePixels(last, source));
    }
  }
}

TEST(RingSet, TwoRunsGiveIdenticalBytesAndTheLastRenditionIsHandedBack) {
  const Picture source = test::RandomPicture(317, 211, 4);
  RingData first{}, second;
  // The two rings start with different contents, 0 and 0xAB, so a byte that BuildRingSet left
  // unwritten would make them differ.
  second.fill(0xAB);
  BuildRingSet(source, first);
  const Picture last = BuildRingSet(source, second);
  EXPECT_EQ(first, second);
  EXPECT_EQ(last.width(), kLargestEdge);
  EXPECT_EQ(last.height(), kLargestEdge);
  const uint8_t* corner = Record(second, 32, 64, 64);
  EXPECT_EQ(corner[0], last.row(64)[64 * 3 + 2]);
}

TEST(RingSet, GrayByteOfWhiteIs254AndOfBlackIs0) {
  Picture white(3, 5);
  // Nine bytes are one row of three pixels; filling by row assumes nothing about how rows follow
  // each other in memory.
  for (int32_t y = 0; y < 5; ++y) std::fill(white.row(y), white.row(y) + 9, 255);
  RingData ring{};
  BuildRingSet(white, ring);
  // A picture of one colour keeps it at any size, so the fourth byte of each record must be the
  // same number throughout.
  for (size_t at = 0; at < kRingDataSize; at += 4) ASSERT_EQ(ring[at + 3], 254) << at;
  // The ring still holds the white picture's 254s here, so reading 0 everywhere also shows that
  // each gray byte was rewritten.
  BuildRingSet(Picture(4, 4), ring);
  for (size_t at = 0; at < kRingDataSize; at += 4) ASSERT_EQ(ring[at + 3], 0) << at;
}

TEST(RingSet, EmptySourceIsRefusedBeforeAnyByteIsWritten) {
  RingData ring;
  ring.fill(0x5A);
  EXPECT_THROW(BuildRingSet(Picture(), ring), Error);
  for (uint8_t byte : ring) ASSERT_EQ(byte, 0x5A);
}

TEST(RingSet, PictureTallerThanTheLimitIsRefusedBeforeAnyWork) {
  // One row past the limit, by either builder: an error that names the limit, and the ring as it was.
  const Picture tall(1, kMaxRingSourceHeight + 1);
  // Both builders have the same signature, so one loop can hold them to the same refusal and the
  // same wording.
  for (const auto build : {BuildRingSet, BuildRingSetReference}) {
    RingData ring;
    ring.fill(0x5A);
    try {
      build(tall, ring);
      // ADD_FAILURE neither throws nor returns, so the ring's bytes are still checked afterwards.
      ADD_FAILURE() << "a picture " << tall.height() << " pixels tall was not refused";
    } catch (const Error& refused) {
      const std::string message = refused.what();
      EXPECT_NE(message.find("height limit is " + std::to_string(kMaxRingSourceHeight)), std::string::npos)
          << message;
      EXPECT_NE(message.find("1 x " + std::to_string(kMaxRingSourceHeight + 1)), std::string::npos) << message;
    }
    for (uint8_t byte : ring) ASSERT_EQ(byte, 0x5A);
  }
}

}  // namespace
}  // namespace quoddle
