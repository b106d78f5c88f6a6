// Writes the terminal picture's lines: the colour of each cell, the run-merging SGR writer and the palette cache.
#include "textpic/terminal_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "textpic/glyph_coverage.h"
#include "textpic/terminal_colour.h"

namespace quoddle {

namespace {

constexpr std::string_view kUpperHalf = "\xe2\x96\x80";  // U+2580 UPPER HALF BLOCK
constexpr std::string_view kLowerHalf = "\xe2\x96\x84";  // U+2584 LOWER HALF BLOCK
constexpr std::string_view kReset = "\x1b[0m";

// A colour as the terminal is told it: 0xRRGGBB, or a palette index; kDefault for the terminal's own.
using ColourCode = int64_t;
constexpr ColourCode kDefault = -1;

using Linear = std::array<double, 3>;  // red, green, blue in linear light, 0 … 1

// The sRGB bytes of a colour in linear light, each channel clamped to 0 … 1.
std::array<uint8_t, 3> Bytes(const Linear& colour) {
  const auto byte = [](double value) {
    return SrgbOfLinear(static_cast<uint32_t>(std::lround(std::clamp(value, 0.0, 1.0) * kLinearWhite)));
  };
  return {byte(colour[0]), byte(colour[1]), byte(colour[2])};
}

// Turns colours into codes and writes SGR sequences where a line's colours change.
class Painter {
 public:
  Painter(TerminalColours colours, std::string& out) : colours_(colours), out_(out) {
    if (colours_ == TerminalColours::kPalette256) cache_.assign(kCacheSize, 0);
  }

  ColourCode Code(uint8_t red, uint8_t green, uint8_t blue) {
    const uint32_t rgb = uint32_t{red} << 16 | uint32_t{green} << 8 | blue;
    if (colours_ == TerminalColours::kTrueColour) return rgb;
    // A cell's colour often repeats its neighbour's: 65,536 slots keep the search for the few hundred in play.
    uint32_t& slot = cache_[(rgb * 2654435761U) >> 16];
    if ((slot >> 8) != rgb || (slot & 0xFF) == 0)
      slot = rgb << 8 | static_cast<uint32_t>(NearestPaletteIndex(red, green, blue));
    return slot & 0xFF;
  }
  ColourCode Code(const Linear& colour) {
    const auto [red, green, blue] = Bytes(colour);
    return Code(red, green, blue);
  }

  // The codes of two parts of a cell that the eye mixes, the first `firstShare` of it (NearestPalettePair).
  std::array<ColourCode, 2> Pair(const std::array<uint8_t, 3>& first, const std::array<uint8_t, 3>& second,
                                 double firstShare) {
    if (colours_ == TerminalColours::kTrueColour) {
      return {Code(first[0], first[1], first[2]), Code(second[0], second[1], second[2])};
    }
    const PalettePair pair = NearestPalettePair(first, second, firstShare);
    return {pair.first, pair.second};
  }

  // The light of the colour a code shows.
  Linear Shown(ColourCode code) const {
    std::array<uint8_t, 3> rgb{};
    if (colours_ == TerminalColours::kTrueColour) {
      rgb = {static_cast<uint8_t>(code >> 16), static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)};
    } else {
      rgb = PaletteColour(static_cast<int32_t>(code));
    }
    const auto& linear = LinearOfSrgb();
    return {linear[rgb[0]] / double{kLinearWhite}, linear[rgb[1]] / double{kLinearWhite},
            linear[rgb[2]] / double{kLinearWhite}};
  }

  bool exact() const { return colours_ == TerminalColours::kTrueColour; }
  ColourCode fg() const { return fg_; }
  ColourCode bg() const { return bg_; }

  void Set(ColourCode fg, ColourCode bg) {
    if (fg == fg_ && bg == bg_) return;
    out_ += "\x1b[";
    if (fg != fg_) Append(38, fg);
    if (fg != fg_ && bg != bg_) out_ += ';';
    if (bg != bg_) Append(48, bg);
    out_ += 'm';
    fg_ = fg;
    bg_ = bg;
  }

  void EndLine() {
    if (fg_ != kDefault || bg_ != kDefault) out_ += kReset;
    out_ += '\n';
    fg_ = bg_ = kDefault;
  }

 private:
  static constexpr size_t kCacheSize = size_t{1} << 16;

  void Number(int64_t value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out_.append(digits, end);
  }

  // "38;2;R;G;B" or "38;5;N" (48 for the background).
  void Append(int32_t layer, ColourCode code) {
    Number(layer);
    if (colours_ == TerminalColours::kTrueColour) {
      out_ += ";2;";
      Number(code >> 16);
      out_ += ';';
      Number(code >> 8 & 0xFF);
      out_ += ';';
      Number(code & 0xFF);
    } else {
      out_ += ";5;";
      Number(code);
    }
  }

