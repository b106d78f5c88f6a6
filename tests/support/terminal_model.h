// A small terminal for the tests: draws what a program writes (characters and SGR colour sequences) on a grid of
// cells, black or white, and gives the light of each cell's upper and lower half; and the picture's own light, boxed
// to the same cells, with the correlation of the two.
//
// A half block lights its half in the foreground colour and the other in the background's; a character of the gray
// ramp lights its share of the cell (GlyphForCoverage's table) in the foreground colour, the rest in the
// background's; light is linear (Rec. 709 luminance of the linearised sRGB colour). Anything a terminal would show
// otherwise is a fault: another sequence or character, a colour still set at a line's end, lines of unequal length.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "picture/picture.h"
#include "textpic/glyph_coverage.h"
#include "textpic/terminal_colour.h"

namespace quoddle::test {

struct TerminalDrawing {
  int32_t columns = 0;
  int32_t rows = 0;
  std::vector<double> upper, lower;  // each cell's halves, row by row, 0 … 1
  std::string fault;                 // the first thing drawn wrongly; "" when none
  int32_t sequences = 0;             // SGR sequences written

  double Cell(size_t i) const { return (upper[i] + lower[i]) / 2; }
  std::vector<double> Cells() const {
    std::vector<double> cells(upper.size());
    for (size_t i = 0; i < cells.size(); ++i) cells[i] = Cell(i);
    return cells;
  }
};

inline double LinearLightOf(int32_t byte) {
  const double v = byte / 255.0;
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

inline double LightOf(int32_t red, int32_t green, int32_t blue) {
  return 0.2126 * LinearLightOf(red) + 0.7152 * LinearLightOf(green) + 0.0722 * LinearLightOf(blue);
}

// The share of its cell each character of the ramp lights.
inline const std::map<char, double>& RampCoverage() {
  static const std::map<char, double> coverage = [] {
    std::map<char, double> table;
    for (int32_t c = 0; c <= kRampCoverage; ++c) {
      const RampGlyph glyph = GlyphForCoverage(c);
      table[glyph.glyph] = glyph.coverage / 1000.0;
    }
    return table;
  }();
  return coverage;
}

class TerminalModel {
 public:
  explicit TerminalModel(bool light) : paper_(light ? 1.0 : 0.0), ink_(light ? 0.0 : 1.0) {}

  TerminalDrawing Draw(std::string_view text) {
    drawing_ = {};
    line_.clear();
    fg_ = bg_ = -1;
    for (size_t at = 0; at < text.size() && drawing_.fault.empty();) at = Step(text, at);
    if (drawing_.fault.empty() && (!line_.empty() || text.empty() || text.back() != '\n')) {
      Fault("the text does not end with a line end");
    }
    return drawing_;
  }

 private:
  size_t Step(std::string_view text, size_t at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte == 0x1b) return Sequence(text, at);
    if (byte == '\n') {
      EndLine();
      return at + 1;
    }
    if (text.substr(at, 3) == "\xe2\x96\x80" || text.substr(at, 3) == "\xe2\x96\x84") {
      const bool upperHalf = text[at + 2] == '\x80';
      line_.push_back(upperHalf ? std::array<double, 2>{Fg(), Bg()} : std::array<double, 2>{Bg(), Fg()});
      return at + 3;
    }
    const auto glyph = RampCoverage().find(static_cast<char>(byte));
    if (glyph == RampCoverage().end()) {
      Fault("a character outside the ramp: byte " + std::to_string(byte));
      return at + 1;
    }
    const double light = Bg() + glyph->second * (Fg() - Bg());
    line_.push_back({light, light});
    return at + 1;
  }

  size_t Sequence(std::string_view text, size_t at) {
    const size_t end = text.find('m', at);
    if (text.substr(at, 2) != "\x1b[" || end == std::string_view::npos) {
      Fault("an escape that is not an SGR sequence");
      return text.size();
    }
    std::vector<int32_t> codes;
    for (size_t i = at + 2; i <= end; ++i) {
      if (codes.empty() || text[i - 1] == ';') codes.push_back(0);
      if (text[i] >= '0' && text[i] <= '9') {
        codes.back() = codes.back() * 10 + (text[i] - '0');
      } else if (text[i] != ';' && text[i] != 'm') {
        Fault("a sequence other than SGR");
      }
    }
    ++drawing_.sequences;
    for (size_t i = 0; i < codes.size(); ++i) {
      const int32_t code = codes[i];
      if (code == 0) {
        fg_ = bg_ = -1;
      } else if ((code == 38 || code == 48) && i + 2 < codes.size() && codes[i + 1] == 5) {
        if (codes[i + 2] < 16 || codes[i + 2] > 255) Fault("a palette colour of the terminal's theme");
        const auto rgb = PaletteColour(codes[i + 2]);
        (code == 38 ? fg_ : bg_) = LightOf(rgb[0], rgb[1], rgb[2]);
        i += 2;
      } else if ((code == 38 || code == 48) && i + 4 < codes.size() && codes[i + 1] == 2) {
        (code == 38 ? fg_ : bg_) = LightOf(codes[i + 2], codes[i + 3], codes[i + 4]);
        i += 4;
      } else {
        Fault("an SGR code this picture should not need: " + std::to_string(code));
      }
    }
    return end + 1;
  }

  void EndLine() {
    if (fg_ >= 0 || bg_ >= 0) Fault("a colour is still set at the end of line " + std::to_string(drawing_.rows + 1));
    if (drawing_.rows > 0 && static_cast<int32_t>(line_.size()) != drawing_.columns) Fault("lines of unequal length");
    drawing_.columns = static_cast<int32_t>(line_.size());
    for (const auto& [upper, lower] : line_) {
      drawing_.upper.push_back(upper);
      drawing_.lower.push_back(lower);
    }
    ++drawing_.rows;
    line_.clear();
  }

  void Fault(const std::string& what) {
    if (drawing_.fault.empty()) drawing_.fault = what;
  }

  double Fg() const { return fg_ >= 0 ? fg_ : ink_; }
  double Bg() const { return bg_ >= 0 ? bg_ : paper_; }

  double paper_, ink_;
  double fg_ = -1, bg_ = -1;  // the light of the colours set; -1 for the terminal's own
  TerminalDrawing drawing_;
  std::vector<std::array<double, 2>> line_;
};

inline TerminalDrawing DrawOnTerminal(std::string_view text, bool lightTerminal = false) {
  return TerminalModel(lightTerminal).Draw(text);
}

// The mean light of each of columns × rows boxes of `picture` (each at least one pixel), row by row.
inline std::vector<double> BoxedLight(const Picture& picture, int32_t columns, int32_t rows) {
  std::vector<double> boxes;
  const auto edge = [](int32_t i, int32_t count, int32_t length) {
    return static_cast<int32_t>(std::lround(static_cast<double>(i) * length / count));
  };
  for (int32_t y = 0; y < rows; ++y) {
    const int32_t top = edge(y, rows, picture.height());
    const int32_t bottom = std::max(edge(y + 1, rows, picture.height()), top + 1);
    for (int32_t x = 0; x < columns; ++x) {
      const int32_t left = edge(x, columns, picture.width());
      const int32_t right = std::max(edge(x + 1, columns, picture.width()), left + 1);
      double sum = 0;
      for (int32_t v = top; v < bottom; ++v) {
        const uint8_t* pixel = picture.row(std::min(v, picture.height() - 1));
        for (int32_t u = left; u < right; ++u) {
          const uint8_t* p = pixel + 3 * std::min(u, picture.width() - 1);
          sum += LightOf(p[2], p[1], p[0]);
        }
      }
      boxes.push_back(sum / ((bottom - top) * (right - left)));
    }
  }
  return boxes;
}

// Pearson's correlation of two equally long series; 0 when either is flat.
inline double Correlation(const std::vector<double>& a, const std::vector<double>& b) {
  const size_t n = std::min(a.size(), b.size());
  double meanA = 0, meanB = 0;
  for (size_t i = 0; i < n; ++i) meanA += a[i], meanB += b[i];
  meanA /= static_cast<double>(n);
  meanB /= static_cast<double>(n);
  double ab = 0, aa = 0, bb = 0;
  for (size_t i = 0; i < n; ++i) {
    ab += (a[i] - meanA) * (b[i] - meanB);
    aa += (a[i] - meanA) * (a[i] - meanA);
    bb += (b[i] - meanB) * (b[i] - meanB);
  }
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

}  // namespace quoddle::test
