// Reading a stream (standard input, a pipe) to its end, with a bound on what it may hold.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quoddle {

// Reads `descriptor` from where it stands to its end, appending to `into`. Raises IoError "cannot read "name":
// reason" when a read fails, when the stream is a terminal and `refuseTerminal` is set (nobody types a picture),
// and, as soon as it passes `limit` bytes, when it holds more (at once, by its size, for a file: FileBytesLeft): no
// more than limit + 1 bytes are ever held.
void ReadStream(int descriptor, const std::string& name, uint64_t limit, bool refuseTerminal,
                std::vector<uint8_t>& into);

// When `descriptor` is a regular file (standard input sent from one by the shell), the bytes left in it from where
// it stands, so that a stream too large is refused by its size at once, as a file named on the command line is.
std::optional<uint64_t> FileBytesLeft(int descriptor);

}  // namespace quoddle
