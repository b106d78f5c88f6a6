// Writing a whole block to an open file descriptor, shared by every output.
#pragma once

#include <cstddef>

namespace quoddle {

// Writes all `count` bytes, going on after partial writes and interruptions. Returns false with errno set when
// the system refuses a write (a write that makes no progress counts as a full disk).
bool WriteAll(int file, const void* bytes, size_t count);

}  // namespace quoddle
