// Reading a whole picture file into memory, the way the readers want it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "input/spi_api.h"

namespace quoddle {

// The largest picture file read: 1 GiB holds an uncompressed 32-bit bitmap at the pixel cap (512 MiB) twice over.
inline constexpr uint64_t kMaxPictureFileBytes = uint64_t{1} << 30;

struct FileBytes {
  std::vector<uint8_t> buffer;  // max(size, SPI_HEAD_SIZE) bytes, zero past the end of the file
  size_t size = 0;              // bytes of the file

  std::span<const uint8_t> file() const { return {buffer.data(), size}; }
  const uint8_t* head() const { return buffer.data(); }
};

// Reads the regular file at `path` whole. Raises IoError naming the file and the reason when it is missing, a
// directory or some other non-regular file, unreadable, or larger than kMaxPictureFileBytes.
FileBytes ReadFileBytes(const std::string& path);

}  // namespace quoddle
