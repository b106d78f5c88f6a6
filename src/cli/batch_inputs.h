// The pictures of a batch command: those named on the command line, then those of the --files-from list, and the
// share of them that one --shard takes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/commands.h"

namespace quoddle::cli {

struct PictureInput {
  std::string name;            // as given; "-" for standard input
  bool standardInput = false;  // only a "-" on the command line; a "-" in a list is a file of that name
};

// The largest --files-from list: 64 MiB, a million names of 60 characters and more.
inline constexpr uint64_t kMaxListBytes = uint64_t{64} << 20;

// The names of a list, each ended by a line feed (or by a NUL byte with `nulSeparated`); the last may lack its
// end. Empty names are passed over. With line feeds, a name keeps any carriage return it ends in: file names may
// hold one.
std::vector<std::string> ListNames(const std::vector<uint8_t>& bytes, bool nulSeparated);

// Every picture of the run, in order: the command line's, then the list's. Raises IoError when the list cannot be
// read or is larger than kMaxListBytes.
std::vector<PictureInput> GatherInputs(const InputChoice& choice);

// The positions of `total` inputs that `shard` takes: K − 1, K − 1 + N, …
std::vector<size_t> ShardPositions(size_t total, const Shard& shard);

}  // namespace quoddle::cli
