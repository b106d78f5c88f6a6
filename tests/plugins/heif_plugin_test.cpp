// heif.spi: the shared plug-in behaviour, the brands it claims and leaves to avif.spi, the depth it reports, and
// the pictures it refuses before libheif decodes them. Its reader is avif.spi's too: the reference decodes of both
// formats are in heif_reference_test.cpp.
#include <gtest/gtest.h>

#include "heif_files.h"
#include "plugin_contract.h"

namespace quoddle::test {
namespace {

// The lossy sample (a grid of one tile) claiming 20000 x 20000 pixels, past the cap and within libheif's limits.
std::vector<uint8_t> HugeHeif() { return WithSides("formats/heif/lossy.heic", 45, 33, 20000, 20000); }

const PluginUnderTest kPlugin{"heif.spi", "*.heic;*.heif;*.hif", "HEIF file", {".heic"},
                              {"formats/heif/lossy.heic", "formats/heif/alpha.heic"}, HugeHeif};
INSTANTIATE_TEST_SUITE_P(Shipped, PluginContract, ::testing::Values(kPlugin), PluginName);

// Which plug-in claims a file is decided by the brands of its ftyp box alone: AVIF's brands win over HEIF's
// generic ones, so that the two never both claim a file.
TEST(HeifPlugin, BrandsDecideBetweenHeifAndAvif) {
  const struct {
    const char* name;
    std::vector<uint8_t> head;
    bool heif, avif;
  } cases[] = {
      {"heic", Ftyp("heic", {"mif1", "heic"}), true, false},
      {"mif1 only", Ftyp("mif1", {}), true, false},
      {"a compatible heix", Ftyp("isom", {"heix"}), true, false},
      {"msf1 and hevc", Ftyp("msf1", {"hevc"}), true, false},
      {"avif", Ftyp("avif", {"avif", "mif1", "miaf"}), false, true},
      {"mif1 with a compatible avif", Ftyp("mif1", {"miaf", "avif"}), false, true},
      {"avis", Ftyp("avis", {"msf1"}), false, true},
      {"an MP4 (isom, mp41)", Ftyp("isom", {"iso2", "mp41"}), false, false},
      {"heic beyond the box's size", Ftyp("isom", {"mp41", "heic"}, 20), false, false},
      {"a box smaller than 16 bytes", Ftyp("heic", {}, 12), false, false},
      {"no ftyp first", [] {
         std::vector<uint8_t> head = Ftyp("heic", {});
         head[4] = 'f', head[5] = 'r', head[6] = 'e', head[7] = 'e';
         return head;
       }(), false, false},
  };
  const LoadedPlugin heif("heif.spi");
  const LoadedPlugin avif("avif.spi");
  ASSERT_TRUE(heif.loaded() && avif.loaded());
  for (const auto& c : cases) {
    EXPECT_EQ(heif.Supports(c.head), c.heif) << c.name;
    EXPECT_EQ(avif.Supports(c.head), c.avif) << c.name;
  }
}

// GetPictureInfo's depth is the bits a pixel as coded: luma bits for each of three channels, and alpha's.
TEST(HeifPlugin, InfoGivesTheCodedSidesAndDepth) {
  const struct {
    const char* file;
    int32_t width, height;
    int16_t depth;
  } cases[] = {
      {"formats/heif/lossy.heic", 45, 33, 24},
      {"formats/heif/alpha.heic", 45, 33, 32},
      {"formats/heif/10bit.heic", 45, 33, 30},
      {"formats/avif/12bit.avif", 45, 33, 36},
      {"formats/heif/rotated-mirrored.heic", 45, 33, 24},  // as coded: the host turns it to 33 x 45
      {"formats/heif/cropped-rotated.heic", 21, 31, 24},   // cropped and turned by libheif
  };
  for (const auto& c : cases) {
    const LoadedPlugin plugin(std::string(c.file).ends_with(".avif") ? "avif.spi" : "heif.spi");
    SpiPictureInfo info{};
    ASSERT_EQ(plugin.PictureInfo(ReadBytes(DataPath(c.file)), info), SPI_SUCCESS) << c.file;
    EXPECT_EQ(info.width, c.width) << c.file;
    EXPECT_EQ(info.height, c.height) << c.file;
    EXPECT_EQ(info.colorDepth, c.depth) << c.file;
    std::free(info.info);
  }
}

// libheif decodes a picture whole, converting it to RGB through a second whole picture. A header whose picture
// would take more than the bound leaves is refused as out of memory before anything is decoded. A grid is made at
// the sides its data gives, which must be the ispe's; a picture the coded data does not fill is found out after the
// decode, when libheif's picture is not the size the header said.
TEST(HeifPlugin, HeadersClaimingMoreThanTheDataHoldAreRefused) {
  const struct {
    const char* name;
    const char* plugin;
    std::vector<uint8_t> file;
    int32_t result;
  } cases[] = {
      {"HEVC 4:2:0, 8000 x 8000 (64 megapixels)", "heif.spi",
       WithSides("formats/heif/lossy.heic", 45, 33, 8000, 8000), SPI_NO_MEMORY},
      {"HEVC with alpha, 4000 x 3000", "heif.spi", WithSides("formats/heif/alpha.heic", 45, 33, 4000, 3000),
       SPI_NO_MEMORY},
      {"HEVC 4:2:0, 2000 x 2000", "heif.spi", WithSides("formats/heif/lossy.heic", 45, 33, 2000, 2000),
       SPI_BROKEN_DATA},
      {"AV1 4:4:4 10-bit, 3000 x 2000", "avif.spi", WithSides("formats/avif/10bit.avif", 45, 33, 3000, 2000),
       SPI_NO_MEMORY},
      {"AV1 of 45 x 33 said to be 1000 x 1000", "avif.spi", WithSides("formats/avif/lossy.avif", 45, 33, 1000, 1000),
       SPI_BROKEN_DATA},
      {"a grid of 45 x 33 whose ispe says 1000 x 1000", "heif.spi",
       WithSides("formats/heif/lossy.heic", 45, 33, 1000, 1000, false), SPI_BROKEN_DATA},
      {"a grid of 45 x 33 whose ispe says 20000 x 20000", "heif.spi",
       WithSides("formats/heif/lossy.heic", 45, 33, 20000, 20000, false), SPI_BROKEN_DATA},
      {"past the pixel cap", "heif.spi", HugeHeif(), SPI_BROKEN_DATA},
      {"past libheif's own limit of sides", "heif.spi",
       WithSides("formats/heif/lossy.heic", 45, 33, 1u << 30, 1, false), SPI_BROKEN_DATA},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeResult(LoadedPlugin(c.plugin), c.file, c.name), c.result) << c.name;
}

}  // namespace
}  // namespace quoddle::test
