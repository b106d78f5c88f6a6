// The decoding process's loop: the plug-in search told to the tool, then one file at a time, its headers sent for
// admission and its rows written into the shared slots.
#include "decoding/decoder_server.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <thread>

#include "decoding/channel.h"
#include "decoding/refused_allocations.h"
#include "decoding/strips.h"
#include "files/ending_signals.h"
#include "input/in_process_decoding.h"

namespace quoddle {

namespace {

// The tool refused a header: this file is over.
struct Refused {};

// A file's failures at most, and the bytes of their text at most, in the one message that ends the file.
constexpr size_t kMaxFailures = 64;

// The data segment this process has mapped now (VmData), in bytes; 0 when it cannot be read.
uint64_t DataBytes() {
  std::FILE* status = std::fopen("/proc/self/status", "re");
  if (status == nullptr) return 0;
  char line[256];
  uint64_t kib = 0;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::sscanf(line, "VmData: %lu kB", &kib) == 1) break;  // NOLINT(cert-err34-c): the kernel's own line
  }
  (void)std::fclose(status);
  return kib * 1024;
}

// What a decode may hold beyond what the tool admitted it with: thread stacks that the libraries map whole but seldom
// touch, and the small allocations every decode makes.
constexpr uint64_t kLimitMargin = uint64_t{64} << 20;

// The calls into plug-ins, as the tool reads them, and the memory limit of each decode.
class ServerWatch final : public PluginCallWatch {
 public:
  explicit ServerWatch(StripControl& control) : control_(control) {}

  void Calling(int32_t plugin, const char* call) override {
    control_.callPlugin.store(plugin, std::memory_order_relaxed);
    control_.call.store(static_cast<uint32_t>(CallOf(call)), std::memory_order_release);
    Alive();
  }
  void Returned() override {
    control_.call.store(static_cast<uint32_t>(DecoderCall::kNone), std::memory_order_release);
    Alive();
  }
  void Alive() override { control_.heartbeat.fetch_add(1, std::memory_order_relaxed); }
  void Limit(uint64_t bytes) override {
    if (bytes != 0) refusedBefore_ = RefusedAllocations();
    rlimit limit{};
    if (::getrlimit(RLIMIT_DATA, &limit) != 0) return;
    limit.rlim_cur = bytes == 0 ? limit.rlim_max : std::min<rlim_t>(DataBytes() + bytes + kLimitMargin, limit.rlim_max);
    (void)::setrlimit(RLIMIT_DATA, &limit);
  }
  bool MemoryRanOut() override { return RefusedAllocations() != refusedBefore_; }
  // A file is being loaded by the search.
  void Loading() { control_.call.store(static_cast<uint32_t>(DecoderCall::kLoading), std::memory_order_release); }

 private:
  static DecoderCall CallOf(const char* call) {
    for (uint32_t i = 1; DecoderCallName(i) != nullptr; ++i) {
      if (std::strcmp(DecoderCallName(i), call) == 0) return static_cast<DecoderCall>(i);
    }
    return DecoderCall::kNone;
  }

  StripControl& control_;
  uint64_t refusedBefore_ = 0;  // refused allocations when the decode's limit was set
};

// Where one file's pictures go: the tool, through the socket and the slots.
class ServerSink final : public DecodeSink {
 public:
  ServerSink(const Channel& channel, StripControl& control, SharedMemory& slots)
      : channel_(channel), control_(control), slots_(slots) {}

  uint64_t Admit(const DecodeHeader& header, uint64_t ranOutOf) override {
    channel_.Send(MessageType::kHeader, MessageWriter()
                                            .Text(header.reader)
                                            .U32(static_cast<uint32_t>(header.width))
                                            .U32(static_cast<uint32_t>(header.height))
                                            .U32(static_cast<uint32_t>(header.orientation))
                                            .U32(header.streams ? 1 : 0)
                                            .U64(header.decodeBytes)
                                            .U64(ranOutOf)
                                            .Text(header.colourWarning)
                                            .Block(header.colour ? header.colour->Serialize()
                                                                 : std::vector<uint8_t>{}));
    Message reply = Await();
    if (reply.type == MessageType::kRefuse) throw Refused{};
    if (reply.type != MessageType::kAdmit) throw ProtocolError("the tool answered a header with something else");
    MessageReader fields(reply.payload);
    const uint64_t limit = fields.U64();
    const auto memory = static_cast<int32_t>(fields.U32());
    if (memory != kNoMemory) slots_ = SharedMemory::Attach(memory);
    return limit;
  }

