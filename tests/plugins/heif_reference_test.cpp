// heif.spi and avif.spi against the same library's own decode: for every HEIF and AVIF sample, heif-convert
// (libheif-examples) writes a PNG at test time, and the ring set of that PNG, read through png.spi (16-bit
// samples by their top 8 bits, alpha over white), must equal byte for byte the ring set of the sample read
// through its own plug-in and turned upright by the host. Both go through libheif's YUV-to-RGB conversion with
// the same request (RGB, interleaved, 8 or 16 bits), so the pictures agree to the byte, orientation included.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "input/spi_bitmap.h"
#include "ring/ring_set.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

namespace quoddle {
namespace {

constexpr const char* kSamples[] = {
    "heif/lossy.heic",  "heif/lossless.heic", "heif/alpha.heic", "heif/10bit.heic", "heif/gray.heic",
    "heif/rotated-mirrored.heic", "avif/lossy.avif", "avif/lossless.avif", "avif/alpha.avif",
    "avif/10bit.avif",  "avif/12bit.avif",    "avif/gray.avif",  "avif/rotated-mirrored.avif",
};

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
    const test::ProgramRun run = test::RunProgram("/usr/bin/heif-convert", {path, png}, {});
    ASSERT_EQ(run.status, 0) << "heif-convert (Debian's libheif-examples) must be installed: " << run.err;
    std::unique_ptr<RingData> reference, read;
    ASSERT_NO_THROW(reference = RingOf(png, plugins));
    ASSERT_NO_THROW(read = RingOf(path, plugins));
    EXPECT_TRUE(*read == *reference);
  }
}

}  // namespace
}  // namespace quoddle
