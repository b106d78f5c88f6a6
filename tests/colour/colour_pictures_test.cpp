// The colour-managed test pictures of tests/data/colour (make_fixtures.sh), read through the shipped plug-ins: each
// ring set lies within a mean difference of 0.5 and a largest one of 3 of the ring set of its stored samples as
// Little CMS itself converts them; pictures without a description or with an sRGB one keep their bytes; and the
// batch tool, whose decoding process makes the table, gives the same ring, warns of a refused profile once and keeps
// the stored samples with --ignore-color-profile.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "colour_oracle.h"
#include "input/spi_bitmap.h"
#include "ring/ring_set.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

namespace quoddle {
namespace {

const TSPIs& ShippedPlugins() {
  static const TSPIs plugins({{TSPISearchOption::spsAppPluginDir, QUODDLE_PLUGIN_BUILD_DIR}});
  return plugins;
}

std::string DataPath(const std::string& name) { return std::string(QUODDLE_TESTDATA_DIR) + "/" + name; }

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void Save(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
}

Picture Read(const std::string& path, bool keepStoredColours) {
  PictureReading reading;
  reading.keepStoredColours = keepStoredColours;
  return ReadPictureFile(path, &ShippedPlugins(), reading);
}

RingData RingOf(const Picture& picture) {
  RingData ring{};
  BuildRingSet(picture, ring);
  return ring;
}

struct RingDifference {
  double mean = 0;
  int32_t largest = 0;
};

RingDifference Compare(const RingData& a, const RingData& b) {
  RingDifference difference;
  for (size_t i = 0; i < a.size(); ++i) {
    const int32_t d = std::abs(int32_t{a[i]} - int32_t{b[i]});
    difference.mean += d;
    difference.largest = std::max(difference.largest, d);
  }
  difference.mean /= static_cast<double>(a.size());
  return difference;
}

// The profile a PNG's gAMA 1 / 1.8 and cHRM of Adobe RGB's primaries describe, made here with Little CMS.
cmsHPROFILE GammaChromaticitiesProfile() {
  const cmsCIExyY white{0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* curve = cmsBuildGamma(nullptr, 100000.0 / 55556);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(curve);
  return profile;
}

TEST(ColourPictures, EachWideGamutPictureGivesTheRingSetOfItsSamplesAsLittleCmsConvertsThem) {
  struct Case {
    const char* picture;
    const char* profile;  // under tests/data/colour; nullptr: the gamma and chromaticities
  };
  for (const Case& c : {Case{"adobe-rgb.jpg", "adobe-rgb.icc"}, Case{"adobe-rgb.tif", "adobe-rgb.icc"},
                        Case{"display-p3.jpg", "display-p3.icc"}, Case{"display-p3-nclx.avif", "display-p3.icc"},
                        Case{"gamma-chromaticities.png", nullptr}, Case{"adobe-rgb.webp", "adobe-rgb.icc"},
                        Case{"display-p3.jxl", "display-p3.icc"}, Case{"gray-profile.jpg", nullptr}}) {
    SCOPED_TRACE(c.picture);
    const std::string path = DataPath(std::string("colour/") + c.picture);
    const Picture stored = Read(path, true);
    ASSERT_GT(stored.width(), 0);
    cmsHPROFILE profile = nullptr;
    if (c.profile != nullptr) {
      profile = cmsOpenProfileFromFile(DataPath(std::string("colour/") + c.profile).c_str(), "r");
    } else if (std::string(c.picture) == "gray-profile.jpg") {
      profile = cmsOpenProfileFromFile("/usr/share/color/icc/Gray.icc", "r");  // icc-profiles-free, as embedded
    } else {
      profile = GammaChromaticitiesProfile();
    }
    ASSERT_NE(profile, nullptr);
    const RingData expected = RingOf(test::LcmsConverted(stored, profile));
    cmsCloseProfile(profile);
    const RingData ours = RingOf(Read(path, false));
    const RingDifference difference = Compare(ours, expected);
    EXPECT_LE(difference.mean, 0.5);
    EXPECT_LE(difference.largest, 3);
    EXPECT_GT(Compare(RingOf(stored), expected).largest, 3) << "the conversion moves the samples";
  }
}

// A JPEG without a profile, with `profile` spliced in after its start-of-image marker as APP2 pieces of at most
// 65,519 bytes (one when it is small), numbered as `numbering` says (empty: 1, 2, … of their count).
std::vector<uint8_t> WithProfile(const std::vector<uint8_t>& jpeg, const std::vector<uint8_t>& profile,
                                 const std::vector<uint8_t>& numbering = {}) {
  constexpr size_t kPiece = 65519;
  const size_t count = (profile.size() + kPiece - 1) / kPiece;
  std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
  for (size_t i = 0; i < count; ++i) {
    const size_t size = std::min(kPiece, profile.size() - i * kPiece);
    const size_t length = 2 + 14 + size;
    out.insert(out.end(), {0xFF, 0xE2, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
    const char signature[] = "ICC_PROFILE";
    out.insert(out.end(), signature, signature + sizeof signature);
    out.push_back(numbering.empty() ? static_cast<uint8_t>(i + 1) : numbering[i]);
    out.push_back(static_cast<uint8_t>(count));
    out.insert(out.end(), profile.begin() + static_cast<std::ptrdiff_t>(i * kPiece),
               profile.begin() + static_cast<std::ptrdiff_t>(i * kPiece + size));
  }
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

// A JPEG with one APP2 segment (its profile, after the JFIF or Adobe segment), without it.
std::vector<uint8_t> WithoutProfile(std::vector<uint8_t> jpeg) {
  const uint8_t app2[] = {0xFF, 0xE2};
  const auto at = std::search(jpeg.begin(), jpeg.end(), std::begin(app2), std::end(app2));
  const size_t length = size_t{at[2]} << 8 | at[3];
  jpeg.erase(at, at + 2 + static_cast<std::ptrdiff_t>(length));
  return jpeg;
}

// rocket.jpg without the Adobe RGB profile it carries.
std::vector<uint8_t> RocketWithoutProfile() { return WithoutProfile(FileBytes(DataPath("photos/rocket.jpg"))); }

std::vector<uint8_t> SrgbProfile() { return test::SavedProfile(cmsCreate_sRGBProfile()); }

TEST(ColourPictures, PicturesWithoutADescriptionOrWithAnSrgbOneKeepTheirBytes) {
  const test::TempFolder temp;
  const std::vector<uint8_t> rocket = RocketWithoutProfile();
  Save(temp / "plain.jpg", rocket);
  Save(temp / "srgb.jpg", WithProfile(rocket, SrgbProfile()));
  // Pieces numbered 1 and 1 of 2: no whole profile, so none at all.
  Save(temp / "pieces.jpg", WithProfile(rocket, std::vector<uint8_t>(70000, 0), {1, 1}));
  for (const std::string& path : {temp / "plain.jpg", DataPath("photos/chelsea.png"),
                                  DataPath("photos/astronaut.webp"), DataPath("photos/hubble_deep_field.tif"),
                                  DataPath("photos/coffee.gif"), temp / "srgb.jpg", temp / "pieces.jpg"}) {
    SCOPED_TRACE(path);
    const Picture stored = Read(path, true);
    const Picture read = Read(path, false);
    ASSERT_EQ(read.width(), stored.width());
    for (int32_t y = 0; y < read.height(); ++y) {
      ASSERT_TRUE(std::equal(read.row(y), read.row(y) + 3 * read.width(), stored.row(y))) << "row " << y;
    }
  }
}

TEST(ColourPictures, TheBatchToolConvertsInItsDecodingProcessAndWarnsOfARefusedProfileOnce) {
  const test::TempFolder temp;
  const std::string cli = std::string(QUODDLE_BIN_DIR) + "/quoddle-cli";
  const std::string adobe = DataPath("colour/adobe-rgb.jpg");
  const auto ring = [&](const std::vector<std::string>& args) {
    const test::ProgramRun run = test::RunProgram(cli, args, {});
    EXPECT_EQ(run.status, 0) << run.err;
    return run;
  };
  // The same ring as the reading in this process, and the stored samples' with --ignore-color-profile, which may
  // also come before the command.
  EXPECT_EQ(ring({"ring", adobe, "-o", temp / "a.rin"}).err, "");
  const RingData converted = RingOf(Read(adobe, false));
  EXPECT_TRUE(FileBytes(temp / "a.rin") == std::vector<uint8_t>(converted.begin(), converted.end()));
  ring({"ring", "--ignore-color-profile", adobe, "-o", temp / "b.rin"});
  ring({"--ignore-color-profile", "ring", adobe, "-o", temp / "c.rin"});
  const RingData stored = RingOf(Read(adobe, true));
  for (const char* name : {"b.rin", "c.rin"}) {
    EXPECT_TRUE(FileBytes(temp / name) == std::vector<uint8_t>(stored.begin(), stored.end())) << name;
  }
  // A profile cut short: one line, the picture read as sRGB, the run a success.
  const std::vector<uint8_t> rocket = RocketWithoutProfile();
  Save(temp / "plain.jpg", rocket);
  std::vector<uint8_t> cut = FileBytes(DataPath("colour/adobe-rgb.icc"));
  cut.resize(300);
  Save(temp / "cut.jpg", WithProfile(rocket, cut));
  const test::ProgramRun run = ring({"ring", temp / "cut.jpg", "-o", temp / "cut.rin"});
  EXPECT_EQ(run.err, "quoddle-cli: \"" + temp / "cut.jpg" +
                         "\": its colour profile is cut short: 300 of 580 bytes; its colours are read as sRGB\n");
  const RingData plain = RingOf(Read(temp / "plain.jpg", false));
  EXPECT_TRUE(FileBytes(temp / "cut.rin") == std::vector<uint8_t>(plain.begin(), plain.end()));
  // A profile of 5 MiB in 81 pieces: refused by its size.
  std::vector<uint8_t> huge = FileBytes(DataPath("colour/adobe-rgb.icc"));
  huge.resize(5 << 20);
  Save(temp / "huge.jpg", WithProfile(rocket, huge));
  EXPECT_NE(ring({"text", temp / "huge.jpg", "-o", temp / "huge.txt"}).err.find("more than a profile may have"),
            std::string::npos);
}

// A CMYK JPEG's inks through its own profile (made by the plug-in, as the host takes only RGB and gray rows): the
// ring set of the picture Little CMS makes of its decoded inks, within the same bounds. Without a profile, with one
// cut short, or with the stored colours kept, the inks are made RGB plainly, as before; the batch tool's decoding
// process converts as this process does.
TEST(ColourPictures, ACmykJpegIsConvertedThroughItsProfile) {
  const std::string cmyk = DataPath("colour/cmyk.jpg");
  const RingData expected = RingOf(Read(DataPath("colour/cmyk-as-srgb.png"), false));
  const RingData converted = RingOf(Read(cmyk, false));
  const RingDifference difference = Compare(converted, expected);
  EXPECT_LE(difference.mean, 0.5);
  EXPECT_LE(difference.largest, 3);
  const RingData plain = RingOf(Read(cmyk, true));
  EXPECT_GT(Compare(plain, expected).largest, 3) << "the profile moves the colours";

  const test::TempFolder temp;
  const std::vector<uint8_t> file = FileBytes(cmyk);
  const std::vector<uint8_t> inks = WithoutProfile(file);
  // The profile's first 1,000 bytes: the APP2 segment's, after its marker, length, name and numbering.
  const uint8_t app2[] = {0xFF, 0xE2};
  const auto profile = std::search(file.begin(), file.end(), std::begin(app2), std::end(app2)) + 4 + 14;
  Save(temp / "none.jpg", inks);
  Save(temp / "cut.jpg", WithProfile(inks, std::vector<uint8_t>(profile, profile + 1000)));
  for (const std::string& path : {temp / "none.jpg", temp / "cut.jpg"}) {
    EXPECT_TRUE(RingOf(Read(path, false)) == plain) << path;
  }

  const test::ProgramRun run =
      test::RunProgram(std::string(QUODDLE_BIN_DIR) + "/quoddle-cli", {"ring", cmyk, "-o", temp / "cmyk.rin"}, {});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(FileBytes(temp / "cmyk.rin") == std::vector<uint8_t>(converted.begin(), converted.end()));
}

}  // namespace
}  // namespace quoddle
