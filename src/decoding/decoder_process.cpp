// The tool's side of the decoding process: starting it, reading its plug-in search, and telling why it ended.
#include "decoding/decoder_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

#include "decoding/decoder_server.h"
#include "decoding/file_exchange.h"
#include "decoding/memory_budget.h"
#include "files/ending_signals.h"
#include "input/search_folders.h"

extern char** environ;  // NOLINT(readability-redundant-declaration): posix_spawn wants it

namespace quoddle {

namespace {

// How long the process may take to end on its own once its socket has closed, before it is ended.
constexpr std::chrono::milliseconds kEndingGrace{200};
// How often a wait for a message looks whether the process still makes progress.
constexpr int kStallLookMs = 250;
// Processes started again, at most, for one picture because a plug-in ended the process as it loaded.
constexpr int kMaxLoadingRestarts = 16;

// A plug-in ended the process as it was loaded: the picture is not at fault, and a new process, passing that plug-in
// over, reads it.
struct EndedLoading {};

std::string SignalName(int signal) {
  const char* abbreviation = ::sigabbrev_np(signal);
  return abbreviation != nullptr ? std::string("SIG") + abbreviation : "signal " + std::to_string(signal);
}

// What the wait status says happened, told of the plug-in in a call ("crashed (SIGSEGV)") and of the process when no
// plug-in was in a call ("was ended by SIGKILL").
Ending WhatEnded(int status) {
  if (WIFSIGNALED(status)) {
    return {"crashed (" + SignalName(WTERMSIG(status)) + ")", "was ended by " + SignalName(WTERMSIG(status))};
  }
  const std::string code = std::to_string(WEXITSTATUS(status));
  return {"ended the decoding process (exit status " + code + ")", "ended with exit status " + code};
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Processes ended but not yet waited for. Taking a process down takes the kernel a few milliseconds, which the tool
// need not wait: each is waited for without blocking whenever a process is ended or started, and those left when the
// tool ends are the system's to collect.
class Reaper {
 public:
  void Add(pid_t pid) {
    const std::lock_guard lock(mutex_);
    pending_.push_back(pid);
  }
  void Collect() {
    const std::lock_guard lock(mutex_);
    std::erase_if(pending_, [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; });
  }

 private:
  std::mutex mutex_;
  std::vector<pid_t> pending_;
};

Reaper reaper;

}  // namespace

std::string DecoderProgram() {
  namespace fs = std::filesystem;
  const std::optional<std::string> folder = ExecutableDir();
  if (!folder) return "quoddle-decoder";
  const fs::path beside = fs::path(*folder) / "quoddle-decoder";
  const fs::path installed = fs::path(*folder) / ".." / "lib" / "quoddle" / "quoddle-decoder";
  std::error_code error;
  if (!fs::exists(beside, error) && fs::exists(installed, error)) return installed.lexically_normal().string();
  return beside.string();
}

DecoderProcess::DecoderProcess(DecoderSettings settings) : settings_(std::move(settings)) {}

DecoderProcess::~DecoderProcess() { Stop(); }

void DecoderProcess::Start() { (void)Process(); }

DecoderProcess::Running& DecoderProcess::Process() {
  if (running_) return *running_;
  reaper.Collect();
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
    throw Error(std::string("cannot start the decoding process: ") + std::strerror(errno));
  }
  OwnedDescriptor mine(pair[0]);
  OwnedDescriptor theirs(pair[1]);
  const pid_t pid = Launch(theirs.get());
  running_ = std::make_unique<Running>(pid, mine.Release());
  try {
    running_->control = SharedMemory::Make(kControlBytes);
    running_->channel.Send(MessageType::kAdmit,
                           MessageWriter().U64(0).U32(static_cast<uint32_t>(running_->control.id())));
  } catch (const Error&) {
    Stop();
    throw;
  }
  catalogue_ = PluginCatalogue{settings_.folders, {}, {}};
  searched_ = false;
  return *running_;
}

pid_t DecoderProcess::Launch(int socket) {
  if (settings_.serveForked != nullptr && !forked_) {
    forked_ = true;
    const pid_t pid = ::fork();
    if (pid == 0) settings_.serveForked(socket, settings_.folders, passOver_);
    if (pid > 0) return pid;
  }
  const std::vector<std::string> line = DecoderCommandLine(settings_.program, {3, settings_.folders, passOver_});
  std::vector<char*> arguments;
  arguments.reserve(line.size() + 1);
  for (const std::string& part : line) arguments.push_back(const_cast<char*>(part.c_str()));
  arguments.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Its standard streams go nowhere: what the libraries print is not the tool's to show.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, socket, 3);
  posix_spawn_file_actions_addclosefrom_np(&actions, 4);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const int signal : kEndingSignals) sigaddset(&defaults, signal);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int result = ::posix_spawn(&pid, settings_.program.c_str(), &actions, &attributes, arguments.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (result != 0) {
    throw Error("cannot start the decoding process " + Quoted(settings_.program) + ": " + std::strerror(result));
  }
  return pid;
}

void DecoderProcess::Stop() noexcept {
  if (!running_) return;
  ::kill(running_->pid, SIGKILL);
  try {
    reaper.Add(running_->pid);
  } catch (const std::bad_alloc&) {
    // left for the system to collect
  }
  running_.reset();
  reaper.Collect();
}

std::optional<Message> DecoderProcess::Absorb(Message message) {
  MessageReader fields(message.payload);
  switch (message.type) {
    case MessageType::kLoading:
      loading_ = fields.Text();
      // A process started again after a plug-in ended the last one loads the earlier files again: each is told once.
      if (onLoading_ && announced_.insert(loading_).second) onLoading_(loading_);
      return std::nullopt;
    case MessageType::kPlugin: {
      SpiDescription plugin;
      plugin.path = fields.Text();
      plugin.version = fields.Text();
      plugin.name = fields.Text();
      catalogue_.plugins.push_back(std::move(plugin));
      return std::nullopt;
    }
    case MessageType::kFormat:
      if (catalogue_.plugins.empty()) throw ProtocolError("a format came before its plug-in");
      catalogue_.plugins.back().extNames.push_back(fields.Text());
      catalogue_.plugins.back().fileTypes.push_back(fields.Text());
      return std::nullopt;
    case MessageType::kPassedOver: {
      std::string path = fields.Text();
      std::string reason = fields.Text();
      if (const auto ended = endedLoading_.find(path); ended != endedLoading_.end()) reason = ended->second;
      catalogue_.passedOver.push_back({std::move(path), std::move(reason)});
      return std::nullopt;
    }
    case MessageType::kReady:
      searched_ = true;
      loading_.clear();
      return std::nullopt;
    default:
      return message;
  }
}

std::optional<Message> DecoderProcess::ReceiveOne(const std::string& name) {
  Running& process = Process();
  Message message;
  try {
    if (process.channel.Receive(message, kStallLookMs)) {
      process.lastSign = std::chrono::steady_clock::now();
      return Absorb(std::move(message));
    }
  } catch (const ProtocolError&) {
    throw Error(Ended(name));
  }
  const uint64_t beat = ControlOf(process.control).heartbeat.load(std::memory_order_relaxed);
  const auto now = std::chrono::steady_clock::now();
  if (beat != process.heartbeat) {
    process.heartbeat = beat;
    process.lastSign = now;
  } else if (now - process.lastSign >= settings_.stallLimit) {
    throw Error(Stalled(name));
  }
  return std::nullopt;
}

Message DecoderProcess::Next(const std::string& name) {
  for (;;) {
    if (std::optional<Message> message = ReceiveOne(name)) return std::move(*message);
  }
}

std::string DecoderProcess::CallText(const std::string& name, const Ending& what) const {
  const StripControl& control = ControlOf(running_->control);
  const uint32_t call = control.call.load(std::memory_order_acquire);
  const int32_t plugin = control.callPlugin.load(std::memory_order_relaxed);
  const char* callName = DecoderCallName(call);
  if (call == static_cast<uint32_t>(DecoderCall::kLoading) && !loading_.empty()) {
    return "plug-in " + Quoted(loading_) + " " + what.plugin + " as it was loaded";
  }
  if (callName == nullptr || plugin < 0 || static_cast<size_t>(plugin) >= catalogue_.plugins.size()) {
    return "the decoding process " + what.process + " reading " + Quoted(name);
  }
  // A crash may follow memory running out (an allocation a library did not check): then that is said too.
  std::string after;
  if (running_->limit != 0 && control.allocationsRefused.load(std::memory_order_relaxed) > running_->refusedAtAdmit) {
    after = ", after its memory ran out (" + SizeText(running_->limit) + " of the memory budget)";
  }
  return "plug-in " + Quoted(catalogue_.plugins[static_cast<size_t>(plugin)].path) + " " + what.plugin + " in " +
         callName + " reading " + Quoted(name) + after;
}

std::string DecoderProcess::Ended(const std::string& name) {
  if (!running_) return "the decoding process broke off reading " + Quoted(name);
  // What it said before it went is still to be read: the file it was loading, say, when a message to it failed.
  try {
    for (Message message; running_->channel.Receive(message, 0);) (void)Absorb(std::move(message));
  } catch (const ProtocolError&) {
    // nothing more to read
  }
  int status = 0;
  pid_t ended = 0;
  const auto until = std::chrono::steady_clock::now() + kEndingGrace;
  while ((ended = ::waitpid(running_->pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (ended != running_->pid) {
    // It closed its end but did not end: it is ended, and said to have broken off.
    ::kill(running_->pid, SIGKILL);
    while (::waitpid(running_->pid, &status, 0) < 0 && errno == EINTR) {
    }
    status = 0;
  }
  const bool loading = ControlOf(running_->control).call.load() == static_cast<uint32_t>(DecoderCall::kLoading);
  std::string reason =
      CallText(name, ended == running_->pid ? WhatEnded(status) : Ending{"broke off", "broke off"});
  running_.reset();
  if (loading && !loading_.empty()) PassOver(reason);
  return reason;
}

std::string DecoderProcess::Stalled(const std::string& name) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(settings_.stallLimit).count();
  const bool loading = ControlOf(running_->control).call.load() == static_cast<uint32_t>(DecoderCall::kLoading);
  const std::string after = std::to_string(seconds) + " s without progress";
  std::string reason = CallText(name, {"was stopped after " + after, "was stopped after " + after});
  Stop();
  if (loading && !loading_.empty()) PassOver(reason);
  return reason;
}

void DecoderProcess::PassOver(const std::string& reason) {
  passOver_.push_back(loading_);
  endedLoading_[loading_] = reason;
  throw EndedLoading{};
}

const PluginCatalogue& DecoderProcess::Catalogue(const std::function<void(const std::string&)>& onLoading) {
  onLoading_ = onLoading;
  for (int restart = 0; !searched_; ++restart) {
    try {
      while (!searched_) {
        const std::optional<Message> other = ReceiveOne("");
        if (other && other->type != MessageType::kWake) throw Error("the decoding process broke off its search");
      }
    } catch (const EndedLoading&) {
      if (restart == kMaxLoadingRestarts) throw Error("plug-ins kept ending the decoding process as it loaded them");
    }
  }
  onLoading_ = nullptr;
  return catalogue_;
}

bool DecoderProcess::NoPlugins(std::string& searched) {
  const PluginCatalogue& catalogue = Catalogue();
  if (!catalogue.plugins.empty()) return false;
  searched.clear();
  for (const PluginSearchFolder& folder : catalogue.folders) searched += (searched.empty() ? "" : ", ") + folder.folder;
  return true;
}

PluginOutcome DecoderProcess::Decode(const PictureSource& source, DecodeSink& sink) {
  for (int restart = 0;; ++restart) {
    try {
      return FileExchange(*this, source, sink).Run();
    } catch (const EndedLoading&) {
      if (restart == kMaxLoadingRestarts) throw Error("plug-ins kept ending the decoding process as it loaded them");
    }
  }
}

}  // namespace quoddle