  TerminalColours colours_;
  std::string& out_;
  std::vector<uint32_t> cache_;  // for the palette: red, green, blue and the index found, 0 where empty
  ColourCode fg_ = kDefault;
  ColourCode bg_ = kDefault;
};

// The mean light of a cell's two halves (blue, green, red bytes each).
Linear CellLight(const uint8_t* top, const uint8_t* bottom) {
  const auto& linear = LinearOfSrgb();
  constexpr double kScale = 2.0 * kLinearWhite;
  return {(linear[top[2]] + linear[bottom[2]]) / kScale, (linear[top[1]] + linear[bottom[1]]) / kScale,
          (linear[top[0]] + linear[bottom[0]]) / kScale};
}

// The ramp's character for a cell of `luminance` (0 … 1) that lights as much of itself as the luminance asks.
RampGlyph GlyphFor(double luminance) {
  return GlyphForCoverage(static_cast<int32_t>(std::lround(luminance * kRampCoverage)));
}

// With the palette the two halves are chosen together, so that the cell's light stays the picture's.
void BlockCell(const uint8_t* top, const uint8_t* bottom, Painter& painter, std::string& out) {
  const auto [upper, lower] = painter.Pair({top[2], top[1], top[0]}, {bottom[2], bottom[1], bottom[0]}, 0.5);
  if (upper == lower) {
    painter.Set(painter.fg(), upper);
    out += ' ';
    return;
  }
  const int32_t asUpper = (painter.fg() != upper) + (painter.bg() != lower);
  const int32_t asLower = (painter.fg() != lower) + (painter.bg() != upper);
  if (asLower < asUpper) {
    painter.Set(lower, upper);
    out += kLowerHalf;
  } else {
    painter.Set(upper, lower);
    out += kUpperHalf;
  }
}

// The glyph's light over the background's equals the cell's: (1 − c)·B + c·F = C. The glyph takes the cell's
// colour at twice the background's light, or half of it where twice would pass white, so that it stands out in
// the cell's own hue; the background then makes up for the glyph's colour as the terminal shows it.
void AsciiCell(const uint8_t* top, const uint8_t* bottom, Painter& painter, std::string& out) {
  const Linear cell = CellLight(top, bottom);
  const RampGlyph glyph = GlyphFor(Luminance(cell[0], cell[1], cell[2]));
  if (glyph.coverage == 0) {
    painter.Set(painter.fg(), painter.Code(cell));
    out += ' ';
    return;
  }
  const double covered = glyph.coverage / 1000.0;
  const double brightest = std::max({cell[0], cell[1], cell[2]});
  double contrast = 2.0;
  if (brightest * contrast / ((1 - covered) + covered * contrast) > 1) contrast = 0.5;
  const double backgroundScale = 1 / ((1 - covered) + covered * contrast);
  const double glyphScale = contrast * backgroundScale;
  const Linear glyphColour{cell[0] * glyphScale, cell[1] * glyphScale, cell[2] * glyphScale};
  const Linear backgroundColour{cell[0] * backgroundScale, cell[1] * backgroundScale, cell[2] * backgroundScale};
  const auto [fg, bg] = painter.Pair(Bytes(glyphColour), Bytes(backgroundColour), covered);
  if (painter.exact()) {
    // In 24-bit colour the background makes up for the glyph's rounding exactly.
    const Linear shown = painter.Shown(fg);
    Linear background{};
    for (size_t i = 0; i < background.size(); ++i) background[i] = (cell[i] - covered * shown[i]) / (1 - covered);
    painter.Set(fg, painter.Code(background));
  } else {
    painter.Set(fg, bg);
  }
  out += glyph.glyph;
}

void PlainCell(const uint8_t* top, const uint8_t* bottom, TerminalBackground background, std::string& out) {
  const Linear cell = CellLight(top, bottom);
  const double luminance = Luminance(cell[0], cell[1], cell[2]);
  out += GlyphFor(background == TerminalBackground::kDark ? luminance : 1 - luminance).glyph;
}

}  // namespace

std::string MakeTerminalText(const Picture& halves, const TerminalStyle& style) {
  if (halves.height() % 2 != 0) throw std::invalid_argument("MakeTerminalText needs two half rows a row of cells");
  std::string out;
  out.reserve(static_cast<size_t>(halves.width()) * static_cast<size_t>(halves.height()) * 8);
  Painter painter(style.colours, out);
  for (int32_t y = 0; y < halves.height(); y += 2) {
    const uint8_t* top = halves.row(y);
    const uint8_t* bottom = halves.row(y + 1);
    for (int32_t x = 0; x < halves.width(); ++x, top += 3, bottom += 3) {
      if (style.colours == TerminalColours::kNone) {
        PlainCell(top, bottom, style.background, out);
      } else if (style.symbols == TerminalSymbols::kBlock) {
        BlockCell(top, bottom, painter, out);
      } else {
        AsciiCell(top, bottom, painter, out);
      }
    }
    painter.EndLine();
  }
  return out;
}

}  // namespace quoddle
