// Opening a file to read: only a regular file, and never a wait on a named pipe or a device; or standard input.
#pragma once

#include <sys/stat.h>

#include <string>

namespace quoddle {

// A file descriptor open for reading, closed when the object goes.
class InputFile {
 public:
  // Opens `path` without blocking and checks that it is a regular file. Raises IoError "cannot read "path":
  // reason" when it is missing, unreadable, a folder or anything but a regular file.
  explicit InputFile(const std::string& path);
  // Reads the open descriptor `descriptor` (standard input) from where it stands, named `name` in messages; it may
  // be a pipe, but not a terminal (IoError: nobody types a file's bytes). The descriptor is left open.
  InputFile(int descriptor, const std::string& name);
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  int descriptor() const noexcept { return descriptor_; }
  const struct stat& status() const noexcept { return status_; }

  // Reads up to `count` bytes, fewer only at the end of the file. Raises IoError naming the file.
  size_t Read(void* into, size_t count);

 private:
  [[noreturn]] void Fail(const std::string& reason) const;

  std::string path_;
  int descriptor_ = -1;
  bool owned_ = true;  // closed when the object goes
  struct stat status_ {};
};

}  // namespace quoddle
