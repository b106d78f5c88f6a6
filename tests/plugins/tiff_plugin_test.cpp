// tiff.spi: the shared plug-in behaviour, and TIFF directories that must be refused.
#include <gtest/gtest.h>

#include "decoded_dib.h"
#include "plugin_contract.h"

namespace quoddle::test {
namespace {

// A little-endian TIFF of one 8-bit gray strip whose directory claims width × height; `strip` bytes follow it.
std::vector<uint8_t> GrayTiff(uint32_t width, uint32_t height, uint32_t strip = 1) {
  constexpr uint16_t kShort = 3, kLong = 4;
  const uint32_t entries = 9;
  const uint32_t dataAt = 8 + 2 + 12 * entries + 4;
  Bytes tiff;
  tiff.Text("II").U16(42).U32(8).U16(entries);
  auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
    tiff.U16(tag).U16(type).U32(1);
    type == kShort ? tiff.U16(value).U16(0) : tiff.U32(value);
  };
  entry(256, kLong, width);
  entry(257, kLong, height);
  entry(258, kShort, 8);
  entry(259, kShort, 1);
  entry(262, kShort, 1);
  entry(273, kLong, dataAt);
  entry(277, kShort, 1);
  entry(278, kLong, height);
  entry(279, kLong, strip);
  tiff.U32(0);
  return tiff.Raw(std::vector<uint8_t>(strip, 0x80)).get();
}

std::vector<uint8_t> HugeTiff() { return GrayTiff(100000, 100000); }

const PluginUnderTest kPlugin{
      "tiff.spi", "*.tif;*.tiff", "TIFF file", {".tif", ".tiff"},
      {"photos/hubble_deep_field.tif", "formats/tiff/tiled-lzw.tif", "formats/tiff/planar-deflate.tif"}, HugeTiff};
INSTANTIATE_TEST_SUITE_P(Shipped, PluginContract, ::testing::Values(kPlugin), PluginName);

TEST(TiffPlugin, ReadsAHandMadeStripAndRefusesBrokenDirectories) {
  LoadedPlugin plugin("tiff.spi");
  ASSERT_TRUE(plugin.loaded());
  {
    PluginPicture picture;
    plugin.Decode(GrayTiff(3, 2, 6), picture);
    ASSERT_EQ(picture.result, SPI_SUCCESS);
    const DecodedDib dib = ReadDib(picture);
    EXPECT_EQ(dib.width, 3);
    EXPECT_EQ(dib.height, 2);
    EXPECT_EQ(dib.rgb, std::vector<uint8_t>(18, 0x80));
  }
  const std::pair<const char*, std::vector<uint8_t>> cases[] = {
      {"a directory past the end of the file", Bytes().Text("II").U16(42).U32(4096).get()},
      {"a directory of no entries", Bytes().Text("II").U16(42).U32(8).U16(0).U32(0).get()},
      {"width 0", GrayTiff(0, 2, 6)},
      {"a strip shorter than the picture", GrayTiff(64, 64, 100)},
  };
  for (const auto& [name, bytes] : cases) {
    PluginPicture picture;
    plugin.Decode(bytes, picture);
    EXPECT_EQ(picture.result, SPI_BROKEN_DATA) << name;
    EXPECT_EQ(picture.info, nullptr) << name;
  }
}

}  // namespace
}  // namespace quoddle::test
