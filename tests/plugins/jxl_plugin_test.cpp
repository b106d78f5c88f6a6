// jxl.spi: the shared plug-in behaviour, every sample against libjxl's own djxl through the ring set, stored
// orientation, and what libjxl holds: the estimate counts layers larger than the picture.
#include <gtest/gtest.h>
#include <jxl/decode.h>
#include <jxl/encode.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "decode_within.h"
#include "decoded_dib.h"
#include "input/spi_bitmap.h"
#include "input/spis.h"
#include "plugin_contract.h"
#include "ring/ring_set.h"
#include "support/jxl_codestream.h"
#include "support/pictures.h"
#include "support/run_program.h"
#include "support/sanitizers.h"
#include "support/temp_folder.h"

namespace quoddle::test {
namespace {

// ---- Files made here ------------------------------------------------------------------------------------------

std::vector<uint8_t> HugeJxl() { return JxlHeaderOnly(1u << 30, 1u << 30); }

struct Encoding {
  bool lossless = false;
  uint32_t orientation = 1;
  int frames = 1;           // an animation of this many frames, each a different picture
  uint32_t layerSide = 0;   // an animation whose first frame starts with a flat layer of this side, at (0, 0)
};

// A picture of `channels` 8-bit samples (RGB or RGBA) of pixel (x, y) in frame f: smooth ramps, a checkerboard of
// hard edges, and alpha across the width.
std::vector<uint8_t> Pattern(uint32_t width, uint32_t height, uint32_t channels, int frame) {
  std::vector<uint8_t> pixels;
  pixels.reserve(size_t{width} * height * channels);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t edge = ((x / 16 + y / 16) % 2) != 0 ? 200 : 40;
      const uint8_t samples[4] = {static_cast<uint8_t>(x * 255 / width + 60 * frame),
                                  static_cast<uint8_t>(y * 255 / height), edge, static_cast<uint8_t>(x * 255 / width)};
      pixels.insert(pixels.end(), samples, samples + channels);
    }
  }
  return pixels;
}

// A JPEG XL file written by libjxl's encoder: `frames` pictures of `channels` samples (3 or 4) as `pixels` gives
// them, stored for display in `orientation`. Empty when the encoder fails.
std::vector<uint8_t> Encode(uint32_t width, uint32_t height, uint32_t channels, const Encoding& encoding,
                            const std::vector<std::vector<uint8_t>>& frames) {
  const std::unique_ptr<JxlEncoder, void (*)(JxlEncoder*)> encoder(JxlEncoderCreate(nullptr), JxlEncoderDestroy);
  JxlBasicInfo info;
  JxlEncoderInitBasicInfo(&info);
  info.xsize = width;
  info.ysize = height;
  info.bits_per_sample = 8;
  info.num_color_channels = 3;
  info.num_extra_channels = channels == 4 ? 1 : 0;
  info.alpha_bits = channels == 4 ? 8 : 0;
  info.uses_original_profile = encoding.lossless ? JXL_TRUE : JXL_FALSE;
  info.orientation = static_cast<JxlOrientation>(encoding.orientation);
  info.have_animation = frames.size() > 1 || encoding.layerSide != 0 ? JXL_TRUE : JXL_FALSE;
  info.animation.tps_numerator = 10;
  info.animation.tps_denominator = 1;
  JxlColorEncoding colour;
  JxlColorEncodingSetToSRGB(&colour, JXL_FALSE);
  if (JxlEncoderSetBasicInfo(encoder.get(), &info) != JXL_ENC_SUCCESS ||
      JxlEncoderSetColorEncoding(encoder.get(), &colour) != JXL_ENC_SUCCESS) {
    return {};
  }
  JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(encoder.get(), nullptr);
  JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_EFFORT, 3);
  if (encoding.lossless) {
    JxlEncoderSetFrameLossless(settings, JXL_TRUE);
  } else {
    JxlEncoderSetFrameDistance(settings, 1.0f);
  }
  const JxlPixelFormat format{channels, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  if (encoding.layerSide != 0) {
    // Blended into the frame that follows, as it lasts no time: together they are the first frame shown.
    JxlFrameHeader header;
    JxlEncoderInitFrameHeader(&header);
    header.duration = 0;
    header.layer_info.have_crop = JXL_TRUE;
    header.layer_info.xsize = encoding.layerSide;
    header.layer_info.ysize = encoding.layerSide;
    JxlEncoderSetFrameHeader(settings, &header);
    const std::vector<uint8_t> flat(size_t{encoding.layerSide} * encoding.layerSide * channels, 100);
    if (JxlEncoderAddImageFrame(settings, &format, flat.data(), flat.size()) != JXL_ENC_SUCCESS) return {};
  }
  for (const std::vector<uint8_t>& pixels : frames) {
    if (info.have_animation) {
      JxlFrameHeader header;
      JxlEncoderInitFrameHeader(&header);
      header.duration = 1;
      JxlEncoderSetFrameHeader(settings, &header);
    }
    if (JxlEncoderAddImageFrame(settings, &format, pixels.data(), pixels.size()) != JXL_ENC_SUCCESS) return {};
  }
  JxlEncoderCloseInput(encoder.get());
  std::vector<uint8_t> file(4096);
  size_t written = 0;
  for (;;) {
    uint8_t* next = file.data() + written;
    size_t room = file.size() - written;
    const JxlEncoderStatus status = JxlEncoderProcessOutput(encoder.get(), &next, &room);
    written = static_cast<size_t>(next - file.data());
    if (status == JXL_ENC_SUCCESS) break;
    if (status != JXL_ENC_NEED_MORE_OUTPUT) return {};
    file.resize(file.size() * 2);
  }
  file.resize(written);
  return file;
}

