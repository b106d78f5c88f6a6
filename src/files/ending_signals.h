// The signals that end a process part-way (Ctrl+C, a closed terminal, kill, a closed pipe, the file size limit),
// and the way a program puts its files right before it goes. The engine installs no handler itself: each program
// installs its own at start, with the clean-up it needs, through CatchEndingSignals.
#pragma once

#include <csignal>

namespace quoddle {

// The signals that end a process by default and that a user, a terminal or the system sends.
inline constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ};

// Makes `handler` the action of each ending signal whose action is still the default (one the parent chose to
// ignore stays ignored). While the handler runs, every ending signal waits, so a second one cannot cut its
// clean-up in two. Returns false when an action could not be read or set.
bool CatchEndingSignals(void (*handler)(int));

// Puts every ending signal back to its default action, for a process forked from one that caught them.
void DefaultEndingSignals() noexcept;

// Ends the process of `signal` as its default action would, from inside its handler. Async-signal-safe.
[[noreturn]] void EndOfSignal(int signal) noexcept;

// The handler of a program whose only clean-up is its files': RemoveTemporaries, then EndOfSignal.
extern "C" void RemoveTemporariesAndEnd(int signal);

}  // namespace quoddle
