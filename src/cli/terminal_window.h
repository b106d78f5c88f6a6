// What the show command learns of the terminal it draws in: the window's size in cells and in pixels, the
// locale's character set and the colours the terminal takes, from the terminal itself and the environment.
#pragma once

#include <cstdint>

#include "cli/commands.h"

namespace quoddle::cli {

// The window of the terminal on `descriptor` (TIOCGWINSZ); 0 for each thing it does not tell, and for all of them
// when `descriptor` is not a terminal.
struct TerminalWindow {
  int32_t columns = 0;
  int32_t rows = 0;
  int64_t cellAspect = 0;  // a cell's height over its width in millionths, from the window's pixel size
};
TerminalWindow WindowOf(int descriptor);

// Whether characters are UTF-8: the first of LC_ALL, LC_CTYPE and LANG that is set names a UTF-8 locale.
bool LocaleIsUtf8();

// The colours `choice` gives: none for never; for auto, none when NO_COLOR is set (and not empty) or TERM is
// dumb; otherwise 24-bit when COLORTERM is truecolor or 24bit, else the 256-colour palette.
TerminalColours ColoursFor(ColourChoice choice);

// A positive whole number from the environment variable `name` (COLUMNS, LINES), or 0.
int32_t PositiveFromEnvironment(const char* name);

}  // namespace quoddle::cli