std::vector<uint8_t> Encode(uint32_t width, uint32_t height, uint32_t channels, const Encoding& encoding) {
  std::vector<std::vector<uint8_t>> frames;
  for (int f = 0; f < encoding.frames; ++f) frames.push_back(Pattern(width, height, channels, f));
  return Encode(width, height, channels, encoding, frames);
}

void Save(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

const PluginUnderTest kPlugin{"jxl.spi", "*.jxl", "JPEG XL file", {".jxl"},
                              {"formats/jxl/lossy.jxl", "formats/jxl/alpha.jxl", "formats/jxl/container.jxl",
                               "formats/jxl/oriented.jxl"},
                              HugeJxl};
INSTANTIATE_TEST_SUITE_P(Shipped, PluginContract, ::testing::Values(kPlugin), PluginName);

const TSPIs& ShippedPlugins() {
  static const TSPIs plugins({{TSPISearchOption::spsAppPluginDir, QUODDLE_PLUGIN_BUILD_DIR}});
  return plugins;
}

RingData RingOf(const Picture& picture) {
  RingData ring{};
  BuildRingSet(picture, ring);
  return ring;
}

// ---- The reference decode -------------------------------------------------------------------------------------

// The bits a sample of the file, from libjxl's basic information; 0 when it has none.
uint32_t BitsPerSample(const std::vector<uint8_t>& file) {
  const std::unique_ptr<JxlDecoder, void (*)(JxlDecoder*)> decoder(JxlDecoderCreate(nullptr), JxlDecoderDestroy);
  JxlBasicInfo info{};
  if (JxlDecoderSubscribeEvents(decoder.get(), JXL_DEC_BASIC_INFO) != JXL_DEC_SUCCESS ||
      JxlDecoderSetInput(decoder.get(), file.data(), file.size()) != JXL_DEC_SUCCESS ||
      JxlDecoderProcessInput(decoder.get()) != JXL_DEC_BASIC_INFO ||
      JxlDecoderGetBasicInfo(decoder.get(), &info) != JXL_DEC_SUCCESS) {
    return 0;
  }
  return info.bits_per_sample;
}

// Every sample, and pictures stored in each orientation, read through the host give the ring set that djxl's PNG
// of the same file gives through the PNG reader: 8-bit, or 16-bit for a deeper file (djxl 0.7 writes wrong samples
// into the PNG of a deeper file at its own depth or at 8 bits), alpha over white on both sides, and turned upright
// by djxl as by the host.
TEST(JxlPlugin, EveryFileGivesTheRingSetOfDjxlsDecoding) {
  const TempFolder temp;
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(DataPath("formats/jxl"))) {
    if (entry.path().extension() == ".jxl") files.push_back(entry.path().string());
  }
  ASSERT_EQ(files.size(), 13u);
  for (const uint32_t orientation : {2u, 5u, 6u, 8u}) {
    const std::string path = temp / ("oriented-" + std::to_string(orientation) + ".jxl");
    Save(path, Encode(36, 20, 3, {.lossless = false, .orientation = orientation}));
    files.push_back(path);
  }
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const std::string png = temp / (std::filesystem::path(file).filename().string() + ".png");
    const uint32_t bits = BitsPerSample(ReadBytes(file));
    ASSERT_NE(bits, 0u);
    const std::string depth = bits > 8 ? "--bits_per_sample=16" : "--bits_per_sample=8";
    const ProgramRun run = RunProgram("/usr/bin/djxl", {file, png, depth, "--quiet"}, {}, {});
    ASSERT_EQ(run.status, 0) << run.err;
    const Picture ours = ReadPictureFile(file, &ShippedPlugins());
    const Picture reference = ReadPictureFile(png, &ShippedPlugins());
    ASSERT_EQ(ours.width(), reference.width());
    ASSERT_EQ(ours.height(), reference.height());
    EXPECT_TRUE(RingOf(ours) == RingOf(reference));
  }
}

