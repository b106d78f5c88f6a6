// ReadStream on the C runtime's read, growing the buffer as the stream delivers.
#include "files/stream_bytes.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "picture/error.h"

namespace quoddle {

void ReadStream(int descriptor, const std::string& name, uint64_t limit, bool refuseTerminal,
                std::vector<uint8_t>& into) {
  if (refuseTerminal && ::isatty(descriptor) == 1) throw IoError("cannot read \"" + name + "\": it is a terminal");
  const size_t start = into.size();
  for (;;) {
    const uint64_t held = into.size() - start;
    if (held > limit) {
      throw IoError("cannot read \"" + name + "\": it holds more than the " + std::to_string(limit) +
                    " bytes it may have");
    }
    // Room for what is left up to one byte past the limit, in steps that double up to 64 MiB.
    const uint64_t step =
        std::min<uint64_t>({std::max<uint64_t>(held, uint64_t{64} << 10), uint64_t{64} << 20, limit + 1 - held});
    const size_t before = into.size();
    into.resize(before + step);
    const ssize_t got = ::read(descriptor, into.data() + before, step);
    const int error = errno;
    into.resize(before + static_cast<size_t>(std::max<ssize_t>(got, 0)));
    if (got < 0 && error == EINTR) continue;
    if (got < 0) throw IoError("cannot read \"" + name + "\": " + std::strerror(error));
    if (got == 0) return;
  }
}

}  // namespace quoddle
