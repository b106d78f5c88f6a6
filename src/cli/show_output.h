// What the show command adds to the terminal picture: the bounds of the window it fits, the heading of each
// picture in a run of several, and a terminal put back to its own colours when a signal ends the run.
#pragma once

#include <string>

#include "cli/commands.h"
#include "files/output_file.h"

namespace quoddle::cli {

// The fit of each picture: the window's lines less one for the prompt that follows and, when the run is headed,
// one for the picture's name.
TerminalFit FitOf(const TerminalChoice& choice);

// The line that heads a picture of a headed run, its name (or "standard input") and a colon, every control
// character escaped (PrintableName) so that a name cannot send commands to the terminal; "" otherwise.
std::string HeadingOf(const TerminalChoice& choice, const std::string& name, bool standardInput);

// When coloured text goes to a terminal (`target`), has the tool's handler of Ctrl+C and the other signals that
// end it write ESC [ 0 m first (ResetColoursOnEnding), so that a picture cut off part-way leaves no colour set.
void KeepTerminalUncoloured(const OutputFile& target, const TerminalStyle& style);

// Writes ESC [ 0 m to standard output when KeepTerminalUncoloured asked for it. Async-signal-safe.
void ResetColoursOnEnding() noexcept;

}  // namespace quoddle::cli
