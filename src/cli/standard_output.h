// Text that quoddle-cli prints on standard output (the plug-in list, --help, --version), written as it comes, so
// that a crash right after a line still leaves the line; a failed write (a full disk, a closed stream) is told as
// every output's failure is, and changes the exit status.
#pragma once

#include <string_view>

namespace quoddle::cli {

class StandardOutputText {
 public:
  // Writes `text` to standard output at once, unless an earlier write failed.
  void Write(std::string_view text);
  // `status`; or, when a write failed, kExitFailed at least, after reporting it: "cannot write "-": reason".
  int Finish(int status) const;

 private:
  int error_ = 0;  // errno of the first failed write
};

}  // namespace quoddle::cli
