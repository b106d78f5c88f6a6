// The real photographs of tests/data/photos: each opens through its shipped plug-in (or the bitmap reader), and
// quoddle-cli writes the same ring file as the engine does for the loaded picture, turned upright when the file
// stores an orientation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "input/in_process_decoding.h"
#include "input/spi_bitmap.h"
#include "picture/orientation.h"
#include "ring/ring_set.h"
#include "support/literal/ring_set_reference.h"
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
  InProcessDecoding decoding(plugins);
  for (const Photo& photo : kPhotos) {
    TSPIBitmap picture;
    picture.ReadThrough(&decoding);
    EXPECT_NO_THROW(picture.LoadFromFile(PhotoPath(photo))) << photo.file;
    EXPECT_EQ(picture.width(), photo.width) << photo.file;
    EXPECT_EQ(picture.height(), photo.height) << photo.file;
  }
}

TEST(Photos, ThePngAndTheTrueColourBitmapGiveTheSamePixels) {
  const TSPIs plugins = ShippedPlugins();
  InProcessDecoding decoding(plugins);
  TSPIBitmap png, bitmap;
  png.ReadThrough(&decoding);
  bitmap.ReadThrough(&decoding);
  png.LoadFromFile(std::string(QUODDLE_TESTDATA_DIR) + "/photos/chelsea.png");
  bitmap.LoadFromFile(std::string(QUODDLE_TESTDATA_DIR) + "/photos/chelsea-rgb24.bmp");
  EXPECT_TRUE(test::SamePixels(png, bitmap));
}

TEST(Photos, TheBatchToolWritesTheEnginesRingFileForEach) {
  test::TempFolder temp;
  // An empty configuration folder: only the plug-ins beside the program are found.
  const std::vector<std::pair<std::string, std::string>> env = {{"XDG_CONFIG_HOME", temp / "config"}};
  const TSPIs plugins = ShippedPlugins();
  InProcessDecoding decoding(plugins);
  for (const Photo& photo : kPhotos) {
    const std::string ringFile = temp / (std::string(photo.file) + ".rin");
    const test::ProgramRun run =
        test::RunProgram(std::string(QUODDLE_BIN_DIR) + "/quoddle-cli", {"ring", "-o", ringFile, PhotoPath(photo)},
                         env);
    EXPECT_EQ(run.status, 0) << photo.file << ": " << run.err;
    TSPIBitmap picture;
    picture.ReadThrough(&decoding);
    picture.LoadFromFile(PhotoPath(photo));
    const auto ring = std::make_unique<RingData>();
    BuildRingSet(picture, *ring);
    const std::string written = test::ReadFile(ringFile);
    EXPECT_EQ(written.size(), size_t{191620}) << photo.file;
    EXPECT_TRUE(written == std::string(reinterpret_cast<const char*>(ring->data()), ring->size())) << photo.file;
  }
}

// preview takes the ring file the tool writes for every photo, and refuses each photo itself: those of a ring
// file's length or more once gave a contact sheet of noise, with status 0.
TEST(Photos, PreviewTakesEachRingFileAndRefusesThePhotoItself) {
  test::TempFolder temp;
  const std::vector<std::pair<std::string, std::string>> env = {{"XDG_CONFIG_HOME", temp / "config"}};
  const auto cli = [&](const std::vector<std::string>& args) {
    return test::RunProgram(std::string(QUODDLE_BIN_DIR) + "/quoddle-cli", args, env);
  };
  for (const Photo& photo : kPhotos) {
    const std::string ring = temp / (std::string(photo.file) + ".rin"), sheet = temp / "sheet.png";
    ASSERT_EQ(cli({"ring", "-o", ring, PhotoPath(photo)}).status, 0) << photo.file;
    const test::ProgramRun good = cli({"preview", ring, "-o", sheet});
    EXPECT_EQ(good.status, 0) << photo.file << ": " << good.err;
    std::remove(sheet.c_str());
    const test::ProgramRun refused = cli({"preview", PhotoPath(photo), "-o", sheet});
    EXPECT_EQ(refused.status, 1) << photo.file;
    EXPECT_EQ(refused.err.rfind("quoddle-cli: \"" + PhotoPath(photo) + "\" is not a ring file: ", 0), 0u)
        << refused.err;
    EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
    EXPECT_FALSE(std::filesystem::exists(sheet)) << photo.file;
  }
}

