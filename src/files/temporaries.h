// Temporary files that an output is being written into, and files being written in place. Each is registered while
// the write lasts, so that one clean-up path puts every one of them right when a signal ends the process part-way
// (Ctrl+C, a closed terminal, kill, a plug-in's crash), and the user never finds a half-written temporary beside
// the file, nor a half-written file.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <string>

namespace quoddle {

// A file this process created and is writing; removed when the object goes, unless Keep() was called.
class TemporaryFile {
 public:
  // Registers `name` in the folder open as `folder` (AT_FDCWD: `name` is a path), a file this process has just
  // created exclusively. The folder stays open while the object lasts. A name
  // relative to an open folder is as short as its last part, so a temporary beside an output whose whole path is
  // near PATH_MAX is still registered.
  explicit TemporaryFile(std::string name, int folder = AT_FDCWD);
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile();

  const std::string& name() const noexcept { return name_; }
  // The file has been renamed into place: leave it, and stop tracking it.
  void Keep() noexcept;

 private:
  std::string name_;
  int folder_;
  int slot_;  // the registry slot, or -1 when the registry was full (the file is still removed by the destructor)
  bool kept_ = false;
};

// Puts back a file after an in-place write of `count` bytes at its start: removes `path` when the write `created`
// it, or writes back `oldHead` (when known) and cuts the file back to `oldSize`. Async-signal-safe.
void PutBackInPlace(int descriptor, const char* path, bool created, const char* oldHead, size_t oldHeadSize,
                    off_t oldSize, size_t count) noexcept;

// An in-place write under way (the ring file's): registered while it lasts, so that a signal that ends the process
// part-way, or a plug-in's crash on another thread, leaves the file as it was: a file the write created is
// removed, and an existing one gets back its old first bytes and its old length.
class UnfinishedWrite {
 public:
  // `descriptor` is open on `path` for writing; `created` when this write created the file. Otherwise `oldHead`
  // holds the bytes the write covers as they were (null when the file could not be read: it is then left as the
  // signal finds it), `oldSize` the file's old length and `count` the bytes being written. `oldHead` must outlive
  // the object.
  UnfinishedWrite(int descriptor, const std::string& path, bool created, const std::string* oldHead, off_t oldSize,
                  size_t count);
  UnfinishedWrite(const UnfinishedWrite&) = delete;
  UnfinishedWrite& operator=(const UnfinishedWrite&) = delete;
  // Stops tracking the write: it finished, or its failure was put right by the writer.
  ~UnfinishedWrite();

 private:
  int slot_;
};

// A stretch of writing that a clean-up on another thread must not cut in two: creating a file and registering it
// (a temporary, or a file an in-place write creates), or a whole in-place write. The clean-up waits for the
// sections open on other threads (up to two seconds), and no section opens once it has begun: a thread that tries
// is held there until the process ends. Sections nest.
class WriteSection {
 public:
  WriteSection();
  WriteSection(const WriteSection&) = delete;
  WriteSection& operator=(const WriteSection&) = delete;
  ~WriteSection();
};

// Removes every registered temporary file and puts back every file of an unfinished in-place write, once the
// write sections of other threads have closed. Only for a process that is about to end: no write section opens
// afterwards. Async-signal-safe: the programs' handlers of ending signals call it (files/ending_signals.h).
void RemoveTemporaries() noexcept;

}  // namespace quoddle
