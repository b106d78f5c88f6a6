// The files one run reads and writes. No output of a run may land on one of its inputs, nor on an output the run
// wrote before it: both are told by device and inode, so a hard link, a symbolic link, a bind mount or a "../"
// path to the same file is caught as surely as the same name.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "files/file_identity.h"

namespace quoddle {

class RunFiles {
 public:
  RunFiles() = default;
  RunFiles(const RunFiles&) = delete;
  RunFiles& operator=(const RunFiles&) = delete;

  // Notes an input by the file its name leads to now, called `role` in messages ("picture", "ring file"). A name
  // that leads to no file is passed over: reading it will fail on its own.
  void AddInput(const std::string& path, const std::string& role);

  // Notes an output the run has written, made from `source`.
  void AddOutput(const FileIdentity& file, const std::string& path, const std::string& source);

  // Raises OutputError (refused) when `file`, about to be written as `target`, is an input or an earlier output.
  void Check(const FileIdentity& file, const std::string& target) const;

  // Check for the file `target` leads to now, if any: a refusal before any work is done for it.
  void CheckName(const std::string& target) const;

  // Forgets every input and output.
  void Clear();

 private:
  struct Known {
    FileIdentity file;
    std::string reason;  // why writing over it is refused
  };
  mutable std::mutex mutex_;  // outputs of a run may be written from several threads
  std::vector<Known> known_;
};

}  // namespace quoddle
