// heif.spi and avif.spi against the same library's own decode: for every HEIF and AVIF sample, heif-convert
// (libheif-examples) writes a PNG at test time, and the ring set of that PNG, read through png.spi (16-bit
// samples by their top 8 bits, alpha over white), must equal byte for byte the ring set of the sample read
// through its own plug-in and turned upright by the host. Both go through libheif's YUV-to-RGB conversion with
// the same request (RGB, interleaved, 8 or 16 bits), so the pictures agree to the byte, orientation included.
// (avifdec's pictures are not the reference: libavif 0.11 converts YUV to RGB its own way. On these samples it
// differs by at most 1 level on 4:4:4 files, and by up to 144 on 4:2:0 ones, at the hard colour edges, where the
// two libraries fill in the missing chroma differently.)
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "input/spi_bitmap.h"
#include "ring/ring_set.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

namespace quoddle {
namespace {

constexpr const char* kSamples[] = {
    "heif/lossy.heic",      "heif/lossless.heic",         "heif/alpha.heic",
    "heif/10bit.heic",      "heif/gray.heic",             "heif/rotated-mirrored.heic",
    "heif/cropped-rotated.heic", "heif/overlay.heic",     "avif/lossy.avif",
    "avif/lossless.avif",   "avif/alpha.avif",            "avif/10bit.avif",
    "avif/12bit.avif",      "avif/gray.avif",             "avif/rotated-mirrored.avif",
    "avif/animated.avif",
};

// The file heif-convert is given for `path`: the file itself, or for an image sequence (brand avis), a copy in
// `folder` whose ftyp says avif and mif1 instead of avis and msf1. heif-convert refuses sequences by their brand,
// while its library reads their primary still image, the first frame, which the copy leaves as it was.
std::string AsStill(const std::string& path, const test::TempFolder& folder) {
  std::string bytes = test::ReadFile(path);
  if (bytes.size() < 12 || bytes.compare(8, 4, "avis") != 0) return path;
  size_t boxSize = 0;
  for (int i = 0; i < 4; ++i) boxSize = boxSize << 8 | static_cast<uint8_t>(bytes[i]);
  for (size_t at = 8; at + 4 <= boxSize; at += 4) {
    if (bytes.compare(at, 4, "avis") == 0) bytes.replace(at, 4, "avif");
    if (bytes.compare(at, 4, "msf1") == 0) bytes.replace(at, 4, "mif1");
  }
  std::string still = folder / "still.avif";
  test::WriteFile(still, bytes);
  return still;
}

std::unique_ptr<RingData> RingOf(const std::string& path, const TSPIs& plugins) {
  auto ring = std::make_unique<RingData>();
  BuildRingSet(ReadPictureFile(path, &plugins), *ring);
  return ring;
}

TEST(HeifReference, EachSampleGivesTheRingSetOfHeifConvertsPicture) {
  const TSPIs plugins({{TSPISearchOption::spsAppPluginDir, QUODDLE_PLUGIN_BUILD_DIR}});
  const test::TempFolder temp;
  for (const char* sample : kSamples) {
    SCOPED_TRACE(sample);
    const std::string path = std::string(QUODDLE_TESTDATA_DIR) + "/formats/" + sample;
    const std::string png = temp / "reference.png";
    const test::ProgramRun run = test::RunProgram("/usr/bin/heif-convert", {AsStill(path, temp), png}, {});
    ASSERT_EQ(run.status, 0) << "heif-convert (Debian's libheif-examples) must be installed: " << run.err;
    std::unique_ptr<RingData> reference, read;
    ASSERT_NO_THROW(reference = RingOf(png, plugins));
    ASSERT_NO_THROW(read = RingOf(path, plugins));
    EXPECT_TRUE(*read == *reference);
  }
}

// Every irot (0 to 3 quarter turns) alone and followed by either imir, added to the lossy sample by the script that
// made the samples: the orientation the reader makes of them turns the picture as heif-convert does.
TEST(HeifReference, EachTurnAndMirrorComesUprightAsHeifConvertShowsIt) {
  const TSPIs plugins({{TSPISearchOption::spsAppPluginDir, QUODDLE_PLUGIN_BUILD_DIR}});
  const test::TempFolder temp;
  const std::string samples = std::string(QUODDLE_TESTDATA_DIR) + "/formats/heif/";
  for (const char* turn : {"irot=0", "irot=1", "irot=2", "irot=3"}) {
    for (const char* mirror : {"", "imir=0", "imir=1"}) {
      const std::string name = std::string(turn) + " " + mirror;
      SCOPED_TRACE(name);
      const std::string heic = temp / "turned.heic";
      const std::string png = temp / "turned.png";
      std::vector<std::string> args = {samples + "add_transforms.py", samples + "lossy.heic", heic, turn};
      if (*mirror != '\0') args.emplace_back(mirror);
      ASSERT_EQ(test::RunProgram("/usr/bin/python3", args, {}).status, 0);
      ASSERT_EQ(test::RunProgram("/usr/bin/heif-convert", {heic, png}, {}).status, 0);
      std::unique_ptr<RingData> reference, read;
      ASSERT_NO_THROW(reference = RingOf(png, plugins));
      ASSERT_NO_THROW(read = RingOf(heic, plugins));
      EXPECT_TRUE(*read == *reference);
    }
  }
}

}  // namespace
}  // namespace quoddle
