// The 256-entry gray colour table of 8-bit gray DIBs: entry v is blue = green = red = v.
#pragma once

#include <cstdint>

namespace quoddle::plugin {

inline constexpr uint32_t kGrayLevels = 256;

// Fills kGrayLevels entries of blue, green, red, 0.
inline void FillGrayPalette(uint8_t* palette) {
  for (uint32_t v = 0; v < kGrayLevels; ++v) {
    palette[4 * v + 0] = palette[4 * v + 1] = palette[4 * v + 2] = static_cast<uint8_t>(v);
    palette[4 * v + 3] = 0;
  }
}

}  // namespace quoddle::plugin
