// The registry of temporary files and in-place writes: fixed slots that a signal handler can walk without taking a
// lock or allocating. A slot is claimed with a compare-and-swap, filled, then published; the handler reads only
// published slots. Write sections keep the handler from walking them while another thread is between creating a
// file and publishing its slot, or part-way through an in-place write.
#include "files/temporaries.h"

#include <fcntl.h>
#include <limits.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace quoddle {

namespace {

enum SlotState : int { kFree = 0, kFilling = 1, kPublished = 2 };

struct Slot {
  std::atomic<int> state{kFree};
  char path[PATH_MAX]{};
  bool inFolder = false;  // `path` is relative to the open folder `folder` (a temporary's); else to the process's
  int folder = 0;
  // For an in-place write (descriptor ≥ 0); a temporary file has -1.
  int descriptor = -1;
  bool created = false;
  const char* oldHead = nullptr;
  size_t oldHeadSize = 0;
  off_t oldSize = 0;
  size_t count = 0;
};

// One slot for each output written at once; a run writes at most one output per worker thread (kMaxJobs). Every
// member is initialised with a constant, so the slots are laid out by the linker (constinit) and mapped as they are
// touched: a constructor run at start would touch each slot's page, 256 page faults before main.
constexpr int kSlots = 256;
constinit Slot slots[kSlots];

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the slots' states");

// Write sections (see WriteSection): how many are open in the process, how many on this thread, and whether the
// clean-up has begun, after which no new one opens.
std::atomic<int> sectionsOpen{0};
std::atomic<bool> ending{false};
thread_local int sectionsHere = 0;  // static TLS of the program: safe to read in a signal handler

// How long the clean-up waits for other threads' sections to close: a ring file's write takes about a millisecond,
// and the bound keeps two threads that were each ended inside a section from waiting for each other for ever.
constexpr int kSectionWaitMilliseconds = 2000;

// Sets `ending`, then waits for the sections other threads have open; async-signal-safe.
void CloseSections() noexcept {
  ending.store(true);
  const timespec millisecond{0, 1'000'000};
  for (int waited = 0; sectionsOpen.load() > sectionsHere && waited < kSectionWaitMilliseconds; ++waited) {
    ::nanosleep(&millisecond, nullptr);
  }
}

// Claims a free slot for `path`, lets `fill` set the rest of it, then publishes it; -1 when none is free.
template <typename Fill>
int Claim(const std::string& path, Fill&& fill) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (!slots[i].state.compare_exchange_strong(expected, kFilling)) continue;
    std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
    fill(slots[i]);
    slots[i].state.store(kPublished, std::memory_order_release);
    return i;
  }
  return -1;
}

void Release(int slot) noexcept {
  if (slot >= 0) slots[slot].state.store(kFree, std::memory_order_release);
}


}  // namespace

TemporaryFile::TemporaryFile(std::string name, int folder) : name_(std::move(name)), folder_(folder) {
  slot_ = Claim(name_, [folder](Slot& slot) {
    slot.inFolder = folder != AT_FDCWD;
    slot.folder = folder;
    slot.descriptor = -1;
  });
}

TemporaryFile::~TemporaryFile() {
  if (!kept_) ::unlinkat(folder_, name_.c_str(), 0);
  Keep();
}

void TemporaryFile::Keep() noexcept {
  Release(slot_);
  slot_ = -1;
  kept_ = true;
}

void PutBackInPlace(int descriptor, const char* path, bool created, const char* oldHead, size_t oldHeadSize,
                    off_t oldSize, size_t count) noexcept {
  if (created) {
    ::unlink(path);
    return;
  }
  if (oldHead == nullptr) return;
  static_cast<void>(::pwrite(descriptor, oldHead, oldHeadSize, 0));
  if (oldSize < static_cast<off_t>(count)) static_cast<void>(::ftruncate(descriptor, oldSize));
}

UnfinishedWrite::UnfinishedWrite(int descriptor, const std::string& path, bool created, const std::string* oldHead,
                                 off_t oldSize, size_t count) {
  slot_ = Claim(path, [&](Slot& slot) {
    slot.inFolder = false;
    slot.descriptor = descriptor;
    slot.created = created;
    slot.oldHead = oldHead != nullptr ? oldHead->data() : nullptr;
    slot.oldHeadSize = oldHead != nullptr ? oldHead->size() : 0;
    slot.oldSize = oldSize;
    slot.count = count;
  });
}

UnfinishedWrite::~UnfinishedWrite() { Release(slot_); }

WriteSection::WriteSection() {
  sectionsOpen.fetch_add(1);
  if (ending.load()) {
    // The process is being ended and its files put right: nothing more is created or written.
    sectionsOpen.fetch_sub(1);
    for (;;) ::pause();
  }
  ++sectionsHere;
}

WriteSection::~WriteSection() {
  --sectionsHere;
  sectionsOpen.fetch_sub(1);
}

void RemoveTemporaries() noexcept {
  CloseSections();
  for (const Slot& slot : slots) {
    if (slot.state.load(std::memory_order_acquire) != kPublished) continue;
    if (slot.descriptor < 0) {
      ::unlinkat(slot.inFolder ? slot.folder : AT_FDCWD, slot.path, 0);
    } else {
      // A write still going on another thread goes on into the nameless file, or is undone here.
      PutBackInPlace(slot.descriptor, slot.path, slot.created, slot.oldHead, slot.oldHeadSize, slot.oldSize,
                     slot.count);
    }
  }
}

}  // namespace quoddle
