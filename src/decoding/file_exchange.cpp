// The tool's half of one file's decoding. Everything the process says is checked before it is used: sides within the
// pixel cap and as its header gave them, slot counts within the slots, rows no more than the picture has.
#include "decoding/file_exchange.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>

#include "base/error.h"
#include "picture/pixel_cap.h"

namespace quoddle {

namespace {

// The failures of one file the process may tell at most.
constexpr uint32_t kMaxFailures = 64;

}  // namespace

// Turns a failed send into an error that tells how the process ended. Ended leaves no process
// behind, so the next picture starts a new one.
PluginOutcome DecoderProcess::FileExchange::Run() {
  try {
    return Exchange();
  } catch (const ProtocolError&) {
    // A message could not go: the process has ended, or ends now.
    throw Error(owner_.Ended(source_.name));
  }
}

PluginOutcome DecoderProcess::FileExchange::Exchange() {
  Running& process = owner_.Process();
  process.lastSign = std::chrono::steady_clock::now();  // the wait for progress starts with the file
  process.channel.Send(MessageType::kDecode,
                       MessageWriter().Text(source_.name).U64(source_.size).U32(source_.keepStoredColours ? 1 : 0),
                       source_.descriptor);
  // A message OnStart read but did not handle, such as the kEnd that follows a picture given up
  // halfway. The next turn takes it before reading the socket.
  std::optional<Message> pending;
  for (;;) {
    // std::exchange empties pending as it hands the message on. A plain move would leave the
    // optional engaged, and the loop would take it again.
    Message message = pending ? std::move(*std::exchange(pending, std::nullopt)) : owner_.Next(source_.name);
    switch (message.type) {
      case MessageType::kHeader:
        OnHeader(message);
        break;
      case MessageType::kStart:
        pending = OnStart(message);
        break;
      case MessageType::kEnd:
        return OnEnd(message);
      case MessageType::kWake:
        break;
      default:
        Broken("sent a message out of turn");
    }
  }
}

// Stops the process before raising, since what it sends after a breach can no longer be matched to
// a file. Callers rely on this not returning: they go on to use the values they checked.
void DecoderProcess::FileExchange::Broken(const std::string& what) {
  owner_.Stop();
  throw Error("the decoding process " + what + " reading \"" + source_.name + "\"");
}

// Should the sink raise, the process is stopped; it would otherwise still be handing over this
// file's rows when the next file is asked for.
template <typename Call>
void DecoderProcess::FileExchange::Sinking(Call&& call) {
  try {
    call();
  } catch (...) {
    owner_.Stop();
    throw;
  }
}

// Reads the fields in the order ServerSink::Admit writes them, then answers with kAdmit or
// kRefuse, for which the process is waiting.
void DecoderProcess::FileExchange::OnHeader(const Message& message) {
  MessageReader fields(message.payload);
  DecodeHeader header;
  header.reader = fields.Text();
  header.width = static_cast<int32_t>(fields.U32());
  header.height = static_cast<int32_t>(fields.U32());
  header.orientation = static_cast<int32_t>(fields.U32());
  header.streams = fields.U32() != 0;
  header.decodeBytes = fields.U64();
  const uint64_t ranOutOf = fields.U64();
  header.colourWarning = fields.Text();
  if (const std::vector<uint8_t> colour = fields.Block(); !colour.empty()) {
    try {
      header.colour = std::make_shared<const ColourTable>(ColourTable::Parse(colour));
    } catch (const FormatError&) {
      Broken("gave a colour table out of shape");
    }
  }
  const bool sided = header.width > 0 && header.height > 0;
  // Both sides are positive, or both are 0 when they become known only with kStart. 0 by 10 is
  // turned away, and so is a side above 2147483647, which the cast made negative.
  if (!(sided || (header.width == 0 && header.height == 0)) ||
      (sided && !WithinPixelCap(header.width, header.height))) {
    Broken("gave sides out of range");
  }
  if (header.orientation < 1 || header.orientation > 8) header.orientation = 1;
  header_ = header;
  // A file may bring more than one header; a picture finished under an earlier one must not count
  // for this one.
  finished_ = false;
  Running& process = *owner_.running_;
  uint64_t limit = 0;
  try {
    limit = sink_.Admit(header_, ranOutOf);
  } catch (...) {
    // The process ends the file on a refusal; what it says until then is of no more use.
    const std::exception_ptr refusal = std::current_exception();
    try {
      process.channel.Send(MessageType::kRefuse);
      // The process answers a refusal with kEnd. Reading up to it lets the same process serve the
      // next file without leftovers.
      while (owner_.Next(source_.name).type != MessageType::kEnd) {
      }
    } catch (const Error&) {
      owner_.Stop();
    }
    std::rethrow_exception(refusal);
  }
  admitted_ = true;
  process.lastSign = std::chrono::steady_clock::now();  // the admission may have waited for memory a long while
  process.limit = limit;
  process.refusedAtAdmit = ControlOf(process.control).allocationsRefused.load(std::memory_order_relaxed);
  // Reset before kAdmit goes, because the process counts its filled slots from 0 again. With 5
  // left here, its 0 - 5 would wrap to 4294967291, look like full slots and put it to sleep.
  ControlOf(process.control).used.store(0, std::memory_order_relaxed);
  const int32_t memory = header_.width > 0 ? RoomFor(header_.width) : kNoMemory;
  process.channel.Send(MessageType::kAdmit, MessageWriter().U64(limit).U32(static_cast<uint32_t>(memory)));
}

// Returns the id of a new block, or kNoMemory when the present one stays. With 10 MiB needed, a
// block of 30 MiB stays, and one of 50 MiB is replaced if it also exceeds kDefaultSlotBytes.
int32_t DecoderProcess::FileExchange::RoomFor(int32_t width) {
  Running& process = *owner_.running_;
  const size_t needed = MemoryFor(width);
  const bool fits = process.rowMemory.mapped() && process.rowMemory.bytes() >= needed;
  const bool farTooLarge = process.rowMemory.bytes() > 4 * needed && process.rowMemory.bytes() > kDefaultSlotBytes;
  if (fits && !farTooLarge) return kNoMemory;
  process.rowMemory = SharedMemory::Make(needed);
  return process.rowMemory.id();
}

std::optional<Message> DecoderProcess::FileExchange::OnStart(const Message& message) {
  if (!admitted_) Broken("started rows it was not admitted for");
  MessageReader fields(message.payload);
  const auto width = static_cast<int32_t>(fields.U32());
  const auto height = static_cast<int32_t>(fields.U32());
  if (width <= 0 || height <= 0 || !WithinPixelCap(width, height) ||
      (header_.width > 0 && (width != header_.width || height != header_.height))) {
    Broken("started a picture its header did not give");
  }
  Running& process = *owner_.running_;
  geometry_ = GeometryFor(width, process.rowMemory.bytes());
  // The process finds the same lack of slots by itself and waits for this second kAdmit, whose
  // limit it ignores.
  if (geometry_.slotCount == 0) {
    process.channel.Send(MessageType::kAdmit, MessageWriter().U64(0).U32(static_cast<uint32_t>(RoomFor(width))));
    geometry_ = GeometryFor(width, process.rowMemory.bytes());
  }
  height_ = height;
  rows_ = 0;
  used_ = 0;
  Sinking([&] { sink_.Start(width, height); });
  StripControl& control = ControlOf(process.control);
  // Rounded up: at 16 rows a slot, 100 rows take (100 + 15) / 16 = 7 slots, the last holding 4.
  const auto slots = static_cast<uint32_t>((static_cast<size_t>(height) + geometry_.slotRows - 1) / geometry_.slotRows);
  for (;;) {
    TakeFilled();
    const uint32_t filled = control.filled.load(std::memory_order_acquire);
    if (filled != used_ || WatchForChange(control.filled, filled, kToolWatch)) continue;
    // Asleep until half the slots are filled (or the last one is): one wake-up for many slots, while the decode
    // goes on into the other half.
    // With every slot used, only the message that ends the rows is still to come.
    const uint32_t left = slots > used_ ? slots - used_ : 0;
    // With 8 slots in memory and 7 to come, the tool wakes at 4; with 5 of them used, at 7.
    const uint32_t wakeAt = used_ + std::clamp<uint32_t>(left, 1, std::max<uint32_t>(geometry_.slotCount / 2, 1));
    control.wakeAt.store(wakeAt, std::memory_order_relaxed);
    // The flag is raised before filled is read again, while the process stores filled before it
    // reads the flag. One of them therefore sees the other's store, and no wake-up is lost.
    control.toolSleeping.store(1, std::memory_order_seq_cst);
    if (control.filled.load(std::memory_order_seq_cst) >= wakeAt) {
      control.toolSleeping.store(0, std::memory_order_relaxed);
      continue;
    }
    Message next = owner_.Next(source_.name);
    control.toolSleeping.store(0, std::memory_order_relaxed);
    if (next.type == MessageType::kWake) continue;
    TakeFilled();  // the rows filled before the message came
    // Another message here means the picture was given up; finished_ stays false and Exchange
    // handles the message.
    if (next.type != MessageType::kFinish) return next;
    if (rows_ != height_) Broken("finished a picture it had not handed over whole");
    Sinking([&] { sink_.Finish(); });
    finished_ = true;
    return std::nullopt;
  }
}

void DecoderProcess::FileExchange::TakeFilled() {
  Running& process = *owner_.running_;
  StripControl& control = ControlOf(process.control);
  for (;;) {
    const uint32_t filled = control.filled.load(std::memory_order_acquire);
    if (filled == used_) return;
    // The subtraction is unsigned, so a count that went backwards is caught too: 2 - 3 gives
    // 4294967295.
    if (filled - used_ > geometry_.slotCount) Broken("filled more slots than there are");
    const uint32_t slot = used_ % geometry_.slotCount;
    // Loaded once, so that the count checked is the count used even if the process changes the
    // shared block meanwhile.
    const uint32_t count = control.rows[slot].load(std::memory_order_relaxed);
    if (count == 0 || count > geometry_.slotRows || count > static_cast<uint32_t>(height_ - rows_)) {
      Broken("handed over more rows than the picture has");
    }
    const uint8_t* rows = process.rowMemory.base() + slot * geometry_.slotBytes;
    Sinking([&] {
      for (uint32_t i = 0; i < count; ++i) sink_.Row(rows + i * geometry_.rowBytes);
    });
    rows_ += static_cast<int32_t>(count);
    // Stored after the sink has had the rows, since the process may overwrite the slot as soon as
    // it sees this.
    control.used.store(++used_, std::memory_order_seq_cst);
    if (control.decoderSleeping.load(std::memory_order_seq_cst) != 0) process.channel.Send(MessageType::kWake);
  }
}

PluginOutcome DecoderProcess::FileExchange::OnEnd(const Message& message) {
  MessageReader fields(message.payload);
  PluginOutcome outcome;
  outcome.known = fields.U32() != 0;
  outcome.delivered = fields.U32() != 0;
  const uint32_t count = fields.U32();
  if (count > kMaxFailures) Broken("told too many failures");
  for (uint32_t i = 0; i < count; ++i) outcome.failures.push_back(fields.Text());
  // A delivery must match a kFinish taken under the last header, and the reverse.
  if (outcome.delivered != finished_) Broken("ended the file unlike its rows");
  return outcome;
}

}  // namespace quoddle
