// Saving a text picture: every line followed by CR LF (or, for the batch tool, LF alone), the file replaced as a
// whole.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "files/output_file.h"

namespace quoddle {

// What follows each line: CR LF in the text picture file, LF where a terminal or a Unix tool wants it.
enum class LineEnd { kCrLf, kLf };

inline std::string_view LineEndBytes(LineEnd end) { return end == LineEnd::kCrLf ? "\r\n" : "\n"; }

// Makes `text` the whole content of the output: written beside it and renamed over it (ReplaceFile), so an
// existing file is replaced entirely or, on any failure, left exactly as it was. Raises OutputError naming the file
// and the reason when it is refused or cannot be created, written or closed.
FileIdentity WriteTextFile(const OutputFile& output, std::string_view text);

// The bytes of a text picture file: each line followed by `end`, a carriage return and a line feed by default.
std::string JoinLines(const std::vector<std::string>& lines, LineEnd end = LineEnd::kCrLf);

FileIdentity SaveTextLines(const OutputFile& output, const std::vector<std::string>& lines);

}  // namespace quoddle
