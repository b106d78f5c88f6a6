// ReadStream: the bytes gathered in anonymous memory that grows by remapping (mremap moves the pages, it copies
// nothing), then moved into the caller's vector a few megabytes at a time, each part's pages given back as soon
// as it is moved. A pipe's reads come 64 KiB at a time: growing a vector by a step each time once zero-filled the
// whole step for every read, which made a large bitmap through `cat |` quadratic (bench/README.md).
#include "files/stream_bytes.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "base/error.h"

namespace quoddle {

namespace {

constexpr size_t kFirstCapacity = size_t{1} << 20;  // only touched pages take memory, so start past most lists
constexpr size_t kMovePart = size_t{4} << 20;       // the most held twice while the bytes are moved out

// Anonymous memory that grows without copying what it holds.
class GrowingBlock {
 public:
  GrowingBlock() = default;
  GrowingBlock(const GrowingBlock&) = delete;
  GrowingBlock& operator=(const GrowingBlock&) = delete;
  ~GrowingBlock() {
    if (base_ != nullptr) ::munmap(base_, capacity_);
  }

  uint8_t* data() const { return static_cast<uint8_t*>(base_); }
  size_t capacity() const { return capacity_; }

  // Makes room for at least `capacity` bytes, keeping those held; raises std::bad_alloc when none is left.
  void Reserve(size_t capacity) {
    if (capacity <= capacity_) return;
    const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    capacity = (capacity + page - 1) / page * page;
    void* moved = base_ == nullptr
                      ? ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                      : ::mremap(base_, capacity_, capacity, MREMAP_MAYMOVE);
    if (moved == MAP_FAILED) throw std::bad_alloc();
    base_ = moved;
    capacity_ = capacity;
  }

  // Appends the first `count` bytes to `into`, giving back each part's pages once it is there.
  void MoveTo(size_t count, std::vector<uint8_t>& into) {
    into.reserve(into.size() + count);
    for (size_t at = 0; at < count; at += kMovePart) {
      const size_t part = std::min(kMovePart, count - at);
      into.insert(into.end(), data() + at, data() + at + part);
      static_cast<void>(::madvise(data() + at, part, MADV_DONTNEED));
    }
  }

 private:
  void* base_ = nullptr;
  size_t capacity_ = 0;
};

[[noreturn]] void Refuse(const std::string& name, const std::string& reason) {
  throw IoError("cannot read \"" + name + "\": " + reason);
}

[[noreturn]] void RefuseTooLong(const std::string& name, uint64_t limit) {
  Refuse(name, "it holds more than the " + std::to_string(limit) + " bytes it may have");
}

}  // namespace

std::optional<uint64_t> FileBytesLeft(int descriptor) {
  struct stat status {};
  if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  const off_t at = ::lseek(descriptor, 0, SEEK_CUR);
  if (at < 0) return std::nullopt;
  return status.st_size > at ? static_cast<uint64_t>(status.st_size - at) : 0;
}

void ReadStream(int descriptor, const std::string& name, uint64_t limit, bool refuseTerminal,
                std::vector<uint8_t>& into) {
  if (refuseTerminal && ::isatty(descriptor) == 1) Refuse(name, "it is a terminal");
  if (const std::optional<uint64_t> left = FileBytesLeft(descriptor); left && *left > limit) RefuseTooLong(name, limit);
  // Room for one byte past the limit, so that a longer stream shows itself without being read further.
  const size_t most = static_cast<size_t>(std::min<uint64_t>(limit, SIZE_MAX - 1)) + 1;
  GrowingBlock block;
  size_t held = 0;
  for (;;) {
    if (held == block.capacity()) block.Reserve(std::min(most, std::max(kFirstCapacity, 2 * held)));
    const ssize_t got = ::read(descriptor, block.data() + held, std::min(block.capacity(), most) - held);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) Refuse(name, std::strerror(errno));
    if (got == 0) break;
    held += static_cast<size_t>(got);
    if (held > limit) RefuseTooLong(name, limit);
  }
  block.MoveTo(held, into);
}

}  // namespace quoddle
