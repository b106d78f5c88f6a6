// Colour for the terminal picture: sRGB bytes to linear light and back, luminance, and the nearest colour of the
// terminal's 256-colour palette, judged in a perceptual space (Oklab).
#pragma once

#include <array>
#include <cstdint>

namespace quoddle {

// Linear light in 16 bits: 0 is black, kLinearWhite the full intensity of a channel.
inline constexpr uint32_t kLinearWhite = 65535;

// The light of an sRGB byte (the sRGB transfer curve), rounded to 16 bits: 256 entries, increasing.
const std::array<uint16_t, 256>& LinearOfSrgb();

// The sRGB byte whose light is nearest `linear` (0 … kLinearWhite): the inverse of LinearOfSrgb.
uint8_t SrgbOfLinear(uint32_t linear);

// The luminance of a colour given in linear light (0 … 1 each): Rec. 709 weights, the eye's sensitivity.
inline double Luminance(double red, double green, double blue) { return 0.2126 * red + 0.7152 * green + 0.0722 * blue; }

// The xterm palette's colours 16 … 255 (the 6 × 6 × 6 cube, then 24 grays) as red, green, blue bytes. Colours 0 …
// 15 are left out: terminals give them the colours of their theme, so no one knows what they look like.
std::array<uint8_t, 3> PaletteColour(int32_t index);

// The palette colour (16 … 255) nearest to red, green, blue bytes, by distance in Oklab: a blue and a green of
// the same bytes' distance look far apart, and truncating each channel's bits (the usual shortcut) makes dark
// colours black and shifts hues.
int32_t NearestPaletteIndex(uint8_t red, uint8_t green, uint8_t blue);

// Two palette colours (16 … 255) for two parts of a cell that the eye mixes, the first covering `firstShare` (0 … 1)
// of it: of the four nearest to each part's colour, the two whose mix in linear light is nearest the mix of the
// colours asked for, in Oklab, each part staying near its own colour. Nearest colours alone leave a cell's light
// off by up to half a step of the palette's six levels a channel, in the same direction over a whole smooth area.
struct PalettePair {
  int32_t first;
  int32_t second;
};
PalettePair NearestPalettePair(const std::array<uint8_t, 3>& first, const std::array<uint8_t, 3>& second,
                               double firstShare);

}  // namespace quoddle
