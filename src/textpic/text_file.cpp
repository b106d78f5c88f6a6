// Writes text files through the C runtime, reporting every failed create, write and close with the file's name.
#include "textpic/text_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "picture/error.h"
#include "picture/file_writer.h"

namespace quoddle {

namespace {

[[noreturn]] void Fail(const char* what, const std::string& path, int error) {
  throw IoError(std::string("cannot ") + what + " \"" + path + "\": " + std::strerror(error));
}

}  // namespace

void WriteTextFile(const std::string& path, const std::string& text) {
  const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (file < 0) Fail("create", path, errno);
  if (!WriteAll(file, text.data(), text.size())) {
    const int error = errno;
    ::close(file);
    Fail("write", path, error);
  }
  if (::close(file) != 0) Fail("close", path, errno);
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

void SaveTextLines(const std::string& path, const std::vector<std::string>& lines) {
  WriteTextFile(path, JoinLines(lines));
}

}  // namespace quoddle
