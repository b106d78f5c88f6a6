// The preview command: a ring file's contact sheet as a PNG picture.
#include <sys/stat.h>
#include <unistd.h>

#include "base/error.h"
#include "cli/commands.h"
#include "cli/png_writer.h"
#include "cli/products.h"
#include "cli/report.h"
#include "files/input_file.h"
#include "files/run_files.h"
#include "ring/ring_file.h"
#include "ring/ring_preview.h"

namespace quoddle::cli {

namespace {

// Notes the ring file as the run's input (its file, or standard input when that is a file), and the files standard
// output and error go to.
void NoteRing(const std::string& ring, RunFiles& run) {
  struct stat status {};
  if (ring != kStandardStream) {
    run.AddInput(ring, "ring file");
  } else if (::fstat(STDIN_FILENO, &status) == 0 && S_ISREG(status.st_mode)) {
    run.AddInput(IdentityOf(status), ring, "ring file");
  }
  run.AddStandardStreams();  // after the ring: standard output sent to the ring file is refused as the ring file
}

// The ring file's first 191,620 bytes, from its file or from standard input.
RingData ReadRing(const std::string& ring) {
  if (ring != kStandardStream) return ReadRingFile(ring);
  InputFile input(STDIN_FILENO, ring);
  return ReadRingFile(input, ring);
}

}  // namespace

int RunPreview(const std::string& ring, const std::string& sheet) {
  // The default name only ever adds to the ring's name, so it can never name the ring or the picture it came from.
  RunFiles run;
  const OutputFile target = sheet == kStandardStream ? StandardOutput(&run)
                            : sheet.empty()          ? OutputFile{ring + ".png", OutputNaming::kMade, &run}
                                                     : OutputFile{sheet, OutputNaming::kChosen, &run};
  try {
    RefuseBinaryOnTerminal(target, "a PNG picture");
    NoteRing(ring, run);
    CheckOutput(target);
    WritePngFile(target, DrawContactSheet(ReadRing(ring)));
    return kExitDone;
  } catch (const Error& failure) {
    Report(failure.what());
    return kExitFailed;
  }
}

}  // namespace quoddle::cli
