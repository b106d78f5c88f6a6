// The eight stored orientations, each turned upright: a small picture checked pixel by pixel, and a large one
// (many tiles) checked by undoing each turn.
#include "picture/orientation.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/pictures.h"

namespace quoddle {
namespace {

// A 3 × 2 picture whose pixel (x, y) has blue 10 · y + x: the grid below names each pixel by that number.
Picture Numbered() {
  Picture picture(3, 2);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 3; ++x) picture.row(y)[3 * x] = static_cast<uint8_t>(10 * y + x);
  return picture;
}

std::vector<std::vector<int>> Grid(const Picture& picture) {
  std::vector<std::vector<int>> rows(static_cast<size_t>(picture.height()));
  for (int32_t y = 0; y < picture.height(); ++y)
    for (int32_t x = 0; x < picture.width(); ++x) rows[y].push_back(picture.row(y)[3 * x]);
  return rows;
}

TEST(Orientation, EachOfTheEightTurnsTheStoredPictureUpright) {
  // Stored:  0  1  2
  //         10 11 12
  const struct {
    int32_t orientation;
    std::vector<std::vector<int>> upright;
  } cases[] = {
      {1, {{0, 1, 2}, {10, 11, 12}}},
      {2, {{2, 1, 0}, {12, 11, 10}}},        // mirrored left to right
      {3, {{12, 11, 10}, {2, 1, 0}}},        // half a turn
      {4, {{10, 11, 12}, {0, 1, 2}}},        // mirrored top to bottom
      {5, {{0, 10}, {1, 11}, {2, 12}}},      // transposed
      {6, {{10, 0}, {11, 1}, {12, 2}}},      // a quarter turn clockwise: the stored top row ends on the right
      {7, {{12, 2}, {11, 1}, {10, 0}}},      // transverse
      {8, {{2, 12}, {1, 11}, {0, 10}}},      // a quarter turn counter-clockwise
      {0, {{0, 1, 2}, {10, 11, 12}}},        // not an orientation: as stored
      {9, {{0, 1, 2}, {10, 11, 12}}},
  };
  for (const auto& c : cases) EXPECT_EQ(Grid(Upright(Numbered(), c.orientation)), c.upright) << c.orientation;
  EXPECT_TRUE(Upright(Picture(), 6).empty());
}

TEST(Orientation, LargePicturesTurnAcrossTilesAndTurnBack) {
  const Picture stored = test::RandomPicture(201, 77, 5);
  // Each orientation followed by the one that undoes it.
  const std::pair<int32_t, int32_t> inverses[] = {{2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 8}, {7, 7}, {8, 6}};
  for (const auto& [turn, back] : inverses) {
    const Picture upright = Upright(stored, turn);
    EXPECT_EQ(upright.width(), turn >= 5 ? 77 : 201) << turn;
    EXPECT_TRUE(test::SamePixels(Upright(upright, back), stored)) << turn;
  }
}

}  // namespace
}  // namespace quoddle
