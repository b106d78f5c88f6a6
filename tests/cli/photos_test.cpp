// The real photographs of tests/data/photos: each opens through its shipped plug-in (or the bitmap reader), and
// quoddle-cli writes the same ring file as the engine does for the loaded picture.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "input/spi_bitmap.h"
#include "ring/ring_set.h"
#include "support/pictures.h"
#include "support/run_program.h"

namespace quoddle {
namespace {

struct Photo {
  const char* file;
  const char* plugin;  // the shipped plug-in that reads it; "" for the bitmaps the host reads itself
  int32_t width, height;
};

constexpr Photo kPhotos[] = {
    {"rocket.jpg", "jpeg", 640, 427},  {"retina-4000x3000.jpg", "jpeg", 4000, 3000},
    {"chelsea.png", "png", 451, 300},  {"chelsea-rgb24.bmp", "", 451, 300},
    {"chelsea-pal8.bmp", "", 451, 300}, {"coffee.gif", "gif", 600, 400},
    {"astronaut.webp", "webp", 512, 512}, {"hubble_deep_field.tif", "tiff", 1000, 872},
};

std::string PhotoPath(const Photo& photo) { return std::string(QUODDLE_TESTDATA_DIR) + "/photos/" + photo.file; }

// The shipped plug-ins only, as they were built.
TSPIs ShippedPlugins() { return TSPIs({{TSPISearchOption::spsAppPluginDir, QUODDLE_PLUGIN_BUILD_DIR}}); }

TEST(Photos, EachOpensAtItsSize) {
  const TSPIs plugins = ShippedPlugins();
  for (const Photo& photo : kPhotos) {
    TSPIBitmap picture;
    EXPECT_NO_THROW(picture.LoadFromFile(PhotoPath(photo))) << photo.file;
    EXPECT_EQ(picture.width(), photo.width) << photo.file;
    EXPECT_EQ(picture.height(), photo.height) << photo.file;
  }
}

TEST(Photos, ThePngAndTheTrueColourBitmapGiveTheSamePixels) {
  const TSPIs plugins = ShippedPlugins();
  TSPIBitmap png, bitmap;
  png.LoadFromFile(std::string(QUODDLE_TESTDATA_DIR) + "/photos/chelsea.png");
  bitmap.LoadFromFile(std::string(QUODDLE_TESTDATA_DIR) + "/photos/chelsea-rgb24.bmp");
  EXPECT_TRUE(test::SamePixels(png, bitmap));
}

TEST(Photos, TheBatchToolWritesTheEnginesRingFileForEach) {
  test::TempFolder temp;
  // An empty configuration folder: only the plug-ins beside the program are found.
  const std::vector<std::pair<std::string, std::string>> env = {{"XDG_CONFIG_HOME", temp / "config"}};
  const TSPIs plugins = ShippedPlugins();
  for (const Photo& photo : kPhotos) {
    const std::string ringFile = temp / (std::string(photo.file) + ".rin");
    const test::ProgramRun run =
        test::RunProgram(std::string(QUODDLE_BIN_DIR) + "/quoddle-cli", {"ring", "-o", ringFile, PhotoPath(photo)},
                         env);
    EXPECT_EQ(run.status, 0) << photo.file << ": " << run.err;
    TSPIBitmap picture;
    picture.LoadFromFile(PhotoPath(photo));
    const auto ring = std::make_unique<RingData>();
    BuildRingSet(picture, *ring);
    const std::string written = test::ReadFile(ringFile);
    EXPECT_EQ(written.size(), size_t{191620}) << photo.file;
    EXPECT_TRUE(written == std::string(reinterpret_cast<const char*>(ring->data()), ring->size())) << photo.file;
  }
}

TEST(Photos, FusedRingSetEqualsTheLiteralOneForEach) {
  const TSPIs plugins = ShippedPlugins();
  for (const Photo& photo : kPhotos) {
    TSPIBitmap picture;
    picture.LoadFromFile(PhotoPath(photo));
    const auto fused = std::make_unique<RingData>();
    const auto literal = std::make_unique<RingData>();
    const Picture fusedLast = BuildRingSet(picture, *fused);
    const Picture literalLast = BuildRingSetReference(picture, *literal);
    EXPECT_TRUE(*fused == *literal) << photo.file;
    EXPECT_TRUE(test::SamePixels(fusedLast, literalLast)) << photo.file;
  }
}

}  // namespace
}  // namespace quoddle
