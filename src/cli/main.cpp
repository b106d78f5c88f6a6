// quoddle-cli: parses the command line and hands over to one function per command.
#include <CLI/CLI.hpp>
#include <malloc.h>

#include <cstdio>
#include <exception>
#include <new>

#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/report.h"
#include "files/standard_streams.h"

namespace {

// Blocks up to 64 MiB come from the heap and go back to it, instead of being mapped and unmapped one by one: a
// 12-megapixel picture is 36 MB, and reading it and making its products take blocks of that size more than once.
// By default the C library maps large blocks afresh each time, and the kernel zeroes each of their pages again;
// on 200 photos that was more than half the run (bench/jobs.sh: 4.45 s against 1.68 s with one job). Larger
// blocks (pictures near the pixel cap) are still mapped, and given back as soon as they are freed.
void KeepLargeBlocks() {
  (void)mallopt(M_MMAP_THRESHOLD, 64 << 20);
  (void)mallopt(M_TRIM_THRESHOLD, 128 << 20);
}

}  // namespace

// The function try block also covers building the command line, so no exception leaves main unreported.
int main(int argc, char** argv) try {
  using namespace quoddle::cli;
  if (!quoddle::FillClosedStandardStreams()) {
    (void)std::fputs("quoddle-cli: cannot open /dev/null in place of a closed standard stream\n", stderr);
    return kExitFailed;
  }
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
