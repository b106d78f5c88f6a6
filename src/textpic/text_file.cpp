// Text files go out through the output writer, whole or not at all.
#include "textpic/text_file.h"

namespace quoddle {

FileIdentity WriteTextFile(const OutputFile& output, std::string_view text) { return ReplaceFile(output, text); }

std::string JoinLines(const std::vector<std::string>& lines, LineEnd end) {
  const std::string_view ending = LineEndBytes(end);
  std::string text;
  text.reserve(lines.size() * ((lines.empty() ? 0 : lines.front().size()) + ending.size()));
  for (const std::string& line : lines) {
    text += line;
    text += ending;
  }
  return text;
}

FileIdentity SaveTextLines(const OutputFile& output, const std::vector<std::string>& lines) {
  return WriteTextFile(output, JoinLines(lines));
}

}  // namespace quoddle
