// The 24-bit picture: row layout, copies, side changes and adopted bottom-up blocks.
#include "picture/picture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "support/pictures.h"

namespace quoddle {
namespace {

// Checks a 24-bit picture through its raw row bytes: padding and zero fill, empty sizes,
// independence of copies, and cropping or widening in place. The last two tests hand it heap
// blocks with a release function and count or log the calls, so that moves, copies and swaps are
// shown to free a block once and in the right order.
TEST(Picture, RowsArePaddedToFourBytesAndStartZeroed) {
  const struct {
    int32_t width;
    size_t stride;
  } cases[] = {{1, 4}, {2, 8}, {3, 12}, {4, 12}, {5, 16}, {451, 1356}};
  for (const auto& c : cases) {
    Picture picture(c.width, 3);
    EXPECT_EQ(picture.stride(), c.stride) << c.width;
    EXPECT_EQ(picture.row(1) - picture.row(0), static_cast<ptrdiff_t>(c.stride));
    for (size_t i = 0; i < 3 * static_cast<size_t>(c.width); ++i) EXPECT_EQ(picture.row(2)[i], 0);
  }
}

TEST(Picture, EmptyWhenEitherSideIsZero) {
  EXPECT_TRUE(Picture().empty());
  EXPECT_TRUE(Picture(0, 5).empty());
  EXPECT_TRUE(Picture(5, 0).empty());
  EXPECT_FALSE(Picture(1, 1).empty());
  EXPECT_THROW(Picture(-1, 1), std::invalid_argument);
}

TEST(Picture, AssignMakesAnIdenticalIndependentCopy) {
  const Picture source = test::RandomPicture(7, 5, 1);
  Picture copy(2, 2);
  copy.Assign(source);
  EXPECT_TRUE(test::SamePixels(copy, source));
  // Flipping every bit changes the byte whatever the random source held.
  copy.row(0)[0] ^= 0xFF;
  EXPECT_FALSE(test::SamePixels(copy, source));
}

TEST(Picture, SettingASideKeepsTheSharedPixelsAndZeroesNewOnes) {
  const Picture source = test::RandomPicture(4, 3, 2);
  Picture picture(source);
  picture.setWidth(6);
  picture.setHeight(2);
  ASSERT_EQ(picture.width(), 6);
  ASSERT_EQ(picture.height(), 2);
  for (int32_t y = 0; y < 2; ++y) {
    // Twelve bytes are the four old pixels of a row; bytes 12 to 17 are the two that widening to 6
    // added.
    EXPECT_EQ(std::memcmp(picture.row(y), source.row(y), 12), 0);
    for (int i = 12; i < 18; ++i) EXPECT_EQ(picture.row(y)[i], 0);
  }
}

int releases = 0;
void CountingFree(void* block) {
  ++releases;
  std::free(block);
}

TEST(Picture, AdoptedBottomUpBlockIsReadTopRowFirstAndReleasedOnce) {
  const size_t stride = RowStride(2);
  auto* block = static_cast<uint8_t*>(std::calloc(stride * 3, 1));
  // Marks each stored row's first byte 10, 11, 12, so row(0) must read 12 when the block is taken
  // as bottom-up.
  for (int stored = 0; stored < 3; ++stored) block[stored * stride] = static_cast<uint8_t>(10 + stored);
  releases = 0;
  {
    Picture picture = Picture::Adopt(block, &CountingFree, 2, 3, true);
    EXPECT_EQ(picture.row(0)[0], 12);  // the last stored row is the top row
    EXPECT_EQ(picture.row(2)[0], 10);
    Picture moved(std::move(picture));
    EXPECT_EQ(moved.row(1)[0], 11);
    const Picture copy(moved);
    EXPECT_EQ(copy.row(0)[0], 12);
  }
  EXPECT_EQ(releases, 1);
}

TEST(Picture, AnAdoptedBlocksKeepAliveOwnerIsDroppedOnlyAfterTheRelease) {
  std::string events;
  // Static, so the lambda below can reach it without a capture and still convert to a plain
  // function pointer.
  static std::string* log = nullptr;
  log = &events;
  const auto release = [](void* block) {
    *log += "release ";
    std::free(block);
  };
  {
    // A shared_ptr built with a deleter runs it when the last reference goes, even though the
    // pointer is null.
    std::shared_ptr<const void> owner(nullptr, [&](const void*) { events += "owner "; });
    Picture picture = Picture::Adopt(static_cast<uint8_t*>(std::calloc(4, 1)), release, 1, 1, true, owner);
    // From here only the picture can be keeping the owner alive.
    owner.reset();
    Picture other(2, 2);
    picture.swap(other);  // the owner travels with the block
    EXPECT_EQ(events, "");
    other.Reallocate(5, 5);  // a foreign block is never reused
  }
  EXPECT_EQ(events, "release owner ");
}

}  // namespace
}  // namespace quoddle
