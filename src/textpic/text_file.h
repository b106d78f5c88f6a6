// Saving a text picture: every line followed by CR LF, replacing an existing file.
#pragma once

#include <string>
#include <vector>

namespace quoddle {

// Writes `text` to `path`, creating the file or replacing an existing one. Raises IoError naming the file and
// the reason when it cannot be created, written or closed; a file created before a write failed keeps what was
// written.
void WriteTextFile(const std::string& path, const std::string& text);

// The bytes of a text picture file: each line followed by a carriage return and a line feed.
std::string JoinLines(const std::vector<std::string>& lines);

void SaveTextLines(const std::string& path, const std::vector<std::string>& lines);

}  // namespace quoddle
