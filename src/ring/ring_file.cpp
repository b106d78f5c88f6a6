// The ring file writer, on the C runtime's open, write and close.
#include "ring/ring_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "picture/error.h"
#include "picture/file_writer.h"

namespace quoddle {

namespace {

RingFileOutcome Failed(RingFileResult result, int error) { return {result, std::strerror(error)}; }

}  // namespace

RingFileOutcome WriteRingFile(const std::string& path, const RingData& ring) {
  const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (file < 0) return Failed(RingFileResult::kNotOpened, errno);
  if (!WriteAll(file, ring.data(), ring.size())) {
    const int error = errno;
    ::close(file);
    return Failed(RingFileResult::kWriteFailed, error);
  }
  if (::close(file) != 0) return Failed(RingFileResult::kWriteFailed, errno);
  return {RingFileResult::kWritten, {}};
}

RingData ReadRingFile(const std::string& path) {
  const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) throw IoError("cannot open \"" + path + "\": " + std::strerror(errno));
  RingData ring;
  size_t filled = 0;
  while (filled < ring.size()) {
    const ssize_t got = ::read(file, ring.data() + filled, ring.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      ::close(file);
      throw IoError("cannot read \"" + path + "\": " + std::strerror(error));
    }
    if (got == 0) break;
    filled += static_cast<size_t>(got);
  }
  ::close(file);
  if (filled < ring.size()) {
    throw FormatError("\"" + path + "\" is not a ring file: it holds " + std::to_string(filled) +
                      " bytes, and a ring set needs " + std::to_string(kRingDataSize));
  }
  return ring;
}

}  // namespace quoddle
