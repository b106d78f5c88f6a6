// The progress bar: "[ 37/200] [#####.....]  18%  3.2/s  0:45 left  photo.jpg", drawn at most ten times a second.
#include "cli/progress.h"

#include <locale.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <vector>

#include "base/printable_text.h"
#include "cli/report.h"

namespace quoddle::cli {

namespace {

constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
constexpr size_t kBarCells = 20;

struct Glyph {
  size_t bytes;
  size_t columns;
};

size_t TerminalWidth() {
  struct winsize size {};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

std::string Duration(double seconds) {
  const long long whole = std::llround(seconds);
  char text[32];
  if (whole >= 3600) {
    (void)std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
  } else {
    (void)std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  }
  return text;
}

// The columns a code point takes on a terminal, by the C library's character tables for UTF-8 (whatever the
// process's own locale is): two for a wide character, none for a combining mark, one for anything it cannot say.
int CodePointColumns(char32_t code) {
  static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (utf8 == static_cast<locale_t>(nullptr)) return 1;
  const locale_t previous = ::uselocale(utf8);
  const int width = ::wcwidth(static_cast<wchar_t>(code));
  ::uselocale(previous);
  return width < 0 ? 1 : width;
}

// The bytes and the columns of each character of `text`, printable UTF-8 (PrintableName's).
std::vector<Glyph> GlyphsOf(const std::string& text) {
  std::vector<Glyph> glyphs;
  for (size_t at = 0; at < text.size();) {
    const size_t length = std::max<size_t>(Utf8SequenceLength(text, at), 1);
    const auto lead = static_cast<unsigned char>(text[at]);
    char32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) code = code << 6 | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    glyphs.push_back({length, static_cast<size_t>(CodePointColumns(code))});
    at += length;
  }
  return glyphs;
}

// The first bytes of `text` that fill at most `columns` columns, never cutting a character apart.
std::string Head(const std::string& text, size_t columns) {
  size_t used = 0, bytes = 0;
  for (const Glyph& glyph : GlyphsOf(text)) {
    if (used + glyph.columns > columns) break;
    used += glyph.columns;
    bytes += glyph.bytes;
  }
  return text.substr(0, bytes);
}

// `text` in at most `columns` columns: whole, or "..." and as much of its end as fits, where a picture's file
// name is.
std::string Tail(const std::string& text, size_t columns) {
  const std::vector<Glyph> glyphs = GlyphsOf(text);
  size_t used = 0;
  for (const Glyph& glyph : glyphs) used += glyph.columns;
  if (used <= columns) return text;
  if (columns < 4) return {};
  size_t kept = 0, bytes = 0;
  for (auto glyph = glyphs.rbegin(); glyph != glyphs.rend() && kept + glyph->columns <= columns - 3; ++glyph) {
    kept += glyph->columns;
    bytes += glyph->bytes;
  }
  return "..." + text.substr(text.size() - bytes);
}

}  // namespace

BatchProgress::BatchProgress(size_t total, bool shown) : total_(total), shown_(shown && total > 1) {}

BatchProgress::~BatchProgress() {
  const std::lock_guard lock(mutex_);
  Clear();
}

std::string BatchProgress::BarText(size_t done, size_t total, Clock::duration elapsed, const std::string& picture,
                                   size_t width) {
  const int digits = std::snprintf(nullptr, 0, "%zu", total);
  char head[160];
  const size_t filled = total == 0 ? 0 : done * kBarCells / total;
  const std::string bar = std::string(filled, '#') + std::string(kBarCells - filled, '.');
  const double seconds = std::chrono::duration<double>(elapsed).count();
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  const std::string left = done == 0 || rate <= 0 ? "--:--" : Duration(static_cast<double>(total - done) / rate);
  (void)std::snprintf(head, sizeof head, "[%*zu/%zu] [%s] %3zu%%  %.1f/s  %s left  ", digits, done, total, bar.c_str(),
                total == 0 ? size_t{0} : done * 100 / total, rate, left.c_str());
  const std::string line = head;
  // One column is left free: a line that fills the terminal's width would wrap on some terminals.
  if (line.size() >= width) return Head(line, width - 1);
  return line + Tail(PrintableName(picture), width - 1 - line.size());
}

void BatchProgress::Started(const std::string& picture) {
  if (!shown_) return;
  const std::lock_guard lock(mutex_);
  picture_ = picture;
  Draw(false);
}

void BatchProgress::Finished(size_t index, std::string failure) {
  const std::lock_guard lock(mutex_);
  ++done_;
  waiting_.emplace(index, std::move(failure));
  bool told = false;
  for (auto next = waiting_.begin(); next != waiting_.end() && next->first == told_; next = waiting_.erase(next)) {
    if (!next->second.empty()) {
      if (!told) Clear();
      Report(next->second);
      told = true;
    }
    ++told_;
  }
  if (shown_) Draw(told || done_ == total_);
}

void BatchProgress::Draw(bool force) {
  const Clock::time_point now = Clock::now();
  if (!force && drawn_ != Clock::time_point{} && now - drawn_ < kRedrawEvery) return;
  drawn_ = now;
  const std::string text = BarText(done_, total_, now - start_, picture_, TerminalWidth());
  static_cast<void>(std::fprintf(stderr, "\r\x1b[K%s", text.c_str()));
  static_cast<void>(std::fflush(stderr));
}

void BatchProgress::Clear() {
  if (shown_) static_cast<void>(std::fprintf(stderr, "\r\x1b[K"));
}

}  // namespace quoddle::cli
