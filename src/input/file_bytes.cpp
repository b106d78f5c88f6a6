// Picture files on the C runtime's open, pread and a memory file for standard input, with the size checked before
// anything larger than the head is read.
#include "input/file_bytes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "base/error.h"
#include "files/input_file.h"
#include "files/stream_bytes.h"

namespace quoddle {

namespace {

std::string TooLarge(uint64_t size) {
  return "the file is " + std::to_string(size) + " bytes, more than the " + std::to_string(kMaxPictureFileBytes) +
         " a picture file may have";
}

// Copies `descriptor` to its end into a new memory file, which it returns with its size.
std::pair<int, uint64_t> CopyToMemoryFile(int descriptor, const std::string& name) {
  const auto fail = [&](const std::string& reason) { throw IoError("cannot read \"" + name + "\": " + reason); };
  if (::isatty(descriptor) == 1) fail("it is a terminal");
  const std::optional<uint64_t> left = FileBytesLeft(descriptor);  // a file is judged by its size at once
  if (left && *left > kMaxPictureFileBytes) fail(TooLarge(*left));
  const int memory = ::memfd_create("quoddle-input", MFD_CLOEXEC);
  if (memory < 0) fail(std::strerror(errno));
  constexpr size_t kChunk = size_t{1} << 20;
  const auto chunk = std::make_unique_for_overwrite<uint8_t[]>(kChunk);
  uint64_t size = 0;
  // Until it is returned, the memory file belongs to this function alone, so any failure in the
  // loop must close it before passing the exception on.
  try {
    for (;;) {
      const ssize_t got = ::read(descriptor, chunk.get(), kChunk);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) fail(std::strerror(errno));
      if (got == 0) break;
      size += static_cast<uint64_t>(got);
      // Checked before the chunk is stored, so the memory file never grows past the limit. A pipe
      // has no size to judge beforehand, and a file may have grown since it was measured.
      if (size > kMaxPictureFileBytes)
        fail("it holds more than the " + std::to_string(kMaxPictureFileBytes) + " bytes a picture file may have");
      for (ssize_t put = 0; put < got;) {
        const ssize_t wrote = ::write(memory, chunk.get() + put, static_cast<size_t>(got - put));
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote < 0) fail(std::strerror(errno));
        put += wrote;
      }
    }
  } catch (...) {
    ::close(memory);
    throw;
  }
  return {memory, size};
}

}  // namespace

PictureFile::PictureFile(const std::string& path) : name_(path) {
  InputFile file(path);
  size_ = static_cast<uint64_t>(file.status().st_size);
  if (size_ > kMaxPictureFileBytes) Fail(TooLarge(size_));
  headLength_ = file.Read(head_.data(), std::min<uint64_t>(size_, head_.size()));
  // The object keeps a duplicate of its own, which stays open once the local `file` is gone and is
  // not inherited across exec.
  descriptor_ = ::fcntl(file.descriptor(), F_DUPFD_CLOEXEC, 0);
  if (descriptor_ < 0) Fail(std::strerror(errno));
}

// Takes over `descriptor`. The destructor does not run for an object whose constructor throws, so
// a failed head read has to close it here.
PictureFile::PictureFile(int descriptor, std::string name, uint64_t size)
    : descriptor_(descriptor), name_(std::move(name)), size_(size) {
  try {
    // Copying left the memory file's position at its end; ReadAt gives its own offset, so no
    // rewind is needed.
    headLength_ = ReadAt(head_.data(), std::min<uint64_t>(size_, head_.size()), 0);
  } catch (...) {
    ::close(descriptor_);
    throw;
  }
}

PictureFile PictureFile::FromStream(int descriptor, const std::string& name) {
  const auto [memory, size] = CopyToMemoryFile(descriptor, name);
  return PictureFile(memory, name, size);
}

PictureFile::PictureFile(PictureFile&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)),
      name_(std::move(other.name_)),
      size_(other.size_),
      head_(other.head_),
      headLength_(other.headLength_) {}

PictureFile::~PictureFile() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

// Reads by explicit offset and leaves the descriptor's position alone. pread may give less than
// asked, so it goes on until `count` is reached or a read of 0 marks the end; the caller learns of
// a short file from the returned count.
size_t PictureFile::ReadAt(uint8_t* into, size_t count, uint64_t offset) const {
  size_t filled = 0;
  while (filled < count) {
    const ssize_t got = ::pread(descriptor_, into + filled, count - filled, static_cast<off_t>(offset + filled));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) Fail(std::strerror(errno));
    if (got == 0) break;
    filled += static_cast<size_t>(got);
  }
  return filled;
}

void PictureFile::Fail(const std::string& reason) const { throw IoError("cannot read \"" + name_ + "\": " + reason); }

FileBytes PictureFile::ReadWhole() const {
  FileBytes bytes;
  // At least SPI_HEAD_SIZE zeroed bytes, so that head() can be read in full even for an empty
  // file. `size` then records what was really read, which is less than size_ if the file has
  // shrunk.
  bytes.buffer.assign(std::max<size_t>(size_, SPI_HEAD_SIZE), 0);
  bytes.size = ReadAt(bytes.buffer.data(), size_, 0);
  return bytes;
}

FileBytes ReadFileBytes(const std::string& path) { return PictureFile(path).ReadWhole(); }

}  // namespace quoddle
