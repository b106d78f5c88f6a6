// Which outputs of a run may land on one file, told by what the file is rather than by how its name is spelt.
#pragma once

#include <cstddef>
#include <vector>

#include "files/output_file.h"

namespace quoddle::cli {

// For each of `targets`, the first of them that may land on the same file: itself when none before it may. Two
// targets may when they share a key, directly or through others. One key is the target's folder as a file (its
// device and inode) with the last part of the name, so that `c/y.rin`, `/abs/c/y.rin` and `l/y.rin`, where l is a
// symbolic link to c, share one; another is the file the name leads to now, when there is one, for hard links.
// Standard output is one file. A folder that cannot be looked up (a missing one, where nothing can be written) is
// keyed by the name's spelling instead. A null target stands alone.
std::vector<size_t> FirstOnSameFile(const std::vector<const OutputFile*>& targets);

}  // namespace quoddle::cli
