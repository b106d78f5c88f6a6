// Reading picture files whole, with the size checked before anything is allocated.
#include "input/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "picture/error.h"

namespace quoddle {

namespace {

[[noreturn]] void Fail(const std::string& path, const std::string& reason) {
  throw IoError("cannot read \"" + path + "\": " + reason);
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int descriptor) : descriptor_(descriptor) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  int get() const { return descriptor_; }

 private:
  int descriptor_;
};

}  // namespace

FileBytes ReadFileBytes(const std::string& path) {
  // O_NONBLOCK keeps a named pipe from stalling the open; it changes nothing for a regular file.
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (file.get() < 0) Fail(path, std::strerror(errno));
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) Fail(path, std::strerror(errno));
  if (S_ISDIR(status.st_mode)) Fail(path, "it is a folder");
  if (!S_ISREG(status.st_mode)) Fail(path, "it is not a regular file");
  const auto size = static_cast<uint64_t>(status.st_size);
  if (size > kMaxPictureFileBytes) {
    Fail(path, "the file is " + std::to_string(size) + " bytes, more than the " +
                   std::to_string(kMaxPictureFileBytes) + " a picture file may have");
  }

  FileBytes bytes;
  bytes.buffer.assign(std::max<size_t>(size, SPI_HEAD_SIZE), 0);
  // A file that shrinks while it is read gives what it still has; one that grows gives its first `size` bytes.
  while (bytes.size < size) {
    const ssize_t got = ::read(file.get(), bytes.buffer.data() + bytes.size, size - bytes.size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) Fail(path, std::strerror(errno));
    if (got == 0) break;
    bytes.size += static_cast<size_t>(got);
  }
  return bytes;
}

}  // namespace quoddle
