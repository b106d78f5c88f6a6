// Fills the character table from a ten-step ramp, densest glyph first, that reads evenly in a monospace font.
#include "textpic/gray_chars.h"

#include <string_view>

namespace quoddle {

GrayCharTable MakeGrayChars() {
  constexpr std::string_view kRamp = "@%#*+=-:. ";
  GrayCharTable table{};
  for (int32_t gray = 0; gray <= 255; ++gray) {
    const size_t step = static_cast<size_t>(gray) * kRamp.size() / 256;  // 0 … 9, white (254) on the blank
    table[static_cast<size_t>(255 - gray)] = static_cast<uint8_t>(kRamp[step]);
  }
  return table;
}

GrayCharTable InvertGrayChars(const GrayCharTable& table) {
  GrayCharTable inverted = table;
  for (size_t gray = 0; gray <= 254; ++gray) inverted[255 - gray] = table[255 - (254 - gray)];
  return inverted;
}

}  // namespace quoddle
