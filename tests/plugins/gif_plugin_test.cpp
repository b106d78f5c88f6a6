// gif.spi: the shared plug-in behaviour, and GIF structures that must be refused.
#include <gtest/gtest.h>

#include "decoded_dib.h"
#include "plugin_contract.h"

namespace quoddle::test {
namespace {

// A GIF89a header with a logical screen of width × height and a global table of two colours.
Bytes GifHeader(uint32_t width, uint32_t height) {
  Bytes gif;
  gif.Text("GIF89a").U16(width).U16(height).U8(0x80).U8(0).U8(0);
  gif.U8(255).U8(0).U8(0).U8(0).U8(0).U8(255);
  return gif;
}

// An image descriptor of width × height at (0, 0) with a little LZW data (a clear code, index 0, end).
Bytes& AddFrame(Bytes& gif, uint32_t width, uint32_t height) {
  gif.U8(0x2c).U16(0).U16(0).U16(width).U16(height).U8(0);
  return gif.U8(2).U8(2).U8(0x44).U8(0x01).U8(0);
}

std::vector<uint8_t> HugeGif() {
  Bytes gif = GifHeader(65535, 65535);
  return AddFrame(gif, 65535, 65535).U8(';').get();
}

const PluginUnderTest kPlugin{"gif.spi", "*.gif", "GIF file", {".gif"},
                                      {"photos/coffee.gif", "formats/gif/interlaced.gif"}, HugeGif};
INSTANTIATE_TEST_SUITE_P(Shipped, PluginContract, ::testing::Values(kPlugin), PluginName);

TEST(GifPlugin, RefusesAFileWithoutAUsableFrame) {
  LoadedPlugin plugin("gif.spi");
  ASSERT_TRUE(plugin.loaded());
  Bytes noFrame = GifHeader(4, 4);
  noFrame.U8(';');
  Bytes zeroWidth = GifHeader(4, 4);
  AddFrame(zeroWidth, 0, 4).U8(';');
  Bytes noPixels = GifHeader(4, 4);
  noPixels.U8(0x2c).U16(0).U16(0).U16(4).U16(4).U8(0).U8(2).U8(0).U8(';');
  Bytes unknownRecord = GifHeader(4, 4);
  unknownRecord.U8('x');
  const std::pair<const char*, Bytes> cases[] = {
      {"the trailer right after the header", noFrame},
      {"a frame of width 0", zeroWidth},
      {"a 4x4 frame with no pixel data", noPixels},
      {"an unknown record", unknownRecord},
  };
  for (const auto& [name, bytes] : cases) {
    PluginPicture picture;
    plugin.Decode(bytes.get(), picture);
    EXPECT_EQ(picture.result, SPI_BROKEN_DATA) << name;
    EXPECT_EQ(picture.info, nullptr) << name;
  }
}

}  // namespace
}  // namespace quoddle::test
