// Writes the HTML form of a text picture: a <pre> of coloured runs on a white (or black) page.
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

constexpr std::string_view kHead =
    "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>";
// Every cell is 10 × 10 pixels: the lines are 10px apart, and letter-spacing tops each character's advance (1ch,
// the same for every glyph of a monospace font) up to 10px, whatever font the browser finds. The bold weight keeps
// thin glyphs in light colours readable. The <pre> is as wide as its lines, so the page is the picture's shape.
constexpr std::string_view kPreStyle =
    "pre { margin: 0; padding: 8px; width: max-content; "
    "font: bold 12px/10px \"DejaVu Sans Mono\", Menlo, Consolas, monospace; letter-spacing: calc(10px - 1ch); ";
// A filled cell's background must cover exactly its line, not the font's taller glyph box: as an inline block,
// each run is one line high, so the backgrounds tile without gaps and no row paints over the one above.
constexpr std::string_view kFillStyle = "pre span { display: inline-block; }\n";
constexpr std::string_view kTail = "</pre>\n</body>\n</html>\n";

uint32_t ColourOf(const uint8_t* pixel) { return uint32_t{pixel[2]} << 16 | uint32_t{pixel[1]} << 8 | pixel[0]; }

// The letter on a filled cell: the cell's colour halfway to black on a light page, halfway to white on a dark one,
// so it stands out from its own background in the cell's hue.
uint32_t ShadeOf(uint32_t colour, bool dark) {
  uint32_t shade = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t channel = colour >> shift & 0xFF;
    shade |= (dark ? channel + (255 - channel) / 2 : channel / 2) << shift;
  }
  return shade;
}

void OpenRun(std::string& page, uint32_t colour, const HtmlStyle& style) {
  char tag[64];
  const unsigned value = colour;
  if (style.fill) {
    static_cast<void>(std::snprintf(tag, sizeof tag, "<span style=\"background:#%06x;color:#%06x\">", value,
                                    static_cast<unsigned>(ShadeOf(colour, style.dark))));
  } else {
    static_cast<void>(std::snprintf(tag, sizeof tag, "<span style=\"color:#%06x\">", value));
  }
  page += tag;
}

void AppendStyle(std::string& page, const HtmlStyle& style) {
  page += "</title>\n<style>\n";
  page += style.dark ? "body { margin: 0; background: #000000; }\n" : "body { margin: 0; background: #ffffff; }\n";
  page += kPreStyle;
  page += style.dark ? "color: #ffffff; }\n" : "color: #000000; }\n";
  if (style.fill) page += kFillStyle;
  page += "</style>\n</head>\n<body>\n<pre>";
}

// The lines with their colour runs. A line end changes no colour, so a run of letters may go on past it; a filled
// run may not, since an inline block holding a line end would be two lines high.
void AppendRuns(std::string& page, const TextPicture& text, const HtmlStyle& style) {
  bool open = false;
  uint32_t current = 0;
  for (int32_t y = 0; y < text.cells.height(); ++y) {
    const std::string& line = text.lines[static_cast<size_t>(y)];
    const uint8_t* pixel = text.cells.row(y);
    for (size_t x = 0; x < line.size(); ++x, pixel += 3) {
      const uint32_t colour = ColourOf(pixel);
      if (!open || colour != current) {
        if (open) page += "</span>";
        OpenRun(page, colour, style);
        open = true;
        current = colour;
      }
      page += EscapeHtml(std::string_view(&line[x], 1));
    }
    if (open && style.fill) {
      page += "</span>";
      open = false;
    }
    page += '\n';
  }
  if (open) page += "</span>";
}

}  // namespace

std::string MakeHtmlPage(std::string_view title, const TextPicture& text, const HtmlStyle& style) {
  CheckLinesMatchCells(text, "MakeHtmlPage");
  if (style.fill && !style.coloured) throw std::invalid_argument("MakeHtmlPage fills cells only in colour");
  std::string page;
  const size_t cells = text.lines.size() * static_cast<size_t>(text.cells.width());
  page.reserve(kHead.size() + title.size() + 512 + kTail.size() + (style.coloured ? cells * 8 : cells) +
               text.lines.size() * 64);
  page += kHead;
  page += EscapeHtml(title);
  AppendStyle(page, style);
  if (style.coloured) {
    AppendRuns(page, text, style);
  } else {
    for (const std::string& line : text.lines) {
      page += EscapeHtml(line);
      page += '\n';
    }
  }
  page += kTail;
  return page;
}

}  // namespace quoddle
