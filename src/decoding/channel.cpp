// Messages on a sequenced-packet socket with sendmsg and recvmsg, descriptors passed as SCM_RIGHTS.
#include "decoding/channel.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <utility>

namespace quoddle {

// Turns fields into bytes and back, and moves them with at most one descriptor over a socket.
// Integers are copied in the host's own byte order; a text or block is its 32-bit length, then its
// bytes. Send puts a 32-bit type code ahead of the writer's bytes, and Receive splits it off
// again, leaving the rest as the payload for a MessageReader. No field carries a tag, so a reader
// must take the fields in the order they were written.
MessageWriter& MessageWriter::U32(uint32_t value) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
  bytes_.insert(bytes_.end(), bytes, bytes + sizeof value);
  return *this;
}

MessageWriter& MessageWriter::U64(uint64_t value) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
  bytes_.insert(bytes_.end(), bytes, bytes + sizeof value);
  return *this;
}

MessageWriter& MessageWriter::Text(std::string_view text) {
  // Cut before the length is written, so that the length and the bytes after it agree.
  text = text.substr(0, kMaxText);
  U32(static_cast<uint32_t>(text.size()));
  bytes_.insert(bytes_.end(), text.begin(), text.end());
  return *this;
}

MessageWriter& MessageWriter::Block(const std::vector<uint8_t>& block) {
  U32(static_cast<uint32_t>(block.size()));
  bytes_.insert(bytes_.end(), block.begin(), block.end());
  return *this;
}

void MessageReader::Take(void* into, size_t count) {
  // at_ never passes the end, so the subtraction cannot wrap, as at_ + count might. With 10 bytes
  // and at_ at 8, a U32 finds 2 left and throws, leaving at_ where it was.
  if (bytes_.size() - at_ < count) throw ProtocolError("a message ended before its fields");
  std::memcpy(into, bytes_.data() + at_, count);
  at_ += count;
}

uint32_t MessageReader::U32() {
  uint32_t value = 0;
  Take(&value, sizeof value);
  return value;
}

uint64_t MessageReader::U64() {
  uint64_t value = 0;
  Take(&value, sizeof value);
  return value;
}

std::string MessageReader::Text() {
  const uint32_t size = U32();
  // The length is the sender's word, so it is held against the bytes left before anything is
  // allocated for it.
  if (size > bytes_.size() - at_) throw ProtocolError("a message ended inside a text");
  std::string text(reinterpret_cast<const char*>(bytes_.data() + at_), size);
  at_ += size;
  return text;
}

std::vector<uint8_t> MessageReader::Block() {
  const uint32_t size = U32();
  if (size > bytes_.size() - at_) throw ProtocolError("a message ended inside a block");
  const auto first = bytes_.begin() + static_cast<std::ptrdiff_t>(at_);
  std::vector<uint8_t> block(first, first + size);
  at_ += size;
  return block;
}

OwnedDescriptor::OwnedDescriptor(OwnedDescriptor&& other) noexcept : descriptor_(other.Release()) {}

OwnedDescriptor& OwnedDescriptor::operator=(OwnedDescriptor&& other) noexcept {
  if (this != &other) Reset(other.Release());
  return *this;
}

OwnedDescriptor::~OwnedDescriptor() { Reset(); }

// Leaves -1 behind, so the destructor closes nothing: closing is now the caller's duty.
int OwnedDescriptor::Release() { return std::exchange(descriptor_, -1); }

void OwnedDescriptor::Reset(int descriptor) {
  if (descriptor_ >= 0) ::close(descriptor_);
  descriptor_ = descriptor;
}

// The kernel gives the receiver its own duplicate of `descriptor`; the caller's stays open and is
// still the caller's to close.
void Channel::Send(MessageType type, const MessageWriter& fields, int descriptor) const {
  std::vector<uint8_t> bytes(sizeof(uint32_t));
  const auto code = static_cast<uint32_t>(type);
  std::memcpy(bytes.data(), &code, sizeof code);
  bytes.insert(bytes.end(), fields.bytes().begin(), fields.bytes().end());
  iovec part{bytes.data(), bytes.size()};
  msghdr header{};
  header.msg_iov = &part;
  header.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  if (descriptor >= 0) {
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    cmsghdr* rights = CMSG_FIRSTHDR(&header);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    rights->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(rights), &descriptor, sizeof(int));
  }
  for (;;) {
    // Without MSG_NOSIGNAL, writing to a closed socket would raise SIGPIPE; this way it is an
    // error to throw.
    if (::sendmsg(socket_.get(), &header, MSG_NOSIGNAL) >= 0) return;
    if (errno != EINTR) throw ProtocolError(std::string("the other side is gone: ") + std::strerror(errno));
  }
}

bool Channel::Receive(Message& message, int timeoutMs) const {
  pollfd ready{socket_.get(), POLLIN, 0};
  for (;;) {
    const int found = ::poll(&ready, 1, timeoutMs);
    // A hang-up counts as found too: recvmsg then returns 0, which is thrown below.
    if (found > 0) break;
    if (found == 0) return false;
    if (errno != EINTR) throw ProtocolError(std::string("cannot wait for a message: ") + std::strerror(errno));
  }
  uint32_t code = 0;
  if (buffer_.empty()) buffer_.resize(kMaxMessage);
  iovec parts[2] = {{&code, sizeof code}, {buffer_.data(), buffer_.size()}};
  msghdr header{};
  header.msg_iov = parts;
  header.msg_iovlen = 2;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  header.msg_control = control;
  header.msg_controllen = sizeof control;
  ssize_t got = 0;
  do {
    got = ::recvmsg(socket_.get(), &header, MSG_CMSG_CLOEXEC);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) throw ProtocolError(got == 0 ? "the other side is gone" : std::strerror(errno));
  // Closes what a reused Message still held, so that a negative descriptor below means none was
  // taken yet.
  message.descriptor.Reset();
  for (cmsghdr* part = CMSG_FIRSTHDR(&header); part != nullptr; part = CMSG_NXTHDR(&header, part)) {
    if (part->cmsg_level != SOL_SOCKET || part->cmsg_type != SCM_RIGHTS) continue;
    // The control buffer's padding can let a second descriptor in: on 64-bit Linux it is 24 bytes,
    // 16 of header, so count can be 2.
    const size_t count = (part->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (size_t i = 0; i < count; ++i) {
      int passed = -1;
      std::memcpy(&passed, CMSG_DATA(part) + i * sizeof(int), sizeof(int));
      if (i == 0 && message.descriptor.get() < 0) {
        message.descriptor.Reset(passed);
      } else {
        ::close(passed);  // one descriptor a message; any more are dropped
      }
    }
  }
  // Checked only after the descriptors are taken, so those of a cut message have an owner or are
  // closed.
  if ((header.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0 || static_cast<size_t>(got) < sizeof(uint32_t)) {
    throw ProtocolError("a message was cut or empty");
  }
  message.type = static_cast<MessageType>(code);
  // got includes the type code: 12 bytes received are 4 of code and 8 of payload.
  message.payload.assign(buffer_.begin(), buffer_.begin() + (got - static_cast<ssize_t>(sizeof code)));
  return true;
}

}  // namespace quoddle
