// The messages between the tool and its decoding process: typed, framed by a sequenced-packet socket, carrying at most
// one descriptor each. Neither side trusts what the other sends: every field is read through a reader that refuses to
// run past the message.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace quoddle {

enum class MessageType : uint32_t {
  // decoding process → tool, once at start: the plug-in search
  kLoading = 1,  // path: about to load this file
  kPlugin,       // path, version, name: a plug-in loaded, its formats in the kFormat messages after it
  kFormat,       // masks, description
  kPassedOver,   // path, reason
  kReady,        // the search is over
  // tool → decoding process
  kDecode,  // name, size, keep stored colours, and the file's descriptor
  kAdmit,   // limit, and the slots' memory when it changed (the first kAdmit names the control block's)
  kRefuse,  // the header is refused: nothing more of this file
  // decoding process → tool, for one file
  kHeader,   // reader, width, height, orientation, streams, decodeBytes, ranOutOf, colour warning, colour table
  kStart,    // width, height: the admitted reader's rows follow in the strips
  kFinish,   // every row has been handed over
  kFailure,  // text: a reader failed ("reader: reason")
  kEnd,      // known, delivered: no more readers for this file
  // either way
  kWake,  // the other side may be sleeping on the strips' counters
};

// A message's fields as they are written.
class MessageWriter {
 public:
  MessageWriter& U32(uint32_t value);
  MessageWriter& U64(uint64_t value);
  // A string of at most kMaxText bytes; a longer one is cut.
  MessageWriter& Text(std::string_view text);
  // Bytes of any kind, whole: the caller keeps the message under Channel::kMaxMessage.
  MessageWriter& Block(const std::vector<uint8_t>& block);
  const std::vector<uint8_t>& bytes() const { return bytes_; }

  static constexpr size_t kMaxText = size_t{16} << 10;

 private:
  std::vector<uint8_t> bytes_;
};

// A message's fields as they are read; a message shorter than its fields is a ProtocolError.
class MessageReader {
 public:
  explicit MessageReader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  uint32_t U32();
  uint64_t U64();
  std::string Text();
  std::vector<uint8_t> Block();

 private:
  void Take(void* into, size_t count);
  const std::vector<uint8_t>& bytes_;
  size_t at_ = 0;
};

// The other side broke the protocol, or went away.
class ProtocolError : public Error {
 public:
  using Error::Error;
};

// A descriptor owned by whoever holds it.
class OwnedDescriptor {
 public:
  OwnedDescriptor() = default;
  explicit OwnedDescriptor(int descriptor) : descriptor_(descriptor) {}
  OwnedDescriptor(OwnedDescriptor&& other) noexcept;
  OwnedDescriptor& operator=(OwnedDescriptor&& other) noexcept;
  OwnedDescriptor(const OwnedDescriptor&) = delete;
  OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;
  ~OwnedDescriptor();

  int get() const { return descriptor_; }
  int Release();
  void Reset(int descriptor = -1);

 private:
  int descriptor_ = -1;
};

struct Message {
  MessageType type = MessageType::kWake;
  std::vector<uint8_t> payload;
  OwnedDescriptor descriptor;  // the one descriptor it carried, if any
};

// One end of the socket between the two sides.
class Channel {
 public:
  explicit Channel(int socket) : socket_(socket) {}

  int socket() const { return socket_.get(); }

  // Sends a message, with `descriptor` (when not -1) passed along. Raises ProtocolError when the other side is gone.
  void Send(MessageType type, const MessageWriter& fields = {}, int descriptor = -1) const;
  // Waits up to `timeoutMs` (-1: for ever) for a message. False when none came in time; raises ProtocolError when the
  // other side has gone or sent something that is no message. Not for two threads at once.
  bool Receive(Message& message, int timeoutMs) const;

  // The largest message: every text is cut to MessageWriter::kMaxText, and a message holds few of them.
  static constexpr size_t kMaxMessage = size_t{64} << 10;

 private:
  OwnedDescriptor socket_;
  mutable std::vector<uint8_t> buffer_;  // kMaxMessage bytes, once a message has been received
};

}  // namespace quoddle
