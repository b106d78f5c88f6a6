// The files one run reads and writes. No output of a run may land on one of its inputs, nor on an output the run
// wrote before it: both are told by device and inode, so a hard link, a symbolic link, a bind mount or a "../"
// path to the same file is caught as surely as the same name.
#pragma once

#include <mutex>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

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
  // Notes an input that is already open (standard input on a file), as the file `file`, named `name` in messages.
  void AddInput(const FileIdentity& file, const std::string& name, const std::string& role);

  // Notes an output the run has written, made from `source`.
  void AddOutput(const FileIdentity& file, const std::string& path, const std::string& source);

  // Notes the file that an output stream writes into (standard output sent to a file by the shell): no named output
  // may land on it, though the stream itself goes on writing there.
  void AddStream(const FileIdentity& file);

  // Notes the files that standard output (AddStream) and standard error go to, where the shell sent them to regular
  // files: no output may replace either (`quoddle-cli text photo.png >> photo.txt`), whatever name or link leads
  // there, while standard output itself goes on writing into its file.
  void AddStandardStreams();

  // Raises OutputError (refused) when `file`, about to be written as `target`, is an input or an earlier output.
  void Check(const FileIdentity& file, const std::string& target) const;
  // Check for the file a stream writes into, which passes over the stream's own note.
  void CheckStream(const FileIdentity& file, const std::string& target) const;

  // Check for the file `target` leads to now, if any: a refusal before any work is done for it.
  void CheckName(const std::string& target) const;

  // Forgets every input and output.
  void Clear();

 private:
  struct Hash {
    size_t operator()(const FileIdentity& file) const noexcept {
      return std::hash<uint64_t>()(file.inode * 0x9E3779B97F4A7C15u ^ file.device);
    }
  };
  struct Known {
    std::string reason;  // why writing over it is refused
    bool stream = false;  // it is where an output stream goes
  };
  void Note(const FileIdentity& file, Known known);
  void Refuse(const FileIdentity& file, const std::string& target, bool forStream) const;

  mutable std::mutex mutex_;  // outputs of a run may be written from several threads
  // The first note on a file stands. A hash map, so that a run of tens of thousands of pictures checks each
  // output at once.
  std::unordered_map<FileIdentity, Known, Hash> known_;
};

}  // namespace quoddle
