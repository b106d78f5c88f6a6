// Rows of straight alpha composited over white, with OverWhite's arithmetic (picture/alpha.h) four pixels at a time:
// the same bytes, at a quarter of the cost where the processor has SSE2 (every x86-64 one).
//
// OverWhite(c, a) = ⌊(c·a + 255·(255 − a) + 127) / 255⌋ = ⌊t / 255⌋ with t = 65152 − a·(255 − c), at most 65152, so
// t and a·(255 − c) fit 16-bit lanes, and ⌊t / 255⌋ = (t + 1 + ⌊t / 256⌋) >> 8 for every t up to 65534 (checked for
// every c and a by the plug-in tests).
#pragma once

#include <cstddef>
#include <cstdint>

namespace quoddle::plugin {

// `width` pixels of blue, green, red, alpha into blue, green, red. `bgr` may be `bgra` itself.
void BgraRowOverWhite(const uint8_t* bgra, uint8_t* bgr, size_t width);

// `width` pixels of red, green, blue, alpha, 8 bits a sample, into blue, green, red.
void RgbaRowOverWhite(const uint8_t* rgba, uint8_t* bgr, size_t width);

// `width` pixels of red, green, blue, alpha, 16 bits a sample big-endian (as PNG stores them), each taken by its
// high byte, into blue, green, red.
void Rgba16RowOverWhite(const uint8_t* rgba, uint8_t* bgr, size_t width);

}  // namespace quoddle::plugin