  void Start(int32_t width, int32_t height) override {
    geometry_ = GeometryFor(width, slots_.bytes());
    control_.filled.store(0, std::memory_order_relaxed);
    channel_.Send(MessageType::kStart,
                  MessageWriter().U32(static_cast<uint32_t>(width)).U32(static_cast<uint32_t>(height)));
    if (geometry_.slotCount == 0) {
      // The tool makes room for rows this wide, and says so.
      const Message reply = Await();
      if (reply.type != MessageType::kAdmit) throw ProtocolError("no room for the rows");
      MessageReader fields(reply.payload);
      (void)fields.U64();
      slots_ = SharedMemory::Attach(static_cast<int32_t>(fields.U32()));
      geometry_ = GeometryFor(width, slots_.bytes());
      if (geometry_.slotCount == 0) throw ProtocolError("the room given for the rows is too small");
    }
    filled_ = 0;
    inSlot_ = 0;
    slot_ = nullptr;
  }

  void Row(const uint8_t* pixels) override {
    if (slot_ == nullptr) slot_ = FreeSlot();
    std::memcpy(slot_ + inSlot_ * geometry_.rowBytes, pixels, geometry_.rowBytes);
    if (++inSlot_ == geometry_.slotRows) Publish();
  }

  void Finish() override {
    if (inSlot_ != 0) Publish();
    channel_.Send(MessageType::kFinish);
  }

 private:
  // The next message that is not a wake-up.
  Message Await() {
    Message message;
    do {
      channel_.Receive(message, -1);
    } while (message.type == MessageType::kWake);
    return message;
  }

  // The slot to fill next, once the tool is done with what it held.
  uint8_t* FreeSlot() {
    uint32_t used = 0;
    while (filled_ - (used = control_.used.load(std::memory_order_acquire)) >= geometry_.slotCount) {
      if (WatchForChange(control_.used, used, kDecoderWatch)) continue;
      control_.decoderSleeping.store(1, std::memory_order_seq_cst);
      if (control_.used.load(std::memory_order_seq_cst) == used) {
        // A wake-up: the tool sends nothing else while rows flow.
        Message message;
        channel_.Receive(message, -1);
      }
      control_.decoderSleeping.store(0, std::memory_order_relaxed);
    }
    return slots_.base() + (filled_ % geometry_.slotCount) * geometry_.slotBytes;
  }

  void Publish() {
    control_.rows[filled_ % geometry_.slotCount].store(static_cast<uint32_t>(inSlot_), std::memory_order_relaxed);
    control_.filled.store(++filled_, std::memory_order_seq_cst);
    control_.heartbeat.fetch_add(1, std::memory_order_relaxed);
    // The tool, asleep, is woken once, when the slots it waits for are filled.
    uint32_t sleeping = 1;
    if (control_.toolSleeping.load(std::memory_order_seq_cst) != 0 &&
        filled_ >= control_.wakeAt.load(std::memory_order_relaxed) &&
        control_.toolSleeping.compare_exchange_strong(sleeping, 0)) {
      channel_.Send(MessageType::kWake);
    }
    inSlot_ = 0;
    slot_ = nullptr;
  }

  const Channel& channel_;
  StripControl& control_;
  SharedMemory& slots_;
  StripGeometry geometry_;
  uint32_t filled_ = 0;
  size_t inSlot_ = 0;
  uint8_t* slot_ = nullptr;
};

// A thread that ends the process as soon as the tool's end of the socket closes.
void EndWithTheTool(int socket) {
  std::thread([socket] {
    pollfd end{socket, POLLRDHUP, 0};
    while (::poll(&end, 1, -1) < 0 || (end.revents & (POLLRDHUP | POLLHUP | POLLERR)) == 0) {
    }
    ::_exit(1);
  }).detach();
}

// What the plug-in search found, told to the tool: every plug-in with its formats, and what was passed over.
void TellSearch(const TSPIs& plugins, const Channel& channel) {
  for (int32_t i = 0; i < plugins.Count(); ++i) {
    const TSPI& plugin = plugins.GetPlugins(i);
    channel.Send(MessageType::kPlugin, MessageWriter().Text(plugin.Path()).Text(plugin.Version()).Text(plugin.Name()));
    for (size_t k = 0; k < plugin.GetExtNames().size(); ++k) {
      channel.Send(MessageType::kFormat, MessageWriter().Text(plugin.GetExtNames()[k]).Text(plugin.GetFileTypes()[k]));
    }
  }
  for (const PassedOverPlugin& passed : plugins.PassedOver()) {
    channel.Send(MessageType::kPassedOver, MessageWriter().Text(passed.path).Text(passed.reason));
  }
  channel.Send(MessageType::kReady);
}

