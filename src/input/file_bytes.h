// A picture file opened the way the readers want it: its head read first, the rest read (or handed to a decoding as an
// open descriptor) only when some reader knows the head.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "input/plugin_decoding.h"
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

// A picture file open for reading, with its first SPI_HEAD_SIZE bytes read.
class PictureFile {
 public:
  // Opens the regular file at `path` (a named pipe cannot stall the open), checks its size and reads its head. Raises
  // IoError naming the file and the reason when it is missing, a folder or some other non-regular file, unreadable, or
  // larger than kMaxPictureFileBytes.
  explicit PictureFile(const std::string& path);
  // Standard input (`descriptor`), named `name`, copied to its end into a memory file, so that it is read once, in
  // linear time, and can be handed on like a file. Raises IoError when it is a terminal (nobody types a picture), when
  // a read fails, and as soon as it passes kMaxPictureFileBytes.
  static PictureFile FromStream(int descriptor, const std::string& name);

  PictureFile(PictureFile&& other) noexcept;
  PictureFile& operator=(PictureFile&&) = delete;
  PictureFile(const PictureFile&) = delete;
  ~PictureFile();

  const std::string& name() const { return name_; }
  // The file's size when it was opened.
  uint64_t size() const { return size_; }
  // SPI_HEAD_SIZE bytes, zero past the end of the file, as IsSupported wants them.
  const uint8_t* head() const { return head_.data(); }
  // The file's own bytes within the head.
  std::span<const uint8_t> headBytes() const { return {head_.data(), headLength_}; }
  // The file as a decoding takes it.
  PictureSource Source() const { return {name_, descriptor_, size_}; }

  // Reads the whole file. A file that shrinks while it is read gives what it still has; one that grows gives its first
  // size() bytes. Raises IoError naming the file when a read fails.
  FileBytes ReadWhole() const;

 private:
  PictureFile(int descriptor, std::string name, uint64_t size);
  // Reads up to `count` bytes from `offset`, fewer only at the end of the file.
  size_t ReadAt(uint8_t* into, size_t count, uint64_t offset) const;
  [[noreturn]] void Fail(const std::string& reason) const;

  int descriptor_ = -1;  // owned
  std::string name_;
  uint64_t size_ = 0;
  std::array<uint8_t, SPI_HEAD_SIZE> head_{};
  size_t headLength_ = 0;
};

// Reads the regular file at `path` whole; raises IoError as PictureFile does.
FileBytes ReadFileBytes(const std::string& path);

}  // namespace quoddle
