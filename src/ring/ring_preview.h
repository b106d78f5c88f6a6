// A contact sheet of a ring set: the 33 renditions in a grid, each scaled up by whole pixels so that the small
// ones can be seen, its colour square above its gray square and its edge written above them.
#pragma once

#include <cstdint>

#include "picture/picture.h"
#include "ring/ring_set.h"

namespace quoddle {

// Where rendition i sits on the sheet, and its scale.
struct SheetCell {
  int32_t left;       // x of the colour and gray squares
  int32_t colourTop;  // y of the colour square
  int32_t grayTop;    // y of the gray square
  int32_t scale;      // each ring pixel is scale × scale sheet pixels
};

SheetCell SheetCellOf(int32_t rendition);
Picture DrawContactSheet(const RingData& ring);

}  // namespace quoddle
