// Compositing a straight-alpha channel over white, the one formula every reader uses.
#pragma once

#include <cstdint>

namespace quoddle {

// channel · alpha / 255 + 255 · (255 − alpha) / 255, rounded to nearest: opaque keeps the channel, transparent
// gives white.
constexpr uint8_t OverWhite(uint32_t channel, uint32_t alpha) {
  return static_cast<uint8_t>((channel * alpha + 255 * (255 - alpha) + 127) / 255);
}

static_assert(OverWhite(10, 255) == 10 && OverWhite(10, 0) == 255 && OverWhite(0, 128) == 127);

}  // namespace quoddle
