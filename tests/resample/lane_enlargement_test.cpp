// The enlargements in lanes against EnlargeWidth's and EnlargeHeight's own arithmetic: every linear-zone fraction a
// ring set meets with every pair of bytes, whole rows of every narrow width to every wider rendition, and pictures
// of every short height to every taller one.
#include "resample/lane_enlargement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "ring/ring_set.h"
#include "support/literal/enlarge_passes.h"
#include "support/pictures.h"

namespace quoddle {
namespace {

// Where a ring set meets the linear zone: for each fraction f (as EnlargeWidth holds it), every (n, n′, j) at
// which it occurs. The lanes' arithmetic depends on p / q and q = n′ − 1 as well as on f, so each is checked.
std::map<long double, std::vector<std::array<int32_t, 3>>> LinearColumnsOfRingSets() {
  std::map<long double, std::vector<std::array<int32_t, 3>>> columns;
  for (int32_t n = 2; n < kLargestEdge; ++n) {
    for (int32_t i = 0; i < kRenditionCount; ++i) {
      const int32_t nPrime = RenditionEdge(i);
      for (int32_t j = 0; nPrime > n && j < nPrime; ++j) {
        const SourcePosition at = SourcePositionOf(n, nPrime, j);
        if (ZoneOf(at.whole, n) == Zone::kLinear) columns[at.fraction].push_back({n, nPrime, j});
      }
    }
  }
  return columns;
}

TEST(LaneEnlargement, LinearZoneMatchesTheExtendedFormForEveryPairOfBytes) {
  // Exhaustive: every fraction with all 65,536 pairs (s0, s1), in every column of every width where it occurs
  // (once for each n′ and each p / q), three pairs a call, one in each colour lane.
  std::vector<uint8_t> expected(65536);
  int64_t checked = 0;
  for (const auto& [fraction, places] : LinearColumnsOfRingSets()) {
    for (int32_t pair = 0; pair < 65536; ++pair) expected[pair] = LinearValue(fraction, pair / 256, pair % 256);
    std::set<std::pair<int32_t, double>> tried;  // n′ and 2p
    for (const auto& [n, nPrime, j] : places) {
      const LinearColumn column = LinearColumnOf(n, nPrime, j);
      if (!tried.insert({nPrime, column.twiceP}).second) continue;
      const LinearScale scale = LinearScaleOf(nPrime);
      for (int32_t pair = 0; pair < 65536; pair += 3) {
        PixelLanes s0{};
        PixelLanes s1{};
        for (int c = 0; c < 3; ++c) {
          s0[c] = (pair + c) % 65536 / 256;
          s1[c] = (pair + c) % 256;
        }
        const PixelLanes value = LinearLanes(column, scale, s0, s1);
        for (int c = 0; c < 3; ++c) {
          if (value[c] == expected[(pair + c) % 65536]) continue;
          FAIL() << n << " to " << nPrime << " index " << j << ": s0 " << s0[c] << ", s1 " << s1[c] << " gives "
                 << value[c] << ", not " << int{expected[(pair + c) % 65536]};
        }
        ASSERT_EQ(value[3], 0);
      }
      checked += 65536;
    }
  }
  EXPECT_GT(checked, 150'000'000);  // every pair in some 2,600 columns, not a handful
}

TEST(LaneEnlargement, RowsOfEveryNarrowWidthMatchEnlargeWidth) {
  // Noise, and rows of two neighbouring values, whose linear sums often fall on an integer.
  std::mt19937 random(5);
  for (int32_t n = 1; n < kLargestEdge; ++n) {
    for (int32_t i = 0; i < kRenditionCount; ++i) {
      const int32_t nPrime = RenditionEdge(i);
      if (nPrime <= n) continue;
      const WidthEnlargement literal(n, nPrime);
      const LaneEnlargement lanes(n, nPrime);
      std::vector<uint8_t> row(3 * static_cast<size_t>(n));
      std::vector<uint8_t> expected(3 * static_cast<size_t>(nPrime));
      std::vector<PixelLanes> source(static_cast<size_t>(n));
      std::vector<PixelLanes> made(static_cast<size_t>(nPrime));
      for (int32_t round = 0; round < 40; ++round) {
        const auto low = static_cast<uint8_t>(random());
        for (uint8_t& byte : row) byte = round % 2 == 0 ? static_cast<uint8_t>(random()) : low + random() % 2;
        for (int32_t x = 0; x < n; ++x) source[x] = WidenPixel(row.data() + 3 * x);
        literal.EnlargeRow(row.data(), expected.data());
        lanes.EnlargeRow(source.data(), made.data());
        for (int32_t x = 0; x < nPrime; ++x) {
          for (int c = 0; c < 3; ++c) {
            ASSERT_EQ(made[x][c], expected[3 * x + c]) << n << " to " << nPrime << " pixel " << x << " channel " << c;
          }
          ASSERT_EQ(made[x][3], 0);
        }
      }
    }
  }
}

TEST(LaneEnlargement, PicturesOfEveryShortHeightMatchEnlargeHeight) {
  // Noise, and pictures of two neighbouring values, whose linear sums often fall on an integer.
  for (int32_t n = 1; n < kLargestEdge; ++n) {
    for (int32_t i = 0; i < kRenditionCount; ++i) {
      const int32_t nPrime = RenditionEdge(i);
      if (nPrime <= n) continue;
      for (uint32_t seed = 0; seed < 2; ++seed) {
        Picture source = test::RandomPicture(37, n, static_cast<uint32_t>(100 * n + 2 * i) + seed);
        if (seed == 1) {
          for (int32_t y = 0; y < n; ++y) {
            for (int32_t b = 0; b < 3 * 37; ++b) source.row(y)[b] = static_cast<uint8_t>(127 + source.row(y)[b] % 2);
          }
        }
        Picture expected(37, nPrime);
        EnlargeHeight(source, expected, {});
        Picture made(37, nPrime);
        LaneEnlargeHeight(source, made);
        for (int32_t y = 0; y < nPrime; ++y) {
          ASSERT_TRUE(std::equal(made.row(y), made.row(y) + 3 * 37, expected.row(y)))
              << n << " to " << nPrime << " row " << y << (seed == 1 ? " (two values)" : " (noise)");
        }
      }
    }
  }
}

}  // namespace
}  // namespace quoddle
