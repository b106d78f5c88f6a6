// Ending signals: handlers installed with every ending signal masked, and the process ended as the signal would.
#include "files/ending_signals.h"

#include <unistd.h>

#include "files/temporaries.h"

namespace quoddle {

bool CatchEndingSignals(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  for (const int signal : kEndingSignals) sigaddset(&action.sa_mask, signal);
  action.sa_flags = SA_RESTART;
  bool set = true;
  for (const int signal : kEndingSignals) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) != 0) {
      set = false;
      continue;
    }
    if (current.sa_handler != SIG_DFL) continue;
    if (::sigaction(signal, &action, nullptr) != 0) set = false;
  }
  return set;
}

void DefaultEndingSignals() noexcept {
  for (const int signal : kEndingSignals) (void)::signal(signal, SIG_DFL);
}

void EndOfSignal(int signal) noexcept {
  (void)::signal(signal, SIG_DFL);
  (void)::raise(signal);
  // The signal waits while its handler runs: let it through now, so the process ends here.
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, signal);
  (void)::sigprocmask(SIG_UNBLOCK, &ending, nullptr);
  ::_exit(128 + signal);  // only if the default action did not end the process
}

extern "C" void RemoveTemporariesAndEnd(int signal) {
  RemoveTemporaries();
  EndOfSignal(signal);
}

}  // namespace quoddle
