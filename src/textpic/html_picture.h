// A text picture as a self-contained HTML page: the same rows and characters as the text picture, each character
// drawn in the colour of its cell, with runs of one colour merged into one element. Every cell is a square, so the
// page has its picture's proportions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "textpic/text_picture.h"

namespace quoddle {

// How the page draws its cells. The defaults give the window's page.
struct HtmlStyle {
  bool coloured = true;  // each character in its cell's colour; false: every character in the page's text colour
  bool dark = false;     // light text on a black page instead of dark text on a white one
  bool fill = false;     // each cell's colour as its background, its character in a shade of it (needs coloured)
};

// Escapes the five characters HTML gives a meaning: & < > " '.
std::string EscapeHtml(std::string_view text);

// The page of a text picture. `title` (the picture's file name) is escaped, so nothing in it or in the picture can
// end an element. The text inside the page's <pre> is the text picture's lines, each followed by a line feed.
std::string MakeHtmlPage(std::string_view title, const TextPicture& text, const HtmlStyle& style = {});

}  // namespace quoddle
