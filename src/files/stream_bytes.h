// Reading a stream (standard input, a pipe) to its end, with a bound on what it may hold.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quoddle {

// Reads `descriptor` from where it stands to its end, appending to `into`. Raises IoError "cannot read "name":
// reason" when a read fails, when the stream is a terminal and `refuseTerminal` is set (nobody types a picture),
// and, as soon as it passes `limit` bytes, when it holds more: no more than limit + 1 bytes are ever held.
void ReadStream(int descriptor, const std::string& name, uint64_t limit, bool refuseTerminal,
                std::vector<uint8_t>& into);

}  // namespace quoddle
