// The run's inputs and outputs, and the refusal to write over any of them.
#include "files/run_files.h"

#include <algorithm>

#include "files/output_error.h"

namespace quoddle {

void RunFiles::AddInput(const std::string& path, const std::string& role) {
  const std::optional<FileIdentity> file = IdentityOfPath(path);
  if (!file) return;
  const std::lock_guard lock(mutex_);
  known_.push_back({*file, "it is the " + role + " \"" + path + "\""});
}

void RunFiles::AddOutput(const FileIdentity& file, const std::string& path, const std::string& source) {
  const std::lock_guard lock(mutex_);
  known_.push_back({file, "it already holds the output of \"" + source + "\" (as \"" + path + "\")"});
}

void RunFiles::Check(const FileIdentity& file, const std::string& target) const {
  const std::lock_guard lock(mutex_);
  const auto known = std::find_if(known_.begin(), known_.end(), [&](const Known& k) { return k.file == file; });
  if (known != known_.end()) throw OutputError(OutputError::kRefused, target, known->reason);
}

void RunFiles::CheckName(const std::string& target) const {
  if (const std::optional<FileIdentity> file = IdentityOfPath(target)) Check(*file, target);
}

void RunFiles::Clear() {
  const std::lock_guard lock(mutex_);
  known_.clear();
}

}  // namespace quoddle
