// The registry of temporary files: fixed slots that a signal handler can walk without taking a lock or
// allocating. A slot is claimed with a compare-and-swap, filled, then published; the handler reads only published
// slots.
#include "files/temporaries.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace quoddle {

namespace {

enum SlotState : int { kFree = 0, kFilling = 1, kPublished = 2 };

struct Slot {
  std::atomic<int> state{kFree};
  char path[PATH_MAX]{};
};

// One slot for each output written at once; a run writes at most one output per worker thread. Every member is
// initialised, so the slots are zeroes the loader maps as they are needed (constinit): a constructor run at start
// would touch each slot's page, 256 page faults before main.
constexpr int kSlots = 256;
constinit Slot slots[kSlots];

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the slots' states");

// The signals that end a process by default and that a user or a terminal sends; crash signals are the plug-in
// guard's, which calls RemoveTemporaries itself.
constexpr int kCleanUpSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ};

extern "C" void CleanUpAndDie(int signal) {
  RemoveTemporaries();
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

// Takes over each signal whose action is still the default; a signal the parent chose to ignore stays ignored.
void InstallCleanUp() {
  for (const int signal : kCleanUpSignals) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
    struct sigaction action {};
    action.sa_handler = CleanUpAndDie;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signal, &action, nullptr);
  }
}

int Claim(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (!slots[i].state.compare_exchange_strong(expected, kFilling)) continue;
    std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
    slots[i].state.store(kPublished, std::memory_order_release);
    return i;
  }
  return -1;
}

}  // namespace

TemporaryFile::TemporaryFile(std::string path) : path_(std::move(path)) {
  static std::once_flag installed;
  std::call_once(installed, InstallCleanUp);
  slot_ = Claim(path_);
}

TemporaryFile::~TemporaryFile() {
  if (!kept_) ::unlink(path_.c_str());
  Keep();
}

void TemporaryFile::Keep() noexcept {
  if (slot_ >= 0) slots[slot_].state.store(kFree, std::memory_order_release);
  slot_ = -1;
  kept_ = true;
}

void RemoveTemporaries() noexcept {
  for (Slot& slot : slots) {
    if (slot.state.load(std::memory_order_acquire) == kPublished) ::unlink(slot.path);
  }
}

}  // namespace quoddle
