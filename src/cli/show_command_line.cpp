// The show command's options and help, and its fit and style worked out from them, the terminal and the
// environment.
#include <unistd.h>

#include <algorithm>

#include "cli/command_line.h"
#include "cli/terminal_window.h"

namespace quoddle::cli {

namespace {

// Declares the show command to the option parser and afterwards turns what was typed into a fit
// and a style. AddShow only binds each option to a member of CommandLine, which the parser fills
// in; ResolveShow reads those members, so it has to run after parsing. What an option leaves open
// is taken from the terminal on standard output, then from the environment or a constant.
constexpr const char* kShowFooter =
    "\nOutput: each picture drawn for the terminal on standard output, one after another, each headed by its name\n"
    "when there are several; nothing is written to a file. PICTURE \"-\" reads standard input.\n"
    "\n"
    "Size: as wide as the terminal (COLUMNS when standard output is not one, else 80 cells) or --columns N; a\n"
    "picture taller than the window (LINES when standard output is not a terminal) is made to fit its lines,\n"
    "unless --columns is given; never more cells than the picture has pixels. A cell's shape comes from the\n"
    "terminal's size in pixels when it tells it, else it is twice as tall as wide; --cell-aspect R sets it.\n"
    "\n"
    "Colour: 24-bit when COLORTERM is truecolor or 24bit, else the terminal's 256-colour palette, each cell's\n"
    "background painted; every line ends with a reset. --color=never, or NO_COLOR set (with --color=auto), gives\n"
    "plain text, whose characters light as much of each cell as the picture's luminance asks: --background=light\n"
    "for dark text on a light terminal. --symbols=block (the default in a UTF-8 locale) shows two pixels a cell\n"
    "with half blocks; ascii keeps to ASCII characters, chosen by how much of a cell they light. Plain text is\n"
    "always ASCII.\n"
    "\n"
    "-j N reads N pictures at once (default: the processors this process may use); they are shown in order.\n"
    "--files-from FILE reads more names from FILE (\"-\": standard input), one a line or, with -0, each ended by\n"
    "a NUL byte.\n"
    "\n"
    "Exit status: 0 when every picture was shown, 1 when any failed (one line on stderr for each), 2 for a usage\n"
    "error.\n"
    "\n"
    "Example:\n"
    "  quoddle-cli show photo.jpg\n";

}  // namespace

CLI::App* CommandLine::AddShow() {
  CLI::App* command = app_.add_subcommand("show", "show each picture in the terminal, in colour");
  command->add_option("PICTURE", batch_.inputs.pictures, "picture files to show; - for standard input")->type_name("");
  command->add_option("-j,--jobs", batch_.jobs, "pictures to read at once (default: the processors available)")
      ->type_name("N")
      ->check(CLI::Range(1, kMaxJobs));
  CLI::Option* list =
      command->add_option("--files-from", batch_.inputs.list, "read more picture names from FILE (- for stdin)")
          ->type_name("FILE");
  // Given without --files-from, -0 is a usage error, because needs ties it to that option.
  command->add_flag("-0,--null", batch_.inputs.nulSeparated, "the names in --files-from end in NUL bytes")->needs(list);
  command->add_flag("--ignore-orientation", batch_.inputs.ignoreOrientation,
                    "keep the pixels as the file stores them, not turned upright as its orientation says");
  AddColourFlag(*command);
  // The range starts at 1, which leaves 0 free to mean that no width was given; ResolveShow tests
  // for exactly that.
  command->add_option("--columns", showColumns_, "cells a line (default: the terminal's width)")
      ->type_name("N")
      ->check(CLI::Range(1, kMaxTextColumns));
  // The check runs ParseCellAspect while parsing, so a bad number ends as a usage error and
  // ResolveShow may dereference the parsed value without testing it again.
  command->add_option("--cell-aspect", aspect_, "a cell's height over its width (default: the terminal's, else 2)")
      ->type_name("R")
      ->check(Checked("--cell-aspect takes a decimal number from 0.1 to 10 with at most six places",
                      [](const std::string& text) { return ParseCellAspect(text).has_value(); }));
  command->add_option("--symbols", symbols_, "block or ascii (default: block in a UTF-8 locale)")
      ->type_name("SET")
      ->check(CLI::IsMember({"block", "ascii"}));
  // The word lands in colour_, while ResolveShow reads batch_.text.colour, so it has to be turned
  // into a ColourChoice between the two.
  command->add_option("--color,--colour", colour_, "auto, always or never (default auto: colour unless NO_COLOR)")
      ->type_name("WHEN")
      ->check(CLI::IsMember({"auto", "always", "never"}));
  command->add_option("--background", background_, "the terminal's background for plain text: dark or light")
      ->type_name("SHADE")
      ->check(CLI::IsMember({"dark", "light"}));
  command->footer(kShowFooter);
  return command;
}

void CommandLine::ResolveShow() {
  TerminalChoice& terminal = batch_.text.terminal;
  const TerminalWindow window = WindowOf(STDOUT_FILENO);
  if (showColumns_ > 0) {
    terminal.fit.columns = showColumns_;
    terminal.fit.rows = 0;  // the user chose the size: the picture may run past the window
  } else {
    // A window width of 0 means that standard output is no terminal or does not tell its size;
    // COLUMNS is asked next, and kTextColumns stands in when that gives 0 too.
    int32_t columns = window.columns > 0 ? window.columns : PositiveFromEnvironment("COLUMNS");
    terminal.fit.columns = std::clamp(columns > 0 ? columns : kTextColumns, 1, kMaxTextColumns);
    const int32_t rows = window.rows > 0 ? window.rows : PositiveFromEnvironment("LINES");
    // Only the upper end is capped: 0 rows has to stay 0, since FitOf takes it as no limit on the
    // height and subtracts the prompt's line only from a positive count.
    terminal.fit.rows = std::min(rows, kMaxTextRows);
  }
  // The option wins over the measured shape, and the measured shape over the default of twice as
  // tall as wide. Aspects are whole numbers in units of kSquareCell, so no floating point is
  // involved.
  terminal.fit.cellAspect = !aspect_.empty()        ? *ParseCellAspect(aspect_)
                            : window.cellAspect > 0 ? window.cellAspect
                                                    : 2 * kSquareCell;
  const bool blocks = symbols_.empty() ? LocaleIsUtf8() : symbols_ == "block";
  // Settled before samplesDown, which depends on it: blocks without colour still sample one pixel
  // a cell.
  terminal.style.colours = ColoursFor(batch_.text.colour);
  terminal.style.symbols = blocks ? TerminalSymbols::kBlock : TerminalSymbols::kAscii;
  terminal.style.background = background_ == "light" ? TerminalBackground::kLight : TerminalBackground::kDark;
  // Half blocks show two pixels a cell, one above the other; the ramp's characters one.
  terminal.fit.samplesDown = blocks && terminal.style.colours != TerminalColours::kNone ? 2 : 1;
  batch_.output.file = kStandardStream;
}

}  // namespace quoddle::cli
