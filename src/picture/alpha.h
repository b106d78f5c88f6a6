// Compositing a straight-alpha channel over white, the one formula every reader uses.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quoddle {

// channel · alpha / 255 + 255 · (255 − alpha) / 255, rounded to nearest: opaque keeps the channel, transparent
// gives white.
constexpr uint8_t OverWhite(uint32_t channel, uint32_t alpha) {
  return static_cast<uint8_t>((channel * alpha + 255 * (255 - alpha) + 127) / 255);
}

static_assert(OverWhite(10, 255) == 10 && OverWhite(10, 0) == 255 && OverWhite(0, 128) == 127);

// `width` pixels of B, G, R, A (straight alpha) composited over white into B, G, R. `out` may be `in` itself: each
// pixel is read whole before its three bytes are written, and they never reach past it.
inline void BgraOverWhite(const uint8_t* in, uint8_t* out, size_t width) {
  for (size_t x = 0; x < width; ++x, in += 4, out += 3) {
    const uint8_t blue = in[0], green = in[1], red = in[2], alpha = in[3];
    out[0] = OverWhite(blue, alpha), out[1] = OverWhite(green, alpha), out[2] = OverWhite(red, alpha);
  }
}

}  // namespace quoddle
