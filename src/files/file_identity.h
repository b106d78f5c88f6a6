// Files told apart by what they are, not by how they are named: two names lead to the same file exactly when
// they give the same device and inode, whatever hard links, symbolic links, bind mounts or "../" lie between.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

namespace quoddle {

struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

inline FileIdentity IdentityOf(const struct stat& status) {
  return {static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
}

// The file `path` leads to now (following symbolic links), or nothing when it leads to none.
std::optional<FileIdentity> IdentityOfPath(const std::string& path);

// What a file that is not a regular one is, for messages: "it is a folder", "it is a named pipe", …
std::string NotRegularReason(mode_t mode);

}  // namespace quoddle
