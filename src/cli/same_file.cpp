// FirstOnSameFile: each target's keys from stat and lstat, and the targets that share a key joined into one group
// (union-find, each group's root its first target).
#include "cli/same_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <unordered_map>

namespace quoddle::cli {

namespace {

std::string IdentityText(const struct stat& status) {
  return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
}

// The keys of one target, with each folder looked up once.
class SameFileKeys {
 public:
  std::vector<std::string> Of(const OutputFile& target) {
    if (target.stream >= 0) return {"stream"};
    const std::filesystem::path path(target.path);
    const std::string folder = path.has_parent_path() ? path.parent_path().string() : ".";
    auto [known, added] = folders_.try_emplace(folder);
    struct stat status {};
    if (added) known->second = ::stat(folder.c_str(), &status) == 0 ? "folder " + IdentityText(status) : "";
    std::vector<std::string> keys;
    if (known->second.empty()) {
      keys.push_back("path " + path.lexically_normal().string());
    } else {
      keys.push_back(known->second + "/" + path.filename().string());
    }
    if (::lstat(target.path.c_str(), &status) == 0) keys.push_back("file " + IdentityText(status));
    return keys;
  }

 private:
  std::unordered_map<std::string, std::string> folders_;  // each folder as spelt, and its key ("" when missing)
};

// The root of `at`'s group, halving the path on the way.
size_t Root(std::vector<size_t>& parent, size_t at) {
  while (parent[at] != at) at = parent[at] = parent[parent[at]];
  return at;
}

}  // namespace

std::vector<size_t> FirstOnSameFile(const std::vector<const OutputFile*>& targets) {
  std::vector<size_t> parent(targets.size());
  for (size_t i = 0; i < targets.size(); ++i) parent[i] = i;
  SameFileKeys keys;
  std::unordered_map<std::string, size_t> holder;  // each key, and the first target that has it
  for (size_t i = 0; i < targets.size(); ++i) {
    if (targets[i] == nullptr) continue;
    for (const std::string& key : keys.Of(*targets[i])) {
      const auto [entry, first] = holder.try_emplace(key, i);
      if (first) continue;
      // The earlier root stays the root, so that each group's root is its first target.
      const size_t mine = Root(parent, i), theirs = Root(parent, entry->second);
      parent[std::max(mine, theirs)] = std::min(mine, theirs);
    }
  }
  std::vector<size_t> firsts(targets.size());
  for (size_t i = 0; i < targets.size(); ++i) firsts[i] = Root(parent, i);
  return firsts;
}

}  // namespace quoddle::cli
