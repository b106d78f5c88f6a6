// Every file of tests/data/regressions/ once broke a reader. The folder a file sits in names that reader, and the
// file goes through it again exactly as the fuzz target that found it did: it must come out as a picture or as
// the reader's own refusal.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "input/spi_bitmap.h"
#include "support/fuzz_drivers.h"
#include "support/temp_folder.h"

namespace quoddle {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> Bytes(const fs::path& path) {
  const std::string text = test::ReadFile(path.string());
  return {text.begin(), text.end()};
}

TEST(Regressions, EveryFileGoesThroughTheReaderItBrokeAgain) {
  const fs::path root = fs::path(QUODDLE_TESTDATA_DIR) / "regressions";
  const TSPIs plugins({{TSPISearchOption::spsAppPluginDir, QUODDLE_PLUGIN_BUILD_DIR}});
  for (const fs::directory_entry& folder : fs::directory_iterator(root)) {
    if (!folder.is_directory()) continue;
    const std::string reader = folder.path().filename().string();
    for (const fs::directory_entry& file : fs::directory_iterator(folder.path())) {
      SCOPED_TRACE(file.path().string());
      if (reader == "bitmap") {
        fuzz::DriveBitmapDecoder(Bytes(file.path()));
      } else if (reader == "plugin-output") {
        fuzz::DrivePluginBlocks(Bytes(file.path()));
      } else if (reader == "info") {
        fuzz::DriveInfoStrings(Bytes(file.path()));
      } else {
        // A plug-in's file: read as the window reads it, through every shipped plug-in and the bitmap reader.
        try {
          ReadPictureFile(file.path().string(), &plugins);
        } catch (const FormatError&) {
        }
      }
    }
  }
}

}  // namespace
}  // namespace quoddle
