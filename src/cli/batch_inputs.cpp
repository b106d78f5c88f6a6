// Gathering the pictures: the list read whole (a file, a pipe or standard input), split into names, and sharded.
#include "cli/batch_inputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/error.h"
#include "files/file_identity.h"
#include "files/stream_bytes.h"

namespace quoddle::cli {

namespace {

// A list named on the command line: a file, or a pipe such as a shell's <(find …); a folder is refused.
std::vector<uint8_t> ReadList(const std::string& name) {
  std::vector<uint8_t> bytes;
  if (name == kStandardStream) {
    ReadStream(STDIN_FILENO, name, kMaxListBytes, false, bytes);
    return bytes;
  }
  // O_NOCTTY keeps a terminal named as the list from becoming the controlling terminal, and
  // O_CLOEXEC keeps the descriptor out of any program started meanwhile.
  const int descriptor = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (descriptor < 0) throw IoError("cannot read \"" + name + "\": " + std::strerror(errno));
  struct stat status {};
  // Opening a folder for reading succeeds, so it has to be told apart here. A failed fstat counts
  // as no folder, and the read goes ahead.
  const bool folder = ::fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode);
  try {
    if (folder) throw IoError("cannot read \"" + name + "\": " + NotRegularReason(status.st_mode));
    ReadStream(descriptor, name, kMaxListBytes, false, bytes);
  } catch (...) {
    ::close(descriptor);
    throw;
  }
  ::close(descriptor);
  return bytes;
}

}  // namespace

std::vector<std::string> ListNames(const std::vector<uint8_t>& bytes, bool nulSeparated) {
  const char end = nulSeparated ? '\0' : '\n';
  std::vector<std::string> names;
  const char* text = reinterpret_cast<const char*>(bytes.data());
  size_t start = 0;
  // The loop runs one step past the last byte, so the end of the list also ends a name. "a", two
  // line feeds and "b" give "a" at 1, nothing at 2, where start is already 2, and "b" at 4.
  for (size_t at = 0; at <= bytes.size(); ++at) {
    if (at < bytes.size() && text[at] != end) continue;
    if (at > start) names.emplace_back(text + start, at - start);
    start = at + 1;
  }
  return names;
}

std::vector<PictureInput> GatherInputs(const InputChoice& choice) {
  std::vector<PictureInput> inputs;
  for (const std::string& name : choice.pictures) inputs.push_back({name, name == kStandardStream});
  if (!choice.list.empty()) {
    for (std::string& name : ListNames(ReadList(choice.list), choice.nulSeparated)) {
      inputs.push_back({std::move(name), false});
    }
  }
  return inputs;
}

std::vector<size_t> ShardPositions(size_t total, const Shard& shard) {
  std::vector<size_t> positions;
  const auto step = static_cast<size_t>(shard.count);
  // Shard 2/3 of 8 inputs takes positions 1, 4 and 7; an index above the total takes none. The
  // count must be at least 1, or the step of 0 would never end the loop.
  for (auto at = static_cast<size_t>(shard.index - 1); at < total; at += step) positions.push_back(at);
  return positions;
}

}  // namespace quoddle::cli