// ---- Orientation ----------------------------------------------------------------------------------------------

// The header's orientation is EXIF's numbering; the rows come as stored, and the host turns them.
TEST(JxlPlugin, ReportsEachStoredOrientationAndDeliversTheRowsAsStored) {
  const LoadedPlugin plugin("jxl.spi");
  ASSERT_TRUE(plugin.loaded());
  const TempFolder temp;
  const std::vector<uint8_t> plain = Encode(24, 16, 3, {.lossless = true});
  const std::string plainPath = temp / "plain.jxl";
  Save(plainPath, plain);
  const Picture stored = ReadPictureFile(plainPath, &ShippedPlugins());
  for (uint32_t orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE(orientation);
    const std::vector<uint8_t> file = Encode(24, 16, 3, {.lossless = true, .orientation = orientation});
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(plugin.Orientation(file), static_cast<int32_t>(orientation));
    SpiPictureInfo info{};
    ASSERT_EQ(plugin.PictureInfo(file, info), SPI_SUCCESS);
    EXPECT_EQ(info.width, 24);
    EXPECT_EQ(info.height, 16);
    const std::string path = temp / ("turned-" + std::to_string(orientation) + ".jxl");
    Save(path, file);
    EXPECT_TRUE(SamePixels(ReadPictureFile(path, &ShippedPlugins(), {.keepStoredOrientation = true}), stored));
    EXPECT_EQ(ReadPictureFile(path, &ShippedPlugins()).width(), orientation >= 5 ? 16 : 24);
  }
}

// ---- Memory ----------------------------------------------------------------------------------------------------

// A header with no frame after it is described (GetPictureInfo) but not decoded, at any size: the frame headers the
// estimate and the decode read are missing.
TEST(JxlPlugin, AHeaderWithoutAFrameIsDescribedButNotDecoded) {
  const struct {
    const char* name;
    std::vector<uint8_t> file;
  } cases[] = {
      {"1 x 1", JxlHeaderOnly(1, 1)},
      {"1000 x 962", JxlHeaderOnly(1000, 962)},
      {"at the pixel cap", JxlHeaderOnly(16384, 8192)},
  };
  const LoadedPlugin plugin("jxl.spi");
  void* library = ::dlopen(PluginPath("jxl.spi").c_str(), RTLD_NOW | RTLD_LOCAL);
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeResult(plugin, c.file, c.name), SPI_BROKEN_DATA) << c.name;
    SpiPictureHeader header{};
    EXPECT_EQ(PictureHeaderOf(library, c.file, header), SPI_BROKEN_DATA) << c.name;
    SpiPictureInfo info{};
    EXPECT_EQ(plugin.PictureInfo(c.file, info), SPI_SUCCESS) << c.name;
    EXPECT_EQ(info.colorDepth, 24) << c.name;
  }
  ::dlclose(library);
}

// libjxl decodes every layer of the first frame shown whole, however far it reaches past the picture, and a flat
// one costs the file almost nothing: the estimate counts each layer at its own size, so a 1200 x 1200 layer under a
// 16 x 16 picture decodes within it.
TEST(JxlPlugin, LayersLargerThanThePictureAreCountedAtTheirOwnSize) {
  for (const uint32_t layerSide : {200u, 1200u}) {
    const std::vector<uint8_t> file = Encode(16, 16, 3, {.layerSide = layerSide});
    ASSERT_FALSE(file.empty()) << layerSide;
    EXPECT_EQ(DecodeResult(LoadedPlugin("jxl.spi"), file), SPI_SUCCESS) << layerSide;
    EXPECT_EQ(DecodesWithinEstimate("jxl.spi", file), "") << layerSide;
  }
}

// Pictures as encoders write them decode within the estimate, the codings that cost libjxl the most a pixel among
// them. (A lossy picture coded as modular, which no header tells apart from one coded as DCT blocks, needs about 28
// bytes a pixel, more than the estimate charges; encoders write DCT blocks unless told otherwise.)
TEST(JxlPlugin, PicturesAsEncodersWriteThemDecodeWithinTheirEstimate) {
  const struct {
    const char* name;
    uint32_t width, height, channels;
    Encoding encoding;
  } cases[] = {
      {"lossy RGB, 1600 x 1200", 1600, 1200, 3, {}},
      {"lossy RGBA, 1024 x 704", 1024, 704, 4, {}},
      {"lossless RGB animation, 1000 x 768", 1000, 768, 3, {.lossless = true, .frames = 2}},
      {"lossless RGBA, 1000 x 768", 1000, 768, 4, {.lossless = true}},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> file = Encode(c.width, c.height, c.channels, c.encoding);
    ASSERT_FALSE(file.empty()) << c.name;
    EXPECT_EQ(DecodesWithinEstimate("jxl.spi", file), "") << c.name;
  }
}

}  // namespace
}  // namespace quoddle::test
