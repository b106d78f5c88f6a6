// Temporary files that an output is being written into. Each is registered while it exists, so that one clean-up
// path removes every one of them when a signal ends the process part-way (Ctrl+C, a closed terminal, kill), and
// the user never finds a half-written temporary beside the file.
#pragma once

#include <string>

namespace quoddle {

// A file this process created and is writing; removed when the object goes, unless Keep() was called.
class TemporaryFile {
 public:
  // Registers `path` (a file this process has just created exclusively). Installs the signal clean-up once.
  explicit TemporaryFile(std::string path);
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile();

  const std::string& path() const noexcept { return path_; }
  // The file has been renamed into place: leave it, and stop tracking it.
  void Keep() noexcept;

 private:
  std::string path_;
  int slot_;  // the registry slot, or -1 when the registry was full (the file is still removed by the destructor)
  bool kept_ = false;
};

// Removes every registered temporary file. Async-signal-safe: a fatal-signal handler may call it.
void RemoveTemporaries() noexcept;

}  // namespace quoddle
