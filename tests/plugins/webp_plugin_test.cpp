// webp.spi: the shared plug-in behaviour, and WebP containers that must be refused.
#include <gtest/gtest.h>

#include "decoded_dib.h"
#include "plugin_contract.h"

namespace quoddle::test {
namespace {

// The VP8L chunk (header included) of the 7x5 lossless sample, to put inside hand-made containers.
std::vector<uint8_t> LosslessChunk() {
  const std::vector<uint8_t> file = ReadBytes(DataPath("formats/webp/lossless.webp"));
  return file.size() > 12 ? std::vector<uint8_t>(file.begin() + 12, file.end()) : std::vector<uint8_t>{};
}

std::vector<uint8_t> Riff(const Bytes& body) {
  return Bytes().Text("RIFF").U32(static_cast<uint32_t>(4 + body.size())).Text("WEBP").Raw(body.get()).get();
}

// An animation of canvasWidth × canvasHeight whose one frame is the 7x5 sample at (2·halfX, 2·halfY).
std::vector<uint8_t> Animation(uint32_t canvasWidth, uint32_t canvasHeight, uint32_t halfX = 0, uint32_t halfY = 0) {
  const std::vector<uint8_t> frame = LosslessChunk();
  Bytes body;
  body.Text("VP8X").U32(10).U8(0x12).U24(0).U24(canvasWidth - 1).U24(canvasHeight - 1);
  body.Text("ANIM").U32(6).U32(0).U16(0);
  body.Text("ANMF").U32(static_cast<uint32_t>(16 + frame.size()));
  body.U24(halfX).U24(halfY).U24(7 - 1).U24(5 - 1).U24(100).U8(0x02).Raw(frame);
  return Riff(body);
}

std::vector<uint8_t> HugeWebP() { return Animation(1u << 24, 1u << 24); }

const PluginUnderTest kPlugin{"webp.spi", "*.webp", "WebP file", {".webp"},
                                      {"photos/astronaut.webp", "formats/webp/lossy-alpha.webp"}, HugeWebP};
INSTANTIATE_TEST_SUITE_P(Shipped, PluginContract, ::testing::Values(kPlugin), PluginName);

TEST(WebPPlugin, ReadsAHandMadeAnimationAndRefusesBrokenOnes) {
  LoadedPlugin plugin("webp.spi");
  ASSERT_TRUE(plugin.loaded());
  ASSERT_FALSE(LosslessChunk().empty());
  {
    PluginPicture picture;
    plugin.Decode(Animation(12, 8, 1, 1), picture);
    ASSERT_EQ(picture.result, SPI_SUCCESS);
    const DecodedDib dib = ReadDib(picture);
    EXPECT_EQ(dib.width, 12);
    EXPECT_EQ(dib.height, 8);
    const uint8_t white[3] = {255, 255, 255};
    EXPECT_EQ(std::memcmp(dib.Pixel(0, 0), white, 3), 0);
    EXPECT_EQ(std::memcmp(dib.Pixel(11, 7), white, 3), 0);
    EXPECT_NE(std::memcmp(dib.Pixel(2, 2), white, 3), 0);
  }
  const std::pair<const char*, std::vector<uint8_t>> cases[] = {
      {"a container with no chunk", Riff(Bytes())},
      {"a frame reaching past the canvas", Animation(8, 8, 1, 1)},
      {"an extended header and no frame", Riff(Bytes().Text("VP8X").U32(10).U8(0).U24(0).U24(6).U24(4))},
      {"a RIFF size beyond the file", [] {
         std::vector<uint8_t> file = Animation(12, 8);
         file[4] += 16;
         return file;
       }()},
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
