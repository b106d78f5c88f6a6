// A text picture for a terminal: each character in its cell's colour, as 24-bit ANSI escape sequences.
//
// A character whose colour differs from the one before it on its line opens that colour with ESC [ 38;2;R;G;B m;
// a blank shows no colour, so it neither opens one nor ends a run. A line that opened a colour ends with ESC [ 0 m
// before its line end, so nothing of it leaks into the next line or the shell's prompt.
#pragma once

#include <string>

#include "textpic/text_file.h"
#include "textpic/text_picture.h"

namespace quoddle {

std::string MakeAnsiText(const TextPicture& text, LineEnd end);

}  // namespace quoddle
