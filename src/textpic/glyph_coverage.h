// The gray ramp of the terminal picture: printable ASCII characters ordered by how much of a terminal cell each
// one lights, measured in a common monospace font.
#pragma once

#include <cstdint>

namespace quoddle {

// The share of its cell that the densest character of the ramp lights, in thousandths ('@': 276).
inline constexpr int32_t kRampCoverage = 276;

struct RampGlyph {
  char glyph;
  int32_t coverage;  // thousandths of the cell lit, 0 … kRampCoverage
};

// The ramp's character whose coverage is nearest `coverage` (thousandths, clamped to 0 … kRampCoverage).
RampGlyph GlyphForCoverage(int32_t coverage);

}  // namespace quoddle
