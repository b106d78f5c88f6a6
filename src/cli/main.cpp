// quoddle-cli: parses the command line and hands over to one function per command.
#include <CLI/CLI.hpp>
#include <malloc.h>

#include <cstdio>
#include <exception>
#include <new>

#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/report.h"
#include "cli/show_output.h"
#include "files/ending_signals.h"
#include "files/standard_streams.h"
#include "files/temporaries.h"

namespace {

// Blocks up to 64 MiB come from the heap and go back to it, instead of being mapped and unmapped one by one: a
// 12-megapixel picture is 36 MB, and reading it and making its products take blocks of that size more than once.
// By default the C library maps large blocks afresh each time, and the kernel zeroes each of their pages again;
// on many photos that was more than half the run (bench/jobs.sh; bench/README.md). Larger
// blocks (pictures near the pixel cap) are still mapped, and given back as soon as they are freed.
void KeepLargeBlocks() {
  (void)mallopt(M_MMAP_THRESHOLD, 64 << 20);
  (void)mallopt(M_TRIM_THRESHOLD, 128 << 20);
}

// Ctrl+C, a closed terminal, kill, a closed pipe: the terminal's colours put back, the temporaries removed and the
// files written in place put back as they were, then the end the signal would have brought.
extern "C" void EndTool(int signal) {
  quoddle::cli::ResetColoursOnEnding();
  quoddle::RemoveTemporaries();
  quoddle::EndOfSignal(signal);
}

}  // namespace

// The function try block also covers building the command line, so no exception leaves main unreported.
int main(int argc, char** argv) try {
  using namespace quoddle::cli;
  if (!quoddle::FillClosedStandardStreams()) {
    (void)std::fputs("quoddle-cli: cannot open /dev/null in place of a closed standard stream\n", stderr);
    return kExitFailed;
  }
  (void)quoddle::CatchEndingSignals(EndTool);
  KeepLargeBlocks();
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
