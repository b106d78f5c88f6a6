// The run's inputs and outputs, and the refusal to write over any of them.
#include "files/run_files.h"

#include <unistd.h>

#include "files/output_error.h"

namespace quoddle {

// An emplace on a file already noted changes nothing, its stream flag included: an input that
// standard output also goes to stays a plain input, and CheckStream refuses it.
void RunFiles::Note(const FileIdentity& file, Known known) {
  const std::lock_guard lock(mutex_);
  known_.emplace(file, std::move(known));
}

void RunFiles::AddInput(const std::string& path, const std::string& role) {
  const std::optional<FileIdentity> file = IdentityOfPath(path);
  if (file) AddInput(*file, path, role);
}

void RunFiles::AddInput(const FileIdentity& file, const std::string& name, const std::string& role) {
  Note(file, {"it is the " + role + " \"" + name + "\"", false});
}

// ReplaceFile renames a new file over the old name, so `file` has to be the identity the writer
// returned, not one taken before the write.
void RunFiles::AddOutput(const FileIdentity& file, const std::string& path, const std::string& source) {
  Note(file, {"it already holds the output of \"" + source + "\" (as \"" + path + "\")", false});
}

void RunFiles::AddStream(const FileIdentity& file) {
  Note(file, {"it is the file standard output goes to", true});
}

void RunFiles::AddStandardStreams() {
  struct stat status {};
  // Standard output goes first: with both streams on one file, noting standard error first would
  // leave the stream flag false, and CheckStream would then refuse standard output its own file.
  if (::fstat(STDOUT_FILENO, &status) == 0 && S_ISREG(status.st_mode)) AddStream(IdentityOf(status));
  // Standard error sent to the same file as standard output keeps the note above: the first note stands.
  if (::fstat(STDERR_FILENO, &status) == 0 && S_ISREG(status.st_mode)) {
    Note(IdentityOf(status), {"it is the file standard error goes to", false});
  }
}

void RunFiles::Refuse(const FileIdentity& file, const std::string& target, bool forStream) const {
  const std::lock_guard lock(mutex_);
  const auto known = known_.find(file);
  // Only a stream check meeting a stream note passes; a named output on that file, or a stream on
  // an input, still throws.
  if (known != known_.end() && !(forStream && known->second.stream)) {
    throw OutputError(OutputError::kRefused, target, known->second.reason);
  }
}

void RunFiles::Check(const FileIdentity& file, const std::string& target) const { Refuse(file, target, false); }

void RunFiles::CheckStream(const FileIdentity& file, const std::string& target) const { Refuse(file, target, true); }

void RunFiles::CheckName(const std::string& target) const {
  if (const std::optional<FileIdentity> file = IdentityOfPath(target)) Check(*file, target);
}

// The standard streams' notes go too, so AddStandardStreams must run again before their files are
// refused.
void RunFiles::Clear() {
  const std::lock_guard lock(mutex_);
  known_.clear();
}

}  // namespace quoddle
