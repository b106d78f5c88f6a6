// The ramp's measured coverage table and the search in it.
#include "textpic/glyph_coverage.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace quoddle {

namespace {

// Measured by bench/glyph_coverage.py in DejaVu Sans Mono 2.37 (Debian's fonts-dejavu-core): each character drawn
// white on black, anti-aliased at 200 pixels to the em, in a cell of the font's advance by its ascent plus descent;
// the coverage is the mean of the cell's pixels. Liberation Mono and Noto Sans Mono order them much alike (neighbours
// swap, and '#' is lighter in Liberation Mono); Noto Sans Mono lights about a tenth less of each cell.
// Of the 95 printable characters these are spread evenly over the range, leaving out those that sit at one edge
// of the cell ('_', '`', '|') and most letters, which read as words.
constexpr std::array<RampGlyph, 28> kRamp = {{
    {' ', 0},   {'.', 26},  {',', 44},  {':', 53},  {'~', 60},  {';', 71},  {'!', 85},
    {'*', 97},  {'+', 113}, {'=', 125}, {'v', 137}, {'x', 146}, {'u', 163}, {'o', 177},
    {'e', 186}, {'a', 191}, {'X', 200}, {'P', 209}, {'m', 215}, {'A', 218}, {'&', 229},
    {'O', 236}, {'H', 239}, {'#', 243}, {'8', 249}, {'Q', 253}, {'W', 269}, {'@', kRampCoverage},
}};

static_assert(std::is_sorted(kRamp.begin(), kRamp.end(),
                             [](const RampGlyph& a, const RampGlyph& b) { return a.coverage < b.coverage; }));

}  // namespace

RampGlyph GlyphForCoverage(int32_t coverage) {
  coverage = std::clamp(coverage, 0, kRampCoverage);
  const auto above = std::lower_bound(kRamp.begin(), kRamp.end(), coverage,
                                      [](const RampGlyph& entry, int32_t value) { return entry.coverage < value; });
  if (above == kRamp.begin()) return *above;
  const auto below = above - 1;
  return coverage - below->coverage <= above->coverage - coverage ? *below : *above;
}

}  // namespace quoddle