// Decodes the file of a kDecode message, and ends it with kEnd: whether a reader knew it, whether one delivered, and
// the failures of those that did not.
void DecodeFile(Message& request, InProcessDecoding& decoding, const Channel& channel, StripControl& control,
                SharedMemory& slots) {
  MessageReader fields(request.payload);
  PictureSource source;
  source.name = fields.Text();
  source.size = fields.U64();
  source.keepStoredColours = fields.U32() != 0;
  source.descriptor = request.descriptor.get();
  if (source.descriptor < 0 || source.size == 0) throw ProtocolError("a file to decode came without its bytes");
  ServerSink sink(channel, control, slots);
  PluginOutcome outcome;
  try {
    outcome = decoding.Decode(source, sink);
  } catch (const Refused&) {
    outcome.known = true;
  } catch (const ProtocolError&) {
    throw;
  } catch (const Error& failure) {
    outcome.failures.emplace_back(failure.what());  // the file could not be mapped, say
  }
  MessageWriter end;
  end.U32(outcome.known ? 1 : 0).U32(outcome.delivered ? 1 : 0);
  const size_t count = std::min(outcome.failures.size(), kMaxFailures);
  end.U32(static_cast<uint32_t>(count));
  for (size_t i = 0; i < count; ++i) end.Text(outcome.failures[i].substr(0, 512));
  channel.Send(MessageType::kEnd, end);
}

}  // namespace

int ServeDecoding(const DecoderOptions& options) {
  EndWithTheTool(options.socket);
  const Channel channel(options.socket);
  Message first;
  // The tool sends the control block's memory first.
  if (!channel.Receive(first, -1) || first.type != MessageType::kAdmit) return 1;
  MessageReader fields(first.payload);
  (void)fields.U64();
  const SharedMemory controlMemory = SharedMemory::Attach(static_cast<int32_t>(fields.U32()));
  StripControl& control = ControlOf(controlMemory);
  CountRefusedAllocationsIn(control.allocationsRefused);
  ServerWatch watch(control);
  // Each file is told before it is loaded, so that a plug-in that ends the process as it loads is known.
  const TSPIs plugins(
      options.folders,
      [&](const std::string& path) {
        channel.Send(MessageType::kLoading, MessageWriter().Text(path));
        watch.Loading();
      },
      options.passOver);
  watch.Returned();
  TellSearch(plugins, channel);
  InProcessDecoding decoding(plugins, &watch);
  SharedMemory slots;
  for (;;) {
    Message request;
    channel.Receive(request, -1);
    if (request.type == MessageType::kWake) continue;
    if (request.type != MessageType::kDecode) return 1;
    DecodeFile(request, decoding, channel, control, slots);
    // What the decode freed goes back to the system, so that the next one's share starts from little.
    (void)::malloc_trim(0);
  }
}

void ServeForked(int socket, const std::vector<PluginSearchFolder>& folders, const std::vector<std::string>& passOver) {
  // The socket on descriptor 3, kept across nothing else: nothing the tool had open stays within a plug-in's reach.
  if (socket != 3 && ::dup2(socket, 3) < 0) ::_exit(1);
  if (socket == 3) (void)::fcntl(3, F_SETFD, 0);
  ::closefrom(4);
  const int nowhere = ::open("/dev/null", O_RDWR);
  for (int stream = 0; stream < 3; ++stream) (void)::dup2(nowhere, stream);
  if (nowhere > 3) ::close(nowhere);
  sigset_t none;
  sigemptyset(&none);
  (void)::sigprocmask(SIG_SETMASK, &none, nullptr);
  DefaultEndingSignals();
  // The allocator as a program starts with it: the tool keeps large blocks for itself, which a decode must not.
  (void)::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  (void)::mallopt(M_TRIM_THRESHOLD, 128 * 1024);
  int status = 1;
  try {
    status = ServeDecoding({3, folders, passOver});
  } catch (...) {
    status = 1;  // the tool sees the socket close and says what the picture's decode was doing
  }
  ::_exit(status);
}

}  // namespace quoddle
