// A program that goes wrong inside (or outside) plug-in call guards, for plugin_guard_test to watch from outside:
// each run is a fresh process, so the handlers it meets are the ones this run installed.
//
//   plugin_fault_child FAULT PLUGIN CALL [PICTURE]   FAULT inside a guard for PLUGIN, CALL and PICTURE
//   plugin_fault_child earlier-handler                a SIGSEGV after a guard has ended, with a handler set before
//   plugin_fault_child earlier-handler-inside         a SIGSEGV inside a guard, with a handler set before
//   plugin_fault_child default-handler                a SIGSEGV after a guard has ended, with the default action
//   plugin_fault_child exit-after-guard               exit(0) after a guard has ended
//   plugin_fault_child nested                         a SIGSEGV in an outer guard after an inner one has ended
//   plugin_fault_child this-thread | other-thread     a SIGSEGV on one thread while another is inside a guard
//
// FAULT is segv (an invalid write), bus, ill, fpe (raised), abort, overflow (the stack), exit or quick-exit. With
// QUODDLE_TEST_CLEANUP set, the fatal cleanup writes "cleanup\n" to stderr.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "input/plugin_guard.h"

namespace {

using quoddle::PluginCallGuard;

void InvalidWrite() {
  int* volatile nowhere = reinterpret_cast<int*>(16);
  *nowhere = 1;
}

volatile int neverReached = -1;

// Recursion that no compiler can turn into a loop: each frame's array is used after the call returns.
int Overflow(int depth) {
  if (depth == neverReached) return 0;
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  return Overflow(depth + 1) + frame[0];
}

void Fault(const std::string& fault) {
  if (fault == "segv") InvalidWrite();
  if (fault == "bus") ::raise(SIGBUS);
  if (fault == "ill") ::raise(SIGILL);
  if (fault == "fpe") ::raise(SIGFPE);
  if (fault == "abort") std::abort();
  if (fault == "overflow") std::printf("%d\n", Overflow(0));
  if (fault == "exit") std::exit(0);
  if (fault == "quick-exit") std::quick_exit(0);
}

void EarlierHandler(int) {
  constexpr char kSaid[] = "earlier handler\n";
  (void)::write(STDERR_FILENO, kSaid, sizeof kSaid - 1);
  ::_exit(42);
}

void SayCleanup() noexcept {
  constexpr char kSaid[] = "cleanup\n";
  (void)::write(STDERR_FILENO, kSaid, sizeof kSaid - 1);
}

// One thread faults inside its guard once both threads are inside theirs.
void TwoThreads(bool faultHere) {
  std::atomic<int> inside{0};
  const auto bothInside = [&] {
    ++inside;
    while (inside < 2) std::this_thread::yield();
  };
  std::thread other([&] {
    const PluginCallGuard guard("/other.spi", "IsSupported", "other.jpg");
    bothInside();
    if (!faultHere) InvalidWrite();
    for (;;) ::pause();
  });
  const PluginCallGuard guard("/this.spi", "GetPicture", "this.jpg");
  bothInside();
  if (faultHere) InvalidWrite();
  other.join();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  if (std::getenv("QUODDLE_TEST_CLEANUP") != nullptr) quoddle::SetFatalSignalCleanup(&SayCleanup);
  const std::string what = argv[1];
  if (what == "earlier-handler" || what == "default-handler") {
    ::signal(SIGSEGV, what == "earlier-handler" ? &EarlierHandler : SIG_DFL);
    { const PluginCallGuard guard("/ended.spi", "GetPicture", "ended.jpg"); }
    InvalidWrite();
  } else if (what == "earlier-handler-inside") {
    ::signal(SIGSEGV, &EarlierHandler);
    const PluginCallGuard guard("/p/x.spi", "GetPicture", "a.png");
    InvalidWrite();
  } else if (what == "exit-after-guard") {
    { const PluginCallGuard guard("/ended.spi", "GetPicture", "ended.jpg"); }
    std::exit(0);
  } else if (what == "nested") {
    const PluginCallGuard outer("/outer.spi", "dlopen");
    { const PluginCallGuard inner("/inner.spi", "GetPluginInfo"); }
    InvalidWrite();
  } else if (what == "this-thread" || what == "other-thread") {
    TwoThreads(what == "this-thread");
  } else if (argc >= 4) {
    const PluginCallGuard guard(argv[2], argv[3], argc >= 5 ? argv[4] : "");
    Fault(what);
  }
  return 3;  // no fault happened
}