TEST(Photos, FusedRingSetEqualsTheLiteralOneForEach) {
  const TSPIs plugins = ShippedPlugins();
  InProcessDecoding decoding(plugins);
  for (const Photo& photo : kPhotos) {
    TSPIBitmap picture;
    picture.ReadThrough(&decoding);
    picture.LoadFromFile(PhotoPath(photo));
    const auto fused = std::make_unique<RingData>();
    const auto literal = std::make_unique<RingData>();
    const Picture fusedLast = BuildRingSet(picture, *fused);
    const Picture literalLast = BuildRingSetReference(picture, *literal);
    EXPECT_TRUE(*fused == *literal) << photo.file;
    EXPECT_TRUE(test::SamePixels(fusedLast, literalLast)) << photo.file;
  }
}

// The photos store no orientation, so --ignore-orientation leaves their ring files as they were. The JPEG photo with
// an EXIF segment put in that says "turn a quarter turn clockwise" is written turned by default, and with the option
// exactly as the photo itself.
TEST(Photos, OnlyAStoredOrientationTurnsThePictureAndIgnoringItKeepsThePixelsAsStored) {
  test::TempFolder temp;
  const std::vector<std::pair<std::string, std::string>> env = {{"XDG_CONFIG_HOME", temp / "config"}};
  const auto ringFile = [&](const std::string& picture, bool ignoreOrientation) {
    const std::string written = temp / "out.rin";
    std::vector<std::string> args = {"ring", "-o", written, picture};
    if (ignoreOrientation) args.push_back("--ignore-orientation");
    const test::ProgramRun run = test::RunProgram(std::string(QUODDLE_BIN_DIR) + "/quoddle-cli", args, env);
    EXPECT_EQ(run.status, 0) << picture << ": " << run.err;
    const std::string bytes = test::ReadFile(written);
    std::remove(written.c_str());
    return bytes;
  };

  for (const Photo& photo : kPhotos) {
    // Bitmaps store no orientation, and the 12-megapixel photo would only add time.
    if (std::string(photo.plugin).empty() || photo.width > 1000) continue;
    EXPECT_TRUE(ringFile(PhotoPath(photo), false) == ringFile(PhotoPath(photo), true)) << photo.file;
  }

  // "Exif\0\0", a big-endian TIFF header, IFD0 with one entry: Orientation, one SHORT, 6; no IFD1.
  const std::string exif("Exif\0\0MM\0\x2a\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x06\0\0\0\0\0\0",
                         32);
  const std::string rocket = std::string(QUODDLE_TESTDATA_DIR) + "/photos/rocket.jpg";
  std::string bytes = test::ReadFile(rocket);
  bytes.insert(2, std::string("\xFF\xE1\0\x22", 4) + exif);  // APP1 (its length counts itself), after SOI
  const std::string turned = temp / "turned.jpg";
  test::WriteFile(turned, bytes);

  const TSPIs plugins = ShippedPlugins();
  InProcessDecoding decoding(plugins);
  TSPIBitmap photo;
  photo.ReadThrough(&decoding);
  photo.LoadFromFile(rocket);
  const auto upright = std::make_unique<RingData>();
  BuildRingSet(Upright(photo, 6), *upright);
  const std::string asStored = ringFile(rocket, false);
  const std::string uprightBytes(reinterpret_cast<const char*>(upright->data()), upright->size());
  EXPECT_TRUE(ringFile(turned, false) == uprightBytes);
  EXPECT_TRUE(ringFile(turned, true) == asStored);
  EXPECT_FALSE(asStored == ringFile(turned, false));
}

}  // namespace
}  // namespace quoddle
