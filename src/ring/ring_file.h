// Writing a ring set to a ring file: 191,620 bytes at offset 0 of the chosen file, with no header.
#pragma once

#include <string>

#include "files/input_file.h"
#include "files/output_file.h"
#include "ring/ring_set.h"

namespace quoddle {

enum class RingFileResult {
  kWritten,      // every byte written and the file closed
  kRefused,      // the file was left alone: not a regular file, one of the run's own files, or a made name's link
  kNotOpened,    // the file could not be opened for writing; nothing was created or changed
  kWriteFailed,  // the file opened, but a write, the flush or the close failed; the file was put back as it was
};

struct RingFileOutcome {
  RingFileResult result;
  std::string reason;  // why, when the result is not kWritten
  FileIdentity file;   // the file written, when it is
};

// Writes the ring at offset 0 of the output (WriteInPlace): a missing file is created (mode 0666 less the umask),
// an existing one is never truncated, so a longer file keeps its tail. A short write, a failed flush or a failed
// close is a failure, after which a created file is removed and an existing one gets its old bytes back.
RingFileOutcome WriteRingFile(const OutputFile& output, const RingData& ring);

// Reads a ring file's first 191,620 bytes; a longer file keeps a tail that is not part of the ring. Only a regular
// file is read, and a named pipe never stalls the read. Raises IoError naming the file when it cannot be read, and
// FormatError when it is shorter than a ring set or is not one (RequireRingRecords).
RingData ReadRingFile(const std::string& path);
// The same from a file already open (standard input), named `name` in messages.
RingData ReadRingFile(InputFile& file, const std::string& name);

// Raises FormatError naming `name` unless every record's gray byte is the gray level of its red, green and blue
// bytes, as in every ring set: other files of a ring file's length (a PNG photo of 191,620 bytes or more) once
// gave a contact sheet of noise.
void RequireRingRecords(const RingData& ring, const std::string& name);

}  // namespace quoddle
