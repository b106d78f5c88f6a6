// Writes the coloured lines: one escape sequence per run of one colour, one reset per line that has a colour.
#include "textpic/ansi_text.h"

#include <cstdio>

namespace quoddle {

std::string MakeAnsiText(const TextPicture& text, LineEnd end) {
  CheckLinesMatchCells(text, "MakeAnsiText");
  const std::string_view ending = LineEndBytes(end);
  std::string out;
  for (int32_t y = 0; y < text.cells.height(); ++y) {
    const std::string& line = text.lines[static_cast<size_t>(y)];
    const uint8_t* pixel = text.cells.row(y);
    bool coloured = false;
    uint8_t last[3] = {};
    for (size_t x = 0; x < line.size(); ++x, pixel += 3) {
      const bool same = coloured && pixel[0] == last[0] && pixel[1] == last[1] && pixel[2] == last[2];
      if (line[x] != ' ' && !same) {
        char sequence[24];  // "\x1b[38;2;255;255;255m" is 19 bytes
        const int length = std::snprintf(sequence, sizeof sequence, "\x1b[38;2;%u;%u;%um", unsigned{pixel[2]},
                                         unsigned{pixel[1]}, unsigned{pixel[0]});
        out.append(sequence, static_cast<size_t>(length));
        last[0] = pixel[0], last[1] = pixel[1], last[2] = pixel[2];
        coloured = true;
      }
      out += line[x];
    }
    if (coloured) out += "\x1b[0m";
    out += ending;
  }
  return out;
}

}  // namespace quoddle
