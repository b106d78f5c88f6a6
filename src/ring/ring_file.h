// Writing a ring set to a ring file: 191,620 bytes at offset 0 of the chosen file, with no header.
#pragma once

#include <string>

#include "ring/ring_set.h"

namespace quoddle {

enum class RingFileResult {
  kWritten,      // every byte written and the file closed
  kNotOpened,    // the file could not be opened for writing; nothing was created or changed
  kWriteFailed,  // the file opened, but a write or the close failed
};

struct RingFileOutcome {
  RingFileResult result;
  std::string reason;  // the operating system's reason when the result is not kWritten
};

// Opens `path` write-only, creating a missing file (mode 0666 less the umask) and never truncating, so a longer
// file keeps its tail; writes the ring at offset 0 and closes it. A short write or a failed close is a failure.
RingFileOutcome WriteRingFile(const std::string& path, const RingData& ring);

// Reads a ring file's first 191,620 bytes; a longer file keeps a tail that is not part of the ring. Raises
// IoError naming the file when it cannot be read, and FormatError when it is shorter than a ring set.
RingData ReadRingFile(const std::string& path);

}  // namespace quoddle
