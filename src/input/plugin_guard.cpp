// The crash handler, the exit hook and the per-thread record of the plug-in call that is running.
//
// Only async-signal-safe work happens once a fault has come: reading this thread's record, copying bytes inside
// it, write(), sigaction(), pthread_sigmask(), raise() and _exit(). Everything that allocates or escapes runs in
// the guard's constructor, before the plug-in is called.
#include "input/plugin_guard.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "picture/printable_text.h"

namespace quoddle {

namespace {

// The signals that mean the calling code is broken.
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr size_t kFatalSignalCount = std::size(kFatalSignals);

// The exit status after a plug-in's exit(): a failure, whatever status the plug-in asked for.
constexpr int kPluginExitStatus = 1;

// Bytes of a name (escaped) in the line at most; a path the system can open is far shorter.
constexpr size_t kNameBudget = size_t{7} * 1024;
constexpr size_t kProgramBudget = 64;
constexpr size_t kCallBudget = 64;
constexpr size_t kFixedText = 32;  // ": plug-in \"", "\"", " in ", " reading \"", "\"\n"
static_assert(kProgramBudget + 2 * kNameBudget + kCallBudget + kFixedText + PluginCallRecord::kEventRoom <=
              PluginCallRecord::kCapacity);

// The handlers that were installed before ours, in the order of kFatalSignals; every fault goes on to them, after
// our line when it came inside a guard. Written once, as ours go in.
struct sigaction previousActions[kFatalSignalCount];

std::array<char, kProgramBudget + 1> programName{};  // "quoddle-cli", NUL-terminated
std::atomic<FatalCleanup> fatalCleanup{nullptr};

// The innermost guard of this thread. Initial-exec TLS, so the handler reads it without a call into the loader.
[[gnu::tls_model("initial-exec")]] thread_local std::atomic<PluginCallRecord*> currentCall{nullptr};

// The handler reads both without a lock.
static_assert(std::atomic<PluginCallRecord*>::is_always_lock_free && std::atomic<FatalCleanup>::is_always_lock_free);

// An alternate signal stack for each thread that calls plug-ins, so that a plug-in that overflows its stack is
// still reported. A thread that already has one (a sanitizer's) keeps it.
class AltStack {
 public:
  AltStack() = default;
  AltStack(const AltStack&) = delete;
  AltStack& operator=(const AltStack&) = delete;
  ~AltStack() {
    if (memory_ == nullptr) return;
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && current.ss_sp == memory_) {
      stack_t off{};
      off.ss_flags = SS_DISABLE;
      ::sigaltstack(&off, nullptr);
    }
    std::free(memory_);
  }

  void EnsureInstalled() noexcept {
    if (checked_) return;
    checked_ = true;
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) return;
    const size_t size = std::max<size_t>(size_t{64} * 1024, static_cast<size_t>(SIGSTKSZ));
    memory_ = std::malloc(size);
    if (memory_ == nullptr) return;  // the crash is still reported, unless it is a stack overflow
    stack_t mine{};
    mine.ss_sp = memory_;
    mine.ss_size = size;
    if (::sigaltstack(&mine, nullptr) != 0) {
      std::free(memory_);
      memory_ = nullptr;
    }
  }

 private:
  void* memory_ = nullptr;
  bool checked_ = false;
};

thread_local AltStack altStack;

const char* SignalName(int signal) noexcept {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "a fatal signal";
  }
}

size_t CopyText(char* to, const char* text) noexcept {
  size_t length = 0;
  while (text[length] != '\0') {
    to[length] = text[length];
    ++length;
  }
  return length;
}

