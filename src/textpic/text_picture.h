// Turning a picture into a text picture: 80 cells a line, as many lines as keep its proportions, one character a
// cell chosen by the cell's gray level.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "picture/picture.h"
#include "textpic/gray_chars.h"

namespace quoddle {

inline constexpr int32_t kTextColumns = 80;

// height × columns ÷ width, truncated. Raises Error when the width is 0 (no picture open).
int32_t TextRowCount(int32_t width, int32_t height, int32_t columns = kTextColumns);

// Draws the whole of `source` over the whole of `destination` (already sized), taking whole source pixels: cell x
// takes column ⌊(2x + 1) · W / (2 · columns)⌋, the pixel under the cell's centre, and rows likewise. A destination
// as large as the source takes it pixel for pixel.
void StretchPicture(const Picture& source, Picture& destination);

// One line per row of `cells`, one character per pixel.
std::vector<std::string> TextLinesOf(const Picture& cells, const GrayCharTable& table);

// The whole conversion: counts the rows, sizes `work` to columns × rows, stretches `source` onto it and reads the
// lines off it. `work` is left holding the stretched picture.
std::vector<std::string> MakeTextLines(const Picture& source, const GrayCharTable& table, Picture& work,
                                       int32_t columns = kTextColumns);

}  // namespace quoddle
