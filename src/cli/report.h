// The batch tool's messages on stderr: one line each, "quoddle-cli: " first, with every control character and
// byte that is not UTF-8 escaped (\x1b), so that a file's name can never send commands to the terminal.
#pragma once

#include <string>

namespace quoddle::cli {

void Report(const std::string& message);

}  // namespace quoddle::cli
