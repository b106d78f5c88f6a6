// InputFile on the C runtime's open, fstat and read.
#include "files/input_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/error.h"
#include "files/file_identity.h"

namespace quoddle {

InputFile::InputFile(const std::string& path) : path_(path) {
  // O_NONBLOCK keeps a named pipe from stalling the open; it changes nothing for a regular file.
  descriptor_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (descriptor_ < 0) Fail(std::strerror(errno));
  if (::fstat(descriptor_, &status_) != 0) {
    // Kept because close may overwrite errno.
    const int error = errno;
    ::close(descriptor_);
    Fail(std::strerror(error));
  }
  // Checked on the open descriptor, not the path, so the answer holds for the very file that will
  // be read. A constructor that throws runs no destructor, hence the close here.
  if (!S_ISREG(status_.st_mode)) {
    ::close(descriptor_);
    Fail(NotRegularReason(status_.st_mode));
  }
}

// The descriptor stays the caller's: owned_ is false, so the destructor leaves it open. Pipes are
// accepted here, unlike above; a terminal is not.
InputFile::InputFile(int descriptor, const std::string& name) : path_(name), descriptor_(descriptor), owned_(false) {
  if (::fstat(descriptor_, &status_) != 0) Fail(std::strerror(errno));
  if (::isatty(descriptor_) == 1) Fail("it is a terminal");
}

InputFile::~InputFile() {
  if (owned_) ::close(descriptor_);
}

// One read may return less than asked, as from a pipe: of 10 bytes, 4 may come first and 6 next. A
// result below `count` therefore means the end of the input.
size_t InputFile::Read(void* into, size_t count) {
  auto* next = static_cast<char*>(into);
  size_t filled = 0;
  while (filled < count) {
    const ssize_t got = ::read(descriptor_, next + filled, count - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) Fail(std::strerror(errno));
    if (got == 0) break;
    filled += static_cast<size_t>(got);
  }
  return filled;
}

void InputFile::Fail(const std::string& reason) const { throw IoError("cannot read \"" + path_ + "\": " + reason); }

}  // namespace quoddle