void WriteAll(const char* bytes, size_t size) noexcept {
  while (size > 0) {
    const ssize_t written = ::write(STDERR_FILENO, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // nowhere to report to
    bytes += written;
    size -= static_cast<size_t>(written);
  }
}

// Writes the record's line with `event` (" crashed (SIGSEGV)") in its middle, as one write() where it can.
void Report(PluginCallRecord& record, const char* const* event, size_t parts) noexcept {
  char* const middle = record.line.data() + record.headSize;
  size_t eventSize = 0;
  for (size_t i = 0; i < parts; ++i) eventSize += CopyText(middle + eventSize, event[i]);
  // The tail moves left to close the gap; the record is not used again.
  const char* const tail = middle + PluginCallRecord::kEventRoom;
  for (size_t i = 0; i < record.tailSize; ++i) middle[eventSize + i] = tail[i];
  WriteAll(record.line.data(), record.headSize + eventSize + record.tailSize);
}

void RunCleanup() noexcept {
  if (const FatalCleanup cleanup = fatalCleanup.load()) cleanup();
}

[[noreturn]] void DieOf(int signal) noexcept {
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  (void)::raise(signal);
  ::_exit(128 + signal);  // not reached: the default action of each fatal signal ends the process
}

// The action that was installed for `signal` before ours, or nullptr for a signal we do not handle.
const struct sigaction* EarlierAction(int signal) noexcept {
  for (size_t i = 0; i < kFatalSignalCount; ++i) {
    if (kFatalSignals[i] == signal) return &previousActions[i];
  }
  return nullptr;
}

void OnFatalSignal(int signal, siginfo_t* info, void* context) noexcept {
  const int savedErrno = errno;
  // Taken, so that a second fault (in the cleanup, say) does not report this call again.
  PluginCallRecord* const record = currentCall.exchange(nullptr);
  if (record != nullptr) {
    const char* const event[] = {" crashed (", SignalName(signal), ")"};
    Report(*record, event, std::size(event));
    RunCleanup();
  }
  // Then the fault goes where it went before ours was installed: a sanitizer's or a fuzzer's handler still makes
  // its report (and keeps the input that caused it), and with none the process dies of the signal.
  const struct sigaction* const earlier = EarlierAction(signal);
  if (earlier == nullptr) DieOf(signal);
  ::sigaction(signal, earlier, nullptr);
  if ((earlier->sa_flags & SA_SIGINFO) != 0) {
    earlier->sa_sigaction(signal, info, context);
  } else if (earlier->sa_handler != SIG_DFL && earlier->sa_handler != SIG_IGN) {
    earlier->sa_handler(signal);
  } else if (record != nullptr || earlier->sa_handler == SIG_DFL) {
    DieOf(signal);
  }
  // A plug-in's fault never carries on, whatever an earlier handler did with it.
  if (record != nullptr) DieOf(signal);
  errno = savedErrno;
}

// Runs inside exit() and quick_exit(): only an exit from inside a plug-in call is turned into a failure.
void OnExit() noexcept {
  PluginCallRecord* const record = currentCall.exchange(nullptr);
  if (record == nullptr) return;
  const char* const event[] = {" called exit()"};
  Report(*record, event, std::size(event));
  RunCleanup();
  ::_exit(kPluginExitStatus);
}

// Appends to a record's line, cutting a name that does not fit at a character boundary and marking the cut.
class LineBuilder {
 public:
  LineBuilder(char* line, size_t at) : line_(line), at_(at) {}
  size_t at() const noexcept { return at_; }

  LineBuilder& Add(std::string_view text, size_t budget = SIZE_MAX) {
    if (text.size() > budget) {
      size_t cut = budget - 3;
      while (cut > 0 && (static_cast<uint8_t>(text[cut]) & 0xC0) == 0x80) --cut;  // not inside a sequence
      return Add(text.substr(0, cut)).Add("...");
    }
    std::memcpy(line_ + at_, text.data(), text.size());
    at_ += text.size();
    return *this;
  }

 private:
  char* line_;
  size_t at_;
};

}  // namespace

void SetFatalSignalCleanup(FatalCleanup cleanup) noexcept { fatalCleanup.store(cleanup); }

void InstallPluginFaultHandlers() {
  static const bool installed = [] {
    const std::string_view program = program_invocation_short_name;
    program.substr(0, kProgramBudget).copy(programName.data(), kProgramBudget);
    struct sigaction action {};
    action.sa_sigaction = &OnFatalSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND: a second fault of the same kind, in the handler itself, ends the process at once.
    action.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_ONSTACK;
    for (size_t i = 0; i < kFatalSignalCount; ++i) ::sigaction(kFatalSignals[i], &action, &previousActions[i]);
    (void)std::atexit(&OnExit);
    (void)std::at_quick_exit(&OnExit);
    return true;
  }();
  (void)installed;
}

PluginCallGuard::PluginCallGuard(std::string_view plugin, const char* call, std::string_view picture) {
  InstallPluginFaultHandlers();
  altStack.EnsureInstalled();
  LineBuilder head(record_.line.data(), 0);
  head.Add(programName.data()).Add(": plug-in \"").Add(PrintableName(plugin), kNameBudget).Add("\"");
  record_.headSize = head.at();
  LineBuilder tail(record_.line.data(), record_.headSize + PluginCallRecord::kEventRoom);
  tail.Add(" in ").Add(call, kCallBudget);
  if (!picture.empty()) tail.Add(" reading \"").Add(PrintableName(picture), kNameBudget).Add("\"");
  tail.Add("\n");
  record_.tailSize = tail.at() - record_.headSize - PluginCallRecord::kEventRoom;
  record_.outer = currentCall.load();
  currentCall.store(&record_);
}

PluginCallGuard::~PluginCallGuard() {
  // Guards are scopes: the innermost one of the thread ends first.
  assert(currentCall.load() == &record_);
  currentCall.store(record_.outer);
}

}  // namespace quoddle
