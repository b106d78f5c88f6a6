// StandardOutputText on WriteAll.
#include "cli/standard_output.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "cli/commands.h"
#include "cli/report.h"
#include "files/write_all.h"

namespace quoddle::cli {

// Sends text straight to the descriptor and keeps the first failure's errno in error_; later
// writes are then skipped, and Finish reports that error and lifts the status to at least
// kExitFailed.
void StandardOutputText::Write(std::string_view text) {
  if (error_ == 0 && !WriteAll(STDOUT_FILENO, text.data(), text.size())) error_ = errno;
}

int StandardOutputText::Finish(int status) const {
  if (error_ == 0) return status;
  Report(std::string("cannot write \"") + kStandardStream + "\": " + std::strerror(error_));
  return std::max(status, kExitFailed);
}

}  // namespace quoddle::cli
