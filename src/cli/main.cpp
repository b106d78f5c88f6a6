// quoddle-cli: parses the command line and hands over to one function per command.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <new>

#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/report.h"
#include "files/temporaries.h"
#include "input/plugin_guard.h"

// The function try block also covers building the command line, so no exception leaves main unreported.
int main(int argc, char** argv) try {
  using namespace quoddle::cli;
  // A plug-in's crash or exit() ends the process at once: the temporaries of outputs being written go first.
  quoddle::SetFatalSignalCleanup(&quoddle::RemoveTemporaries);
  CommandLine line;
  if (const int status = line.Parse(argc, argv); status >= 0) return status;
  try {
    switch (line.command()) {
      case Command::kPlugins: return RunPlugins(line.verbose());
      case Command::kPreview: return RunPreview(line.ring(), line.sheet());
      case Command::kBatch: return RunBatch(line.batch());
    }
  } catch (const std::bad_alloc&) {
    Report("not enough memory");
  } catch (const std::exception& error) {
    Report(error.what());
  }
  return kExitFailed;
} catch (...) {
  (void)std::fputs("quoddle-cli: cannot start\n", stderr);
  return quoddle::cli::kExitFailed;
}
