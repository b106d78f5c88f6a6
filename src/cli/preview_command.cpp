// The preview command: a ring file's contact sheet as a PNG picture.
#include <cstdio>
#include <filesystem>

#include "cli/commands.h"
#include "cli/png_writer.h"
#include "picture/error.h"
#include "ring/ring_file.h"
#include "ring/ring_preview.h"

namespace quoddle::cli {

int RunPreview(const std::string& ring, const std::string& sheet) {
  const std::string target =
      sheet.empty() ? std::filesystem::path(ring).replace_extension(".png").string() : sheet;
  try {
    WritePngFile(target, DrawContactSheet(ReadRingFile(ring)));
    return kExitDone;
  } catch (const Error& failure) {
    static_cast<void>(std::fprintf(stderr, "quoddle-cli: %s\n", failure.what()));
    return kExitFailed;
  }
}

}  // namespace quoddle::cli
