// Writes the HTML form of a text picture: a <pre> of coloured runs on a white page.
#include "textpic/html_picture.h"

#include <cstdio>
#include <stdexcept>

namespace quoddle {

std::string EscapeHtml(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&#39;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

namespace {

// White suits a text picture: light cells are blanks, so the page's own colour shows through them.
constexpr std::string_view kHead =
    "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>";
constexpr std::string_view kStyle =
    "</title>\n<style>\n"
    "body { margin: 0; background: #ffffff; }\n"
    "pre { margin: 0; padding: 8px; font: 10px/1 \"DejaVu Sans Mono\", Menlo, Consolas, monospace; }\n"
    "</style>\n</head>\n<body>\n<pre>";
constexpr std::string_view kTail = "</pre>\n</body>\n</html>\n";

uint32_t ColourOf(const uint8_t* pixel) { return uint32_t{pixel[2]} << 16 | uint32_t{pixel[1]} << 8 | pixel[0]; }

void OpenRun(std::string& page, uint32_t colour) {
  char tag[32];
  static_cast<void>(std::snprintf(tag, sizeof tag, "<span style=\"color:#%06x\">", static_cast<unsigned>(colour)));
  page += tag;
}

}  // namespace

std::string MakeHtmlPage(std::string_view title, const TextPicture& text) {
  const Picture& cells = text.cells;
  const std::vector<std::string>& lines = text.lines;
  if (lines.size() != static_cast<size_t>(cells.height())) {
    throw std::invalid_argument("MakeHtmlPage needs one line per row of cells");
  }
  for (const std::string& line : lines) {
    if (line.size() != static_cast<size_t>(cells.width())) {
      throw std::invalid_argument("MakeHtmlPage needs one character per cell");
    }
  }
  std::string page;
  page.reserve(kHead.size() + kStyle.size() + kTail.size() + lines.size() * (cells.width() * 4 + 64));
  page += kHead;
  page += EscapeHtml(title);
  page += kStyle;
  bool open = false;
  uint32_t current = 0;
  for (int32_t y = 0; y < cells.height(); ++y) {
    const uint8_t* pixel = cells.row(y);
    for (size_t x = 0; x < lines[y].size(); ++x, pixel += 3) {
      const uint32_t colour = ColourOf(pixel);
      if (!open || colour != current) {
        if (open) page += "</span>";
        OpenRun(page, colour);
        open = true;
        current = colour;
      }
      page += EscapeHtml(std::string_view(&lines[y][x], 1));
    }
    page += '\n';  // a line end changes no colour, so a run may go on past it
  }
  if (open) page += "</span>";
  page += kTail;
  return page;
}

}  // namespace quoddle
