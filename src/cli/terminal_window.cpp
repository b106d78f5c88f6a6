// The terminal's window through ioctl, and the environment variables terminals and users set.
#include "cli/terminal_window.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string>
#include <string_view>

namespace quoddle::cli {

namespace {

// Answers what the terminal and the environment say about size, character set and colour.
// Environment gives an empty view for an unset variable, so the functions built on it treat unset
// and empty alike. Unknown sizes come back as 0, which callers take as the sign to try their next
// source.
std::string_view Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string_view(value) : std::string_view();
}

bool ContainsUtf8(std::string_view locale) {
  std::string lowered(locale);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  return lowered.find("utf-8") != std::string::npos || lowered.find("utf8") != std::string::npos;
}

}  // namespace

TerminalWindow WindowOf(int descriptor) {
  winsize size{};
  if (::isatty(descriptor) != 1 || ::ioctl(descriptor, TIOCGWINSZ, &size) != 0) return {};
  TerminalWindow window{size.ws_col, size.ws_row, 0};
  // Any zero here would divide by zero or give a meaningless shape, so cellAspect stays 0,
  // unknown. An 80 by 24 window of 640 by 384 pixels gives 2 * kSquareCell.
  if (size.ws_col > 0 && size.ws_row > 0 && size.ws_xpixel > 0 && size.ws_ypixel > 0) {
    // (ypixel ÷ rows) ÷ (xpixel ÷ columns), in millionths; each factor < 2^16.
    const int64_t aspect =
        int64_t{size.ws_ypixel} * size.ws_col * kSquareCell / (int64_t{size.ws_xpixel} * size.ws_row);
    window.cellAspect = std::clamp(aspect, kMinCellAspect, kMaxCellAspect);
  }
  return window;
}

bool LocaleIsUtf8() {
  // The first variable that is not empty decides alone: LC_ALL=C gives false even when LANG is
  // en_US.UTF-8.
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const std::string_view locale = Environment(name);
    if (!locale.empty()) return ContainsUtf8(locale);
  }
  return false;
}

TerminalColours ColoursFor(ColourChoice choice) {
  if (choice == ColourChoice::kNever) return TerminalColours::kNone;
  // These two count only under auto; kAlways goes on to choose between the two palettes.
  if (choice == ColourChoice::kAuto && (!Environment("NO_COLOR").empty() || Environment("TERM") == "dumb")) {
    return TerminalColours::kNone;
  }
  const std::string_view colourTerm = Environment("COLORTERM");
  return colourTerm == "truecolor" || colourTerm == "24bit" ? TerminalColours::kTrueColour
                                                            : TerminalColours::kPalette256;
}

int32_t PositiveFromEnvironment(const char* name) {
  const std::string_view text = Environment(name);
  int32_t value = 0;
  // The whole text has to be a number: "80x", an empty value and one too large for int32_t all
  // give 0.
  const auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), value);
  return failed == std::errc() && end == text.data() + text.size() && value > 0 ? value : 0;
}

}  // namespace quoddle::cli
