// DecoderProcess: a decoding of plug-in pictures done by a process of its own, so that nothing a plug-in does (a crash,
// an exit(), a hang, memory running out, a scribble over memory) can reach the tool's memory or its outputs. The
// process is started on first use and kept for the pictures after; one that ended is started again for the next
// picture, and only the picture it was decoding fails, with a line that names the plug-in, the call and the picture.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "decoding/channel.h"
#include "decoding/strips.h"
#include "input/plugin_decoding.h"
#include "input/spis.h"

namespace quoddle {

// How a decoding process ended, told of the plug-in that was in a call ("crashed (SIGSEGV)") and of the process when
// none was ("was ended by SIGKILL").
struct Ending {
  std::string plugin;
  std::string process;
};

struct DecoderSettings {
  std::string program;                    // the decoding process's program (DecoderProgram())
  std::vector<PluginSearchFolder> folders;  // the plug-in folders, searched in this order
  // A decode whose plug-in shows no sign of progress (no progress report, no rows) for this long is stopped.
  std::chrono::milliseconds stallLimit{std::chrono::seconds(60)};
  // When set, the first process is forked from this one and runs this (ServeForked, which the program has built in)
  // rather than being started from `program`, so that it is ready sooner. Only for a program whose first process
  // starts while it has no other thread: fork then copies nothing another thread holds.
  using ForkedServe = void (*)(int socket, const std::vector<PluginSearchFolder>& folders,
                               const std::vector<std::string>& passOver);
  ForkedServe serveForked = nullptr;
};

// quoddle-decoder beside the running program (a build), or in ../lib/quoddle/ from its folder (an installation). The
// first that exists; the first place when neither does.
std::string DecoderProgram();

class DecoderProcess final : public PluginDecoding {
 public:
  explicit DecoderProcess(DecoderSettings settings);
  DecoderProcess(const DecoderProcess&) = delete;
  DecoderProcess& operator=(const DecoderProcess&) = delete;
  // Ends the process.
  ~DecoderProcess() override;

  // Starts the process unless it runs, so that it loads its plug-ins while the caller does other work.
  void Start();
  // What the process's plug-in search found. `onLoading`, when set, is told of each file as the process is about to
  // load it (a file that ends the process as it loads is passed over by the next one).
  const PluginCatalogue& Catalogue(const std::function<void(const std::string&)>& onLoading = {});

  PluginOutcome Decode(const PictureSource& source, DecodeSink& sink) override;
  bool NoPlugins(std::string& searched) override;

 private:
  class FileExchange;

  // A running process: its id, its socket, the control block and the slots it shares with the tool, and the last sign
  // of progress seen.
  struct Running {
    Running(pid_t pid, int socket) : pid(pid), channel(socket) {}
    pid_t pid;
    Channel channel;
    SharedMemory control;
    SharedMemory rowMemory;  // the slots
    uint64_t heartbeat = 0;
    uint64_t limit = 0;           // the memory the decode under way was admitted with (0: none)
    uint64_t refusedAtAdmit = 0;  // allocations refused before it was admitted
    std::chrono::steady_clock::time_point lastSign = std::chrono::steady_clock::now();
  };

  // The process, started if it is not running. Raises Error when it cannot be started.
  Running& Process();
  // Starts the process, forked or from its program, with `socket` as its end of the pair; its id.
  pid_t Launch(int socket);
  // Ends the process (SIGKILL) and waits for it, unless it ended already.
  void Stop() noexcept;
  // Takes in what the process tells of its search (nothing returned), or returns any other message.
  std::optional<Message> Absorb(Message message);
  // Waits a while for one message: the search's are taken in and give nothing, as does a wait that ends with no
  // message. Raises Error naming the plug-in, the call and the picture `name` when the process ended, broke the
  // protocol or made no progress for longer than the settings allow.
  std::optional<Message> ReceiveOne(const std::string& name);
  // The next message that is not the search's.
  Message Next(const std::string& name);
  // Why the process ended, once it has; it is gone afterwards.
  std::string Ended(const std::string& name);
  // Why the process was stopped for making no progress; it is gone afterwards.
  std::string Stalled(const std::string& name);
  // Passes the file being loaded over in the processes started from now on, for `reason`, and raises to have the caller
  // start one.
  [[noreturn]] void PassOver(const std::string& reason);
  // "plug-in "p.spi" <what> in GetPicture reading "name"", from the call the control block records.
  std::string CallText(const std::string& name, const Ending& what) const;

  DecoderSettings settings_;
  std::unique_ptr<Running> running_;
  bool forked_ = false;  // the one process that may be forked has been
  PluginCatalogue catalogue_;
  bool searched_ = false;                            // catalogue_ is whole
  std::vector<std::string> passOver_;                // plug-ins that ended a process as it loaded them …
  std::map<std::string, std::string> endedLoading_;  // … and how
  std::set<std::string> announced_;                  // the files told to onLoading_
  std::function<void(const std::string&)> onLoading_;
  std::string loading_;  // the file the process said it was loading
};

}  // namespace quoddle
