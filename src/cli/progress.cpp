// The progress bar: "[ 37/200] [#####.....]  18%  3.2/s  0:45 left  photo.jpg", drawn at most ten times a second.
#include "cli/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>

#include "cli/report.h"
#include "picture/printable_text.h"

namespace quoddle::cli {

namespace {

constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
constexpr size_t kBarCells = 20;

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

// How many columns `text` takes: a UTF-8 sequence is one.
size_t Columns(const std::string& text) {
  size_t columns = 0;
  for (const char c : text) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return columns;
}

// The first bytes of `text` that fill at most `columns` columns, never cutting a UTF-8 sequence apart.
std::string Head(const std::string& text, size_t columns) {
  size_t used = 0, at = 0;
  for (; at < text.size(); ++at) {
    if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;  // a continuation byte
    if (used == columns) break;
    ++used;
  }
  return text.substr(0, at);
}

// `text` in at most `columns` columns: whole, or "..." and its end, where a picture's file name is.
std::string Tail(const std::string& text, size_t columns) {
  const size_t length = Columns(text);
  if (length <= columns) return text;
  if (columns < 4) return {};
  const size_t skip = length - (columns - 3);
  size_t at = 0;
  for (size_t seen = 0; at < text.size(); ++at) {
    if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
    if (seen++ == skip) break;
  }
  return "..." + text.substr(at);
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
