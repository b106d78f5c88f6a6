// The show command's window bounds, headings, and the colour reset when a signal ends the tool.
#include "cli/show_output.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "base/printable_text.h"

namespace quoddle::cli {

namespace {

// Set once colours go to a terminal on standard output; read by the handler of an ending signal.
std::atomic<bool> colouring{false};
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler reads it");

}  // namespace

TerminalFit FitOf(const TerminalChoice& choice) {
  TerminalFit fit = choice.fit;
  if (fit.rows > 0) fit.rows = std::max(1, fit.rows - 1 - (choice.headed ? 1 : 0));
  return fit;
}

std::string HeadingOf(const TerminalChoice& choice, const std::string& name, bool standardInput) {
  if (!choice.headed) return {};
  return (standardInput ? std::string("standard input") : PrintableName(name)) + ":\n";
}

void KeepTerminalUncoloured(const OutputFile& target, const TerminalStyle& style) {
  if (style.colours == TerminalColours::kNone || target.stream != STDOUT_FILENO || ::isatty(target.stream) != 1) {
    return;
  }
  colouring.store(true);
}

void ResetColoursOnEnding() noexcept {
  static constexpr char kReset[] = "\x1b[0m";
  if (colouring.load()) static_cast<void>(::write(STDOUT_FILENO, kReset, sizeof kReset - 1));
}

}  // namespace quoddle::cli
