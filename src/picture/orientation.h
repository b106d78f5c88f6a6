// Turning a picture as stored into the picture as it is meant to be seen, for the eight orientations a file may
// store (the EXIF Orientation tag's numbers, SPI_ORIENTATION_* in the plug-in interface).
#pragma once

#include <cstdint>

#include "picture/picture.h"

namespace quoddle {

// The picture that `stored`, kept in `orientation` (1 … 8), shows upright: mirrored, turned, or both. Orientations 5
// to 8 swap the sides. 1 (and anything outside 1 … 8) hands `stored` back as it is, without a copy.
Picture Upright(Picture stored, int32_t orientation);

}  // namespace quoddle
