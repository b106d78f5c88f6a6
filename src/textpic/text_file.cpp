// Text files go out through the output writer, whole or not at all.
#include "textpic/text_file.h"

namespace quoddle {

FileIdentity WriteTextFile(const OutputFile& output, std::string_view text) { return ReplaceFile(output, text); }

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

FileIdentity SaveTextLines(const OutputFile& output, const std::vector<std::string>& lines) {
  return WriteTextFile(output, JoinLines(lines));
}

}  // namespace quoddle
