// Report on stdio; the message is escaped whole, since any part of it may be a name from outside.
#include "cli/report.h"

#include <cstdio>

#include "base/printable_text.h"

namespace quoddle::cli {

void Report(const std::string& message) {
  static_cast<void>(std::fprintf(stderr, "quoddle-cli: %s\n", PrintableName(message).c_str()));
}

}  // namespace quoddle::cli
