// Reading a picture file the way the readers want it: its head first, and the whole file only when some reader
// knows the head.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "files/input_file.h"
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

// A picture file opened for reading, with its first SPI_HEAD_SIZE bytes read.
class PictureFile {
 public:
  // Opens the regular file at `path` (a named pipe cannot stall the open), checks its size and reads its head.
  // Raises IoError naming the file and the reason when it is missing, a folder or some other non-regular file,
  // unreadable, or larger than kMaxPictureFileBytes.
  explicit PictureFile(const std::string& path);

  // The file's size when it was opened.
  uint64_t size() const { return static_cast<uint64_t>(file_.status().st_size); }
  // SPI_HEAD_SIZE bytes, zero past the end of the file, as IsSupported wants them.
  const uint8_t* head() const { return head_.data(); }
  // The file's own bytes within the head.
  std::span<const uint8_t> headBytes() const { return {head_.data(), headLength_}; }

  // Reads the rest of the file after its head. A file that shrinks while it is read gives what it still has; one
  // that grows gives its first size() bytes. Raises IoError naming the file when a read fails.
  FileBytes ReadWhole();

 private:
  InputFile file_;
  std::array<uint8_t, SPI_HEAD_SIZE> head_{};
  size_t headLength_ = 0;
};

// Reads the regular file at `path` whole; raises IoError as PictureFile does.
FileBytes ReadFileBytes(const std::string& path);

}  // namespace quoddle
