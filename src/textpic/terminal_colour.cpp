// The sRGB transfer tables, and the palette search in Oklab (Björn Ottosson's perceptual space, 2020).
#include "textpic/terminal_colour.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quoddle {

namespace {

// The curve is straight near black and a power above it; srgb is the byte over 255, so 0 … 1 goes
// in and 0 … 1 comes out.
double LinearLight(double srgb) { return srgb <= 0.04045 ? srgb / 12.92 : std::pow((srgb + 0.055) / 1.055, 2.4); }

// The 255 light levels halfway between consecutive sRGB bytes: a level at or above entry i is nearer byte i + 1.
std::array<uint32_t, 255> MakeMidpoints() {
  const auto& linear = LinearOfSrgb();
  std::array<uint32_t, 255> midpoints{};
  for (size_t i = 0; i < midpoints.size(); ++i) {
    const uint32_t below = linear[i];
    // The + 1 rounds an odd sum up, so that a whole level falls on the right side: between 80
    // (byte 4) and 99 (byte 5) the entry is 90, since 89 is nearer 80 and 90 nearer 99.
    midpoints[i] = (below + linear[i + 1] + 1) / 2;
  }
  return midpoints;
}

struct Lab {
  double lightness, a, b;
};

using Rgb = std::array<double, 3>;  // linear light, 0 … 1

Rgb LinearRgb(uint8_t red, uint8_t green, uint8_t blue) {
  const auto& linear = LinearOfSrgb();
  return {linear[red] / double{kLinearWhite}, linear[green] / double{kLinearWhite},
          linear[blue] / double{kLinearWhite}};
}

// Each row of weights for l, m and s sums to 1, so a gray gives three equal roots, a and b of
// practically 0, and a lightness that is the cube root of its light: 0.125 becomes 0.5. The input
// must be linear light, not sRGB values.
Lab OklabOfLinear(const Rgb& colour) {
  const auto [r, g, b] = colour;
  const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
  const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
  const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
  return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
          1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
          0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

Lab OklabOf(uint8_t red, uint8_t green, uint8_t blue) { return OklabOfLinear(LinearRgb(red, green, blue)); }

// The squared distance: it ranks colours as the distance itself would, without a root.
// NearestPalettePair adds these squares up, so taking a root here would change its choices.
double Distance(const Lab& a, const Lab& b) {
  const double dl = a.lightness - b.lightness, da = a.a - b.a, db = a.b - b.b;
  return dl * dl + da * da + db * db;
}

constexpr int32_t kFirstIndex = 16;
// Tables over the palette have 240 slots, and slot i holds palette index 16 + i; whoever reads one
// must shift by kFirstIndex.
constexpr int32_t kPaletteSize = 256 - kFirstIndex;

// How much a part's own distance from its colour counts against the mix's, in the pair's choice: enough that a
// part never takes a colour of another hue to right its cell's light, which speckles smooth areas.
constexpr double kOwnWeight = 0.5;
// Four for each part make 16 pairs to score in NearestPalettePair.
constexpr int32_t kCandidates = 4;

std::array<Lab, kPaletteSize> MakePaletteLab() {
  std::array<Lab, kPaletteSize> labs{};
  for (int32_t i = 0; i < kPaletteSize; ++i) {
    const auto [red, green, blue] = PaletteColour(kFirstIndex + i);
    labs[static_cast<size_t>(i)] = OklabOf(red, green, blue);
  }
  return labs;
}

}  // namespace

const std::array<uint16_t, 256>& LinearOfSrgb() {
  // Built on the first call and shared from then on, which lets other tables be made from it
  // whatever the order they are first needed in.
  static const std::array<uint16_t, 256> table = [] {
    std::array<uint16_t, 256> linear{};
    for (size_t v = 0; v < linear.size(); ++v) {
      linear[v] = static_cast<uint16_t>(std::lround(LinearLight(static_cast<double>(v) / 255.0) * kLinearWhite));
    }
    return linear;
  }();
  return table;
}

uint8_t SrgbOfLinear(uint32_t linear) {
  static const std::array<uint32_t, 255> midpoints = MakeMidpoints();
  // The number of midpoints not above `linear` is the byte itself: 9 passes none and gives 0, 10
  // passes the first and gives 1. Anything past the last midpoint gives 255.
  return static_cast<uint8_t>(std::upper_bound(midpoints.begin(), midpoints.end(), linear) - midpoints.begin());
}

// The index must be 16 … 255, as a smaller one would reach before the start of kSteps. Index 209
// is cube entry 193, whose base-6 digits 5, 2, 1 give 255, 135, 95; the grays run from 8 at 232 to
// 238 at 255.
std::array<uint8_t, 3> PaletteColour(int32_t index) {
  if (index >= 232) {
    const auto gray = static_cast<uint8_t>(8 + 10 * (index - 232));
    return {gray, gray, gray};
  }
  constexpr uint8_t kSteps[6] = {0, 95, 135, 175, 215, 255};
  const int32_t cube = index - kFirstIndex;
  return {kSteps[cube / 36], kSteps[cube / 6 % 6], kSteps[cube % 6]};
}

const std::array<Lab, kPaletteSize>& PaletteLab() {
  static const std::array<Lab, kPaletteSize> palette = MakePaletteLab();
  return palette;
}

// The `count` palette indices nearest `colour`, nearest first.
template <size_t count>
std::array<int32_t, count> Nearest(const Lab& colour) {
  std::array<int32_t, count> best{};
  std::array<double, count> distances{};
  // Starting at the maximum lets the first colours fill every place, so no 0 from `best` is left
  // in the result.
  distances.fill(std::numeric_limits<double>::max());
  const std::array<Lab, kPaletteSize>& palette = PaletteLab();
  for (int32_t i = 0; i < kPaletteSize; ++i) {
    const double distance = Distance(palette[static_cast<size_t>(i)], colour);
    if (distance >= distances[count - 1]) continue;  // no nearer than any kept: most of the palette
    for (size_t at = 0; at < count; ++at) {
      if (distance >= distances[at]) continue;
      // Moves the farther entries down one place and drops the last; both arrays must shift alike
      // to keep each index beside its distance. On a tie the lower index stays ahead.
      std::copy_backward(distances.begin() + at, distances.end() - 1, distances.end());
      std::copy_backward(best.begin() + at, best.end() - 1, best.end());
      distances[at] = distance;
      best[at] = kFirstIndex + i;
      break;
    }
  }
  return best;
}

Rgb PaletteLinear(int32_t index) {
  const auto [red, green, blue] = PaletteColour(index);
  return LinearRgb(red, green, blue);
}

int32_t NearestPaletteIndex(uint8_t red, uint8_t green, uint8_t blue) {
  return Nearest<1>(OklabOf(red, green, blue))[0];
}

PalettePair NearestPalettePair(const std::array<uint8_t, 3>& first, const std::array<uint8_t, 3>& second,
                               double firstShare) {
  const Rgb a = LinearRgb(first[0], first[1], first[2]), b = LinearRgb(second[0], second[1], second[2]);
  const Lab labA = OklabOfLinear(a), labB = OklabOfLinear(b);
  const auto mix = [firstShare](const Rgb& x, const Rgb& y) {
    return Rgb{firstShare * x[0] + (1 - firstShare) * y[0], firstShare * x[1] + (1 - firstShare) * y[1],
               firstShare * x[2] + (1 - firstShare) * y[2]};
  };
  // The mix is taken in linear light and only then converted, because Oklab's cube roots don't
  // average: half black and half white is light 0.5, lightness about 0.79, not 0.5.
  const Lab wanted = OklabOfLinear(mix(a, b));
  const auto candidatesA = Nearest<kCandidates>(labA), candidatesB = Nearest<kCandidates>(labB);
  PalettePair best{candidatesA[0], candidatesB[0]};
  double bestScore = std::numeric_limits<double>::max();
  for (const int32_t p : candidatesA) {
    for (const int32_t q : candidatesB) {
      const Lab& labP = PaletteLab()[static_cast<size_t>(p - kFirstIndex)];
      const Lab& labQ = PaletteLab()[static_cast<size_t>(q - kFirstIndex)];
      const double own = firstShare * Distance(labP, labA) + (1 - firstShare) * Distance(labQ, labB);
      // A pair whose mix is off by 0.0002 with an own distance of 0.0030 scores 0.0017 and loses
      // to one with 0.0010 and 0.0004, which scores 0.0012.
      const double score = Distance(OklabOfLinear(mix(PaletteLinear(p), PaletteLinear(q))), wanted) + kOwnWeight * own;
      // Strictly less, so equal scores keep the earlier pair, made of nearer candidates: with a
      // firstShare of 0 the first part doesn't affect the score and still gets its nearest colour.
      if (score < bestScore) {
        bestScore = score;
        best = {p, q};
      }
    }
  }
  return best;
}

}  // namespace quoddle
