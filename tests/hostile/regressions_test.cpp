// Every file of tests/data/regressions/ once broke a reader. The folder a file sits in names that reader, and the
// file goes through it again as the fuzz target that found it did: it must come out as a picture or as the
// reader's own refusal. A plug-in's file is also handed to every shipped plug-in's GetPictureInfo, which the host
// itself never calls.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "input/spi_api.h"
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

// GetPictureInfo of each shipped plug-in on `file`, from memory and in a buffer padded as the host pads it. What
// it reports on success must be a picture's description.
void AskEveryPluginForInfo(std::vector<uint8_t> file) {
  const size_t size = file.size();
  file.resize(std::max<size_t>(size, SPI_HEAD_SIZE), 0);
  for (const fs::directory_entry& entry : fs::directory_iterator(QUODDLE_PLUGIN_BUILD_DIR)) {
    if (entry.path().extension() != ".spi") continue;
    void* library = ::dlopen(entry.path().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << entry.path();
    const auto getPictureInfo = reinterpret_cast<SpiGetPictureInfoFn>(::dlsym(library, "GetPictureInfo"));
    ASSERT_NE(getPictureInfo, nullptr) << entry.path();
    SpiPictureInfo info{};
    if (getPictureInfo(reinterpret_cast<const char*>(file.data()), static_cast<int64_t>(size), SPI_INPUT_MEMORY,
                       &info) == SPI_SUCCESS) {
      EXPECT_GT(info.width, 0) << entry.path();
      EXPECT_GT(info.height, 0) << entry.path();
      EXPECT_GE(info.colorDepth, 0) << entry.path();
      std::free(info.info);
    }
    ::dlclose(library);
  }
}

TEST(Regressions, EveryFileGoesThroughTheReaderItBrokeAgain) {
  const fs::path root = fs::path(QUODDLE_TESTDATA_DIR) / "regressions";
  const TSPIs plugins({{TSPISearchOption::spsAppPluginDir, QUODDLE_PLUGIN_BUILD_DIR}});
  size_t replayed = 0;
  for (const fs::directory_entry& folder : fs::directory_iterator(root)) {
    if (!folder.is_directory()) continue;
    const std::string reader = folder.path().filename().string();
    for (const fs::directory_entry& file : fs::directory_iterator(folder.path())) {
      SCOPED_TRACE(file.path().string());
      ++replayed;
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
        AskEveryPluginForInfo(Bytes(file.path()));
      }
    }
  }
  // A folder emptied or moved by mistake must not pass as a clean replay.
  EXPECT_GT(replayed, 0u) << "no regression file under " << root;
}

}  // namespace
}  // namespace quoddle
