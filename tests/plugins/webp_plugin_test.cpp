// webp.spi: the shared plug-in behaviour, and WebP containers that must be refused.
#include <gtest/gtest.h>
#include <unistd.h>

#include "decode_within.h"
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

// A lossless frame of width × height: a valid header, then bytes that decode to nothing.
std::vector<uint8_t> LosslessHeaderOnly(uint32_t width, uint32_t height) {
  const uint32_t bits = (width - 1) | (height - 1) << 14;  // no alpha, version 0
  return Riff(Bytes().Text("VP8L").U32(13).U8(0x2F).U32(bits).Raw(std::vector<uint8_t>(8, 0xA5)).U8(0));
}

// A lossy frame of width × height whose partitions are cut short, after an alpha chunk whose coding starts with
// `firstTransform` (the byte after the chunk's header byte), or none.
std::vector<uint8_t> LossyHeaderOnly(uint32_t width, uint32_t height, int firstTransform) {
  const uint32_t tag = 0x10 | 10u << 5;  // a key frame, shown, with a first partition of 10 bytes
  const Bytes vp8 = Bytes().U24(tag).U8(0x9D).U8(0x01).U8(0x2A).U16(width).U16(height).U32(0).U32(0);
  Bytes body;
  body.Text("VP8X").U32(10).U8(firstTransform >= 0 ? 0x10 : 0).U24(0).U24(width - 1).U24(height - 1);
  if (firstTransform >= 0) body.Text("ALPH").U32(4).U8(1).U8(static_cast<uint32_t>(firstTransform)).U16(0);
  body.Text("VP8 ").U32(static_cast<uint32_t>(vp8.size())).Raw(vp8.get());
  return Riff(body);
}

// libwebp holds a lossless frame whole at 4 bytes a pixel, and a lossy frame's alpha plane at 1 byte a pixel plus
// 1 more for an alpha coding of colour indices or 4 for any other; the header's estimate counts what each holds,
// beside the window of rows the block keeps (a lossy frame without alpha holds a few rows, even at the cap). These
// frames have no data: they decode, and turn out broken.
TEST(WebPPlugin, TheEstimateCountsWhatLibwebpHoldsOfTheWholeFrame) {
  constexpr int kNoAlpha = -1, kColourIndex = 0x07, kPredictor = 0x01;
  const struct {
    const char* name;
    std::vector<uint8_t> file;
    uint64_t held;
  } cases[] = {
      {"lossless 4000 x 4000", LosslessHeaderOnly(4000, 4000), 64'000'000},
      {"lossy at the cap", LossyHeaderOnly(16383, 8192, kNoAlpha), 0},
      {"lossy 3000 x 3000, alpha as colour indices", LossyHeaderOnly(3000, 3000, kColourIndex), 18'000'000},
      {"lossy 3000 x 3000, alpha after a predictor", LossyHeaderOnly(3000, 3000, kPredictor), 45'000'000},
  };
  const LoadedPlugin plugin("webp.spi");
  void* library = ::dlopen(PluginPath("webp.spi").c_str(), RTLD_NOW | RTLD_LOCAL);
  for (const auto& c : cases) {
    SpiPictureHeader header{};
    ASSERT_EQ(PictureHeaderOf(library, c.file, header), SPI_SUCCESS) << c.name;
    EXPECT_GE(header.decodeBytes, c.held) << c.name;
    EXPECT_LE(header.decodeBytes, c.held + (uint64_t{48} << 20)) << c.name;
    PluginPicture picture;
    plugin.Decode(c.file, picture);
    EXPECT_EQ(picture.result, SPI_BROKEN_DATA) << c.name;
  }
  ::dlclose(library);
}

// A RIFF header that claims the whole of a 1 GiB file, an extended header and then nothing but zeros, where chunks
// must be: refused from the zeros' first chunk, reading no more than the first 64 MiB.
TEST(WebPPlugin, ZerosWhereChunksMustBeAreRefused) {
  const TempFolder temp;
  const std::string path = temp / "zeros.webp";
  Bytes head;
  head.Text("RIFF").U32((uint32_t{1} << 30) - 8).Text("WEBP").Text("VP8X").U32(10).U8(0).U24(0).U24(99).U24(99);
  WriteFile(path, std::string(head.get().begin(), head.get().end()));
  ASSERT_EQ(::truncate(path.c_str(), off_t{1} << 30), 0);
  EXPECT_EQ(DecodeWithin("webp.spi", path, uint64_t{64} << 20), SPI_BROKEN_DATA);
}

}  // namespace
}  // namespace quoddle::test
