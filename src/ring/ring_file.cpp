// The ring file writer, on the C runtime's open, write and close.
#include "ring/ring_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

}  // namespace quoddle
