// The character table of the text picture: entry 255 − g holds the character for gray level g.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace quoddle {

// 256 entries of 32 bits; the character sits in the lowest byte. Dark cells (g = 0, entry 255) take dense glyphs,
// white (g = 254, entry 1) a blank; entry 0 is never used because the gray level never exceeds 254.
using GrayCharTable = std::array<uint32_t, 256>;

GrayCharTable MakeGrayChars();

// The table for light text on a dark background: the character for gray level g is the one `table` gives
// 254 − g, so white takes the densest glyph and black the blank. The gray level runs from 0 to 254, so the mirror
// keeps that range, and entry 0 stays unused.
GrayCharTable InvertGrayChars(const GrayCharTable& table);

inline char CharForGray(const GrayCharTable& table, int32_t gray) {
  return static_cast<char>(table[static_cast<size_t>(255 - gray)] & 0xFF);
}

}  // namespace quoddle
