// The preview command: a ring file's contact sheet as a PNG picture.
#include "cli/commands.h"
#include "cli/png_writer.h"
#include "cli/report.h"
#include "files/run_files.h"
#include "picture/error.h"
#include "ring/ring_file.h"
#include "ring/ring_preview.h"

namespace quoddle::cli {

int RunPreview(const std::string& ring, const std::string& sheet) {
  // The default name only ever adds to the ring's name, so it can never name the ring or the picture it came from.
  RunFiles run;
  const OutputFile target = sheet.empty() ? OutputFile{ring + ".png", OutputNaming::kMade, &run}
                                          : OutputFile{sheet, OutputNaming::kChosen, &run};
  try {
    run.AddInput(ring, "ring file");
    CheckOutput(target);
    WritePngFile(target, DrawContactSheet(ReadRingFile(ring)));
    return kExitDone;
  } catch (const Error& failure) {
    Report(failure.what());
    return kExitFailed;
  }
}

}  // namespace quoddle::cli
