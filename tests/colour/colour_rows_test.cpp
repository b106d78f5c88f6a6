// The separable tables' fast row loop against the plain loop it is held to (ColourTable::ApplyPlainly): every
// colour, for the tables of Adobe RGB and Display P3, for lanes as wide as they pack and for shares too far apart to
// pack, in rows of each width the loop treats apart, in place and out of place.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "colour/colour_conversion.h"
#include "colour/colour_table.h"

namespace quoddle {
namespace {

ColourTable AdobeRgb() {
  ColourDescription description;
  description.kind = ColourDescription::Kind::kIcc;
  std::ifstream in(std::string(QUODDLE_TESTDATA_DIR) + "/colour/adobe-rgb.icc", std::ios::binary);
  description.profile.assign(std::istreambuf_iterator<char>(in), {});
  return *ConversionFor(description).table;
}

ColourTable DisplayP3() {
  ColourDescription description;
  description.kind = ColourDescription::Kind::kCodePoints;
  description.primaries = 12, description.transfer = 13, description.matrix = 6;
  return *ConversionFor(description).table;
}

// Shares that climb evenly to `top` over the levels (green's fall), a little less for each output channel, and an
// encoding of random levels, so that a sum one off its place gives another byte. Each lane spans about 3 × top.
ColourTable Ramps(int32_t top) {
  std::vector<int32_t> shares(size_t{3} * 3 * 256);
  for (int32_t c = 0; c < 3; ++c) {
    for (int32_t j = 0; j < 3; ++j) {
      for (int32_t v = 0; v < 256; ++v) {
        shares[static_cast<size_t>((c * 3 + j) * 256 + v)] = (j == 1 ? -1 : 1) * (v * (top - 7 * c) / 255);
      }
    }
  }
  std::vector<uint8_t> encode(ColourTable::kEncodeSize);
  std::mt19937 levels(5);
  for (uint8_t& level : encode) level = static_cast<uint8_t>(levels());
  return ColourTable::Separable(std::move(shares), std::move(encode));
}

struct Case {
  const char* what;
  ColourTable table;
};

std::vector<Case> Tables() {
  return {{"Adobe RGB", AdobeRgb()},
          {"Display P3", DisplayP3()},
          {"lanes as wide as they pack, 2^16 - 1", Ramps(21845)},
          {"shares too far apart to pack", Ramps(40000)}};
}

// The index of the first byte where the two differ, as text, or "" when they are the same.
std::string FirstDifference(const std::vector<uint8_t>& ours, const std::vector<uint8_t>& plain) {
  for (size_t i = 0; i < ours.size(); ++i) {
    if (ours[i] != plain[i]) {
      return "byte " + std::to_string(i) + ": " + std::to_string(ours[i]) + " where the plain loop gives " +
             std::to_string(plain[i]);
    }
  }
  return "";
}

TEST(ColourRows, EveryColourComesOutAsThePlainLoopGivesIt) {
  // One row of 65,536 pixels for each red: every blue and green.
  constexpr int32_t kWidth = 1 << 16;
  std::vector<uint8_t> row(3 * size_t{kWidth}), ours(row.size()), plain(row.size());
  for (const Case& c : Tables()) {
    SCOPED_TRACE(c.what);
    for (int32_t red = 0; red < 256; ++red) {
      for (int32_t x = 0; x < kWidth; ++x) {
        const size_t at = 3 * static_cast<size_t>(x);
        row[at] = static_cast<uint8_t>(x);
        row[at + 1] = static_cast<uint8_t>(x >> 8);
        row[at + 2] = static_cast<uint8_t>(red);
      }
      c.table.Apply(row.data(), ours.data(), kWidth);
      c.table.ApplyPlainly(row.data(), plain.data(), kWidth);
      ASSERT_EQ(FirstDifference(ours, plain), "") << "red " << red;
    }
  }
}

TEST(ColourRows, EveryWidthInPlaceOrNotWritesItsRowAndNoMore) {
  // Widths around the loop's groups of sixteen pixels, and a photo's row that ends in part of one.
  constexpr uint8_t kGuard = 0xA5;
  std::mt19937 noise(11);
  for (const Case& c : Tables()) {
    for (const int32_t width : {1, 2, 3, 5, 15, 16, 17, 31, 32, 33, 4001}) {
      SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(width) + " pixels");
      std::vector<uint8_t> row(3 * static_cast<size_t>(width));  // exactly the row: a read past it is caught by ASan
      for (uint8_t& byte : row) byte = static_cast<uint8_t>(noise());
      std::vector<uint8_t> plain(row.size());
      c.table.ApplyPlainly(row.data(), plain.data(), width);

      std::vector<uint8_t> apart(row.size() + 16, kGuard);
      c.table.Apply(row.data(), apart.data(), width);
      EXPECT_EQ(FirstDifference(std::vector<uint8_t>(apart.begin(), apart.begin() + row.size()), plain), "");
      EXPECT_EQ(std::vector<uint8_t>(apart.begin() + row.size(), apart.end()), std::vector<uint8_t>(16, kGuard));

      std::vector<uint8_t> inPlace = row;
      c.table.Apply(inPlace.data(), inPlace.data(), width);
      EXPECT_EQ(FirstDifference(inPlace, plain), "");
    }
  }
}

}  // namespace
}  // namespace quoddle
