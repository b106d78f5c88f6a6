// The show command's window bounds, headings and colour reset on signals.
#include "cli/show_output.h"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <mutex>

#include "files/temporaries.h"
#include "picture/printable_text.h"

namespace quoddle::cli {

namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void ResetAndDie(int signal) {
  static constexpr char kReset[] = "\x1b[0m";
  static_cast<void>(::write(STDOUT_FILENO, kReset, sizeof kReset - 1));
  RemoveTemporaries();
  static_cast<void>(::signal(signal, SIG_DFL));
  static_cast<void>(::raise(signal));
}

void InstallReset() {
  for (const int signal : kEndingSignals) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
    struct sigaction action {};
    action.sa_handler = ResetAndDie;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signal, &action, nullptr);
  }
}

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
  static std::once_flag installed;
  std::call_once(installed, InstallReset);
}

}  // namespace quoddle::cli
