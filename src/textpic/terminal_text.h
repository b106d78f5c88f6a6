// The terminal picture: cells (TerminalCells' halves) written as characters and SGR colour sequences.
//
// With colour, every cell's background is painted, so the picture looks the same on any terminal theme:
// - block: the upper half block (U+2580) in the upper half's colour over the lower half's as the background
//   (or the lower half block the other way round, when that changes fewer colours); a cell of one colour is a
//   blank on its background;
// - ascii: a character of the gray ramp chosen by the cell's luminance, in a shade of the cell's colour against a
//   background that makes up for it, so that the cell's light is the picture's.
// A colour is written only where it changes along a line, and a line that set one ends with ESC [ 0 m, so that
// none leaks into the next line, into `| head`'s last line or into the prompt.
//
// Without colour the gray ramp carries the picture alone, each cell lighting as much of itself as the picture's
// luminance asks (dense characters for light cells on a dark terminal, for dark ones on a light terminal); the
// block symbols need colour, so plain text takes the ramp whatever the symbols.
#pragma once

#include <string>

#include "picture/picture.h"

namespace quoddle {

enum class TerminalSymbols { kBlock, kAscii };
enum class TerminalColours { kNone, kPalette256, kTrueColour };
enum class TerminalBackground { kDark, kLight };

struct TerminalStyle {
  TerminalSymbols symbols = TerminalSymbols::kBlock;
  TerminalColours colours = TerminalColours::kTrueColour;
  TerminalBackground background = TerminalBackground::kDark;  // for plain text: which way the ramp runs
};

// The lines of the picture whose halves are `halves` (columns × 2 rows, TerminalCells::halves), each ending in a
// line feed. A picture with an odd number of half rows is a programming error (std::invalid_argument).
std::string MakeTerminalText(const Picture& halves, const TerminalStyle& style);

}  // namespace quoddle
