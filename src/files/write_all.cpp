// WriteAll on the C runtime's write.
#include "files/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace quoddle {

bool WriteAll(int file, const void* bytes, size_t count) {
  const auto* next = static_cast<const char*>(bytes);
  while (count > 0) {
    const ssize_t written = ::write(file, next, count);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return false;
    if (written == 0) {
      // A write that returns 0 leaves errno as it was, so a reason is set here; trying again could
      // loop for ever on a full device.
      errno = ENOSPC;
      return false;
    }
    next += written;
    count -= static_cast<size_t>(written);
  }
  return true;
}

}  // namespace quoddle
