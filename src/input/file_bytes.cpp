// Reading picture files head first, with the size checked before anything larger than the head is allocated.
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

// Reads until `out` is full or the file ends; returns the bytes read.
size_t ReadFully(int descriptor, const std::string& path, uint8_t* out, size_t length) {
  size_t done = 0;
  while (done < length) {
    const ssize_t got = ::read(descriptor, out + done, length - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) Fail(path, std::strerror(errno));
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

}  // namespace

PictureFile::PictureFile(const std::string& path) : path_(path) {
  // O_NONBLOCK keeps a named pipe from stalling the open; it changes nothing for a regular file.
  descriptor_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (descriptor_ < 0) Fail(path, std::strerror(errno));
  try {
    struct stat status {};
    if (::fstat(descriptor_, &status) != 0) Fail(path, std::strerror(errno));
    if (S_ISDIR(status.st_mode)) Fail(path, "it is a folder");
    if (!S_ISREG(status.st_mode)) Fail(path, "it is not a regular file");
    size_ = static_cast<uint64_t>(status.st_size);
    if (size_ > kMaxPictureFileBytes) {
      Fail(path, "the file is " + std::to_string(size_) + " bytes, more than the " +
                     std::to_string(kMaxPictureFileBytes) + " a picture file may have");
    }
    headLength_ = ReadFully(descriptor_, path, head_.data(), std::min<uint64_t>(size_, head_.size()));
  } catch (...) {
    ::close(descriptor_);
    throw;
  }
}

PictureFile::~PictureFile() { ::close(descriptor_); }

FileBytes PictureFile::ReadWhole() {
  FileBytes bytes;
  bytes.buffer.assign(std::max<size_t>(size_, SPI_HEAD_SIZE), 0);
  std::copy_n(head_.begin(), headLength_, bytes.buffer.begin());
  bytes.size = headLength_ + ReadFully(descriptor_, path_, bytes.buffer.data() + headLength_, size_ - headLength_);
  return bytes;
}

FileBytes ReadFileBytes(const std::string& path) { return PictureFile(path).ReadWhole(); }

}  // namespace quoddle
