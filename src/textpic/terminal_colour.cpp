// The sRGB transfer tables, and the palette search in Oklab (Björn Ottosson's perceptual space, 2020).
#include "textpic/terminal_colour.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quoddle {

namespace {

double LinearLight(double srgb) { return srgb <= 0.04045 ? srgb / 12.92 : std::pow((srgb + 0.055) / 1.055, 2.4); }

// The 255 light levels halfway between consecutive sRGB bytes: a level at or above entry i is nearer byte i + 1.
std::array<uint32_t, 255> MakeMidpoints() {
  const auto& linear = LinearOfSrgb();
  std::array<uint32_t, 255> midpoints{};
  for (size_t i = 0; i < midpoints.size(); ++i) midpoints[i] = (uint32_t{linear[i]} + linear[i + 1] + 1) / 2;
  return midpoints;
}

struct Lab {
  double lightness, a, b;
};

Lab OklabOf(uint8_t red, uint8_t green, uint8_t blue) {
  const auto& linear = LinearOfSrgb();
  const double r = linear[red] / double{kLinearWhite};
  const double g = linear[green] / double{kLinearWhite};
  const double b = linear[blue] / double{kLinearWhite};
  const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
  const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
  const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
  return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
          1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
          0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

constexpr int32_t kFirstIndex = 16;
constexpr int32_t kPaletteSize = 256 - kFirstIndex;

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
  return static_cast<uint8_t>(std::upper_bound(midpoints.begin(), midpoints.end(), linear) - midpoints.begin());
}

std::array<uint8_t, 3> PaletteColour(int32_t index) {
  if (index >= 232) {
    const auto gray = static_cast<uint8_t>(8 + 10 * (index - 232));
    return {gray, gray, gray};
  }
  constexpr uint8_t kSteps[6] = {0, 95, 135, 175, 215, 255};
  const int32_t cube = index - kFirstIndex;
  return {kSteps[cube / 36], kSteps[cube / 6 % 6], kSteps[cube % 6]};
}

int32_t NearestPaletteIndex(uint8_t red, uint8_t green, uint8_t blue) {
  static const std::array<Lab, kPaletteSize> palette = MakePaletteLab();
  const Lab colour = OklabOf(red, green, blue);
  int32_t best = kFirstIndex;
  double bestDistance = std::numeric_limits<double>::max();
  for (int32_t i = 0; i < kPaletteSize; ++i) {
    const Lab& entry = palette[static_cast<size_t>(i)];
    const double dl = entry.lightness - colour.lightness, da = entry.a - colour.a, db = entry.b - colour.b;
    const double distance = dl * dl + da * da + db * db;
    if (distance < bestDistance) {
      bestDistance = distance;
      best = kFirstIndex + i;
    }
  }
  return best;
}

}  // namespace quoddle
