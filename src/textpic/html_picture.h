// A text picture as a self-contained HTML page: the same rows and characters as the text picture, each character
// drawn in the colour of its cell, with runs of one colour merged into one element.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "textpic/text_picture.h"

namespace quoddle {

// Escapes the five characters HTML gives a meaning: & < > " '.
std::string EscapeHtml(std::string_view text);

// The page of a text picture, each character in its cell's colour. `title` (the picture's file name) is escaped,
// so nothing in it or in the picture can end an element.
std::string MakeHtmlPage(std::string_view title, const TextPicture& text);

}  // namespace quoddle
