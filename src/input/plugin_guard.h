// Naming the plug-in behind a fault: a crash signal or an exit() while a call into a plug-in runs.
//
// Every call into a plug-in runs inside a PluginCallGuard, which records, for its own thread only, the plug-in's
// file, the call and the picture. Should the process then get SIGSEGV, SIGBUS, SIGILL, SIGFPE or SIGABRT, one line
// on stderr names them and the process dies of the same signal:
//
//   quoddle-cli: plug-in "/usr/lib/quoddle/plugins/ifjpeg.spi" crashed (SIGSEGV) in GetPicture reading "a.jpg"
//
// Should the plug-in call exit() (or quick_exit()), one such line says so and the process ends with status 1, so a
// plug-in can never make a run look successful. A plug-in that calls _exit() ends the process before any of this
// runs; nothing can catch that.
//
// The line is prepared, names escaped, before the call: the signal handler only copies bytes and calls write().
// After the line (and for a fault outside every guard, straight away) the fault goes to the handler that was there
// before ours, a sanitizer's say, as if ours had never been installed; with none, the process dies of the signal.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <string_view>

namespace quoddle {

// Async-signal-safe work to do before the process dies of a plug-in's fault (removing temporary files, say).
using FatalCleanup = void (*)() noexcept;

// Sets the one cleanup that runs, on the faulting thread, just before the process dies of a plug-in's crash or
// ends after a plug-in's exit(); nullptr for none. It may only make async-signal-safe calls.
void SetFatalSignalCleanup(FatalCleanup cleanup) noexcept;

// Installs the crash handlers and the exit hook; the first guard does this itself. Safe to call more than once.
void InstallPluginFaultHandlers();

// What one guard has prepared: the line it would print, with room in the middle for what happened.
struct PluginCallRecord {
  // Bytes for the whole line. Names that do not fit (far longer than a path can be) are cut, with "...".
  static constexpr size_t kCapacity = size_t{16} * 1024;
  // Room for the middle part, " crashed (SIGSEGV)" or " called exit()".
  static constexpr size_t kEventRoom = 32;

  // `quoddle-cli: plug-in "/p/x.spi"` at 0, kEventRoom bytes left free, then ` in GetPicture reading "a.jpg"\n`.
  // Left uninitialised: only the bytes written are ever read, and a guard runs around every call.
  std::array<char, kCapacity> line;
  size_t headSize = 0;
  size_t tailSize = 0;
  PluginCallRecord* outer = nullptr;  // the guard this one runs inside, if any
};

// A scope around one call into a plug-in; while it lives, faults on this thread name the plug-in file `plugin`,
// the call `call` ("GetPicture") and, when not empty, the picture `picture`. Guards nest; each thread has its own.
class PluginCallGuard {
 public:
  PluginCallGuard(std::string_view plugin, const char* call, std::string_view picture = {});
  PluginCallGuard(const PluginCallGuard&) = delete;
  PluginCallGuard& operator=(const PluginCallGuard&) = delete;
  ~PluginCallGuard();

 private:
  PluginCallRecord record_;
};

}  // namespace quoddle
