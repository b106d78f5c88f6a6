// tiff.spi: the shared plug-in behaviour, TIFF directories that must be refused, and pages of every layout that
// libtiff writes, each decoded as libtiff's RGBA interface reads the whole page at once.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <memory>

#include "decode_within.h"
#include "decoded_dib.h"
#include "plugin_contract.h"
#include "support/temp_folder.h"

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

// ---- Pages that libtiff writes ---------------------------------------------------------------------------------

// One page: its layout, its size and orientation.
struct Page {
  const char* name;
  uint32_t width, height;
  uint16_t bitsPerSample = 8;
  uint16_t samplesPerPixel = 3;
  uint16_t photometric = PHOTOMETRIC_RGB;
  uint16_t extraSample = 0;  // 0, or EXTRASAMPLE_ASSOCALPHA / EXTRASAMPLE_UNASSALPHA for the last sample
  uint16_t compression = COMPRESSION_ADOBE_DEFLATE;
  uint32_t rowsPerStrip = 0;  // 0: the whole page in one strip
  uint32_t tileWidth = 0, tileLength = 0;
  bool separatePlanes = false;
  uint16_t orientation = ORIENTATION_TOPLEFT;
};

// Sample c of pixel (x, y): ramps of a different slope in each channel, so a row or column out of place shows.
uint32_t Value(const Page& page, uint32_t x, uint32_t y, uint32_t c) {
  if (page.bitsPerSample == 1) return (x / 3 + y / 5 + c) & 1;
  return (x * (c + 1) * 7 + y * (3 - c % 3) * 5 + c * 40) & ((1u << page.bitsPerSample) - 1);
}

// The samples of row y from column `left` on, of plane `plane` (every sample when it is -1), packed as TIFF
// stores them (16-bit samples in native order: libtiff swaps them as the file needs).
std::vector<uint8_t> PackedRow(const Page& page, uint32_t y, int plane, uint32_t left, uint32_t count) {
  const uint32_t channels = plane < 0 ? page.samplesPerPixel : 1;
  std::vector<uint8_t> row((size_t{count} * channels * page.bitsPerSample + 7) / 8);
  size_t bit = 0;
  for (uint32_t x = left; x < left + count; ++x) {
    for (uint32_t c = 0; c < channels; ++c, bit += page.bitsPerSample) {
      const uint32_t v = Value(page, x, y, plane < 0 ? c : static_cast<uint32_t>(plane));
      if (page.bitsPerSample == 16) {
        const auto sample = static_cast<uint16_t>(v);
        std::memcpy(row.data() + bit / 8, &sample, 2);
      } else if (page.bitsPerSample == 8) {
        row[bit / 8] = static_cast<uint8_t>(v);
      } else {
        row[bit / 8] |= static_cast<uint8_t>(v << (8 - page.bitsPerSample - bit % 8));
      }
    }
  }
  return row;
}

// Writes `page` with libtiff; "" or what failed.
std::string WritePage(const Page& page, const std::string& path) {
  const std::unique_ptr<TIFF, void (*)(TIFF*)> tiff(TIFFOpen(path.c_str(), "w"), TIFFClose);
  if (!tiff) return "cannot create the file";
  TIFF* t = tiff.get();
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, page.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, page.height);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, page.bitsPerSample);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, page.samplesPerPixel);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, page.photometric);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, page.separatePlanes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, page.compression);
  if (page.compression == COMPRESSION_ADOBE_DEFLATE) TIFFSetField(t, TIFFTAG_ZIPQUALITY, 1);
  TIFFSetField(t, TIFFTAG_ORIENTATION, page.orientation);
  if (page.extraSample != 0) {
    const uint16_t extra[] = {page.extraSample};
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  if (page.photometric == PHOTOMETRIC_PALETTE) {
    std::vector<uint16_t> red(256), green(256), blue(256);
    for (uint32_t i = 0; i < 256; ++i) {
      red[i] = static_cast<uint16_t>(i * 257), green[i] = static_cast<uint16_t>((255 - i) * 257);
      blue[i] = static_cast<uint16_t>((i * 5 % 256) * 257);
    }
    TIFFSetField(t, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
  }
  if (page.compression == COMPRESSION_JPEG) {
    TIFFSetField(t, TIFFTAG_JPEGQUALITY, 80);
    TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);  // RGB rows in, YCbCr 2 × 2 in the file
  }
  if (page.tileWidth != 0) {
    TIFFSetField(t, TIFFTAG_TILEWIDTH, page.tileWidth);
    TIFFSetField(t, TIFFTAG_TILELENGTH, page.tileLength);
    for (uint32_t top = 0; top < page.height; top += page.tileLength) {
      for (uint32_t left = 0; left < page.width; left += page.tileWidth) {
        std::vector<uint8_t> tile;
        for (uint32_t y = top; y < top + page.tileLength; ++y) {
          const std::vector<uint8_t> row = PackedRow(page, std::min(y, page.height - 1), -1, left, page.tileWidth);
          tile.insert(tile.end(), row.begin(), row.end());
        }
        if (TIFFWriteTile(t, tile.data(), left, top, 0, 0) < 0) return "cannot write a tile";
      }
    }
    return "";
  }
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, page.rowsPerStrip != 0 ? page.rowsPerStrip : page.height);
  const int planes = page.separatePlanes ? page.samplesPerPixel : 1;
  for (int plane = 0; plane < planes; ++plane) {
    for (uint32_t y = 0; y < page.height; ++y) {
      std::vector<uint8_t> row = PackedRow(page, y, page.separatePlanes ? plane : -1, 0, page.width);
      if (TIFFWriteScanline(t, row.data(), y, static_cast<uint16_t>(plane)) < 0) return "cannot write a row";
    }
  }
  return "";
}

// The page as libtiff's RGBA interface reads it whole (alpha premultiplied), composited over white: rows as the file
// stores them from the top, each pixel red, green, blue. The interface fills the raster from the bottom when asked
// for the orientation that differs from the page's own in the vertical only.
std::vector<uint8_t> ReferencePicture(const std::string& path, uint32_t width, uint32_t height, uint16_t orientation) {
  constexpr uint16_t kBottomUp[9] = {0, ORIENTATION_BOTLEFT, ORIENTATION_BOTRIGHT, ORIENTATION_TOPRIGHT,
                                     ORIENTATION_TOPLEFT, ORIENTATION_BOTLEFT, ORIENTATION_BOTRIGHT,
                                     ORIENTATION_TOPRIGHT, ORIENTATION_TOPLEFT};
  const std::unique_ptr<TIFF, void (*)(TIFF*)> tiff(TIFFOpen(path.c_str(), "r"), TIFFClose);
  std::vector<uint32_t> raster(size_t{width} * height);
  if (!tiff || !TIFFReadRGBAImageOriented(tiff.get(), width, height, raster.data(), kBottomUp[orientation], 1)) {
    return {};
  }
  std::vector<uint8_t> rgb;
  rgb.reserve(raster.size() * 3);
  for (uint32_t y = 0; y < height; ++y) {
    const uint32_t* row = raster.data() + size_t{height - 1 - y} * width;
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t clear = 255 - TIFFGetA(row[x]);
      for (const uint32_t c : {TIFFGetR(row[x]), TIFFGetG(row[x]), TIFFGetB(row[x])}) {
        rgb.push_back(static_cast<uint8_t>(std::min<uint32_t>(255, c + clear)));
      }
    }
  }
  return rgb;
}

// Writes `page` into `temp` and decodes it through the plug-in; returns the file's path.
const LoadedPlugin& TiffPlugin() {
  static const LoadedPlugin plugin("tiff.spi");
  return plugin;
}

std::string WriteAndDecode(const Page& page, const TempFolder& temp, PluginPicture& picture) {
  const LoadedPlugin& plugin = TiffPlugin();
  const std::string path = temp / "page.tif";
  EXPECT_EQ(WritePage(page, path), "");
  plugin.Decode(ReadBytes(path), picture);
  return path;
}

// Writes each page, decodes it through the plug-in and compares it with the whole-page read.
void ExpectPagesMatchTheWholePageRead(std::initializer_list<Page> pages) {
  const TempFolder temp;
  for (const Page& page : pages) {
    SCOPED_TRACE(page.name);
    PluginPicture picture;
    const std::string path = WriteAndDecode(page, temp, picture);
    ASSERT_EQ(picture.result, SPI_SUCCESS);
    const DecodedDib dib = ReadDib(picture);
    ASSERT_EQ(dib.fault, "");
    EXPECT_EQ(dib.bitCount, 24);
    EXPECT_TRUE(dib.rgb == ReferencePicture(path, page.width, page.height, page.orientation));
    EXPECT_EQ(TiffPlugin().Orientation(ReadBytes(path)), page.orientation);
    EXPECT_EQ(DecodesWithinEstimate("tiff.spi", ReadBytes(path)), "");
  }
}

// Pages read in bands of whole strips or tile rows: 16 MiB of raster is about 2,000 rows of 2,000 pixels, so each
// of these takes three bands, the last one short.
TEST(TiffPlugin, PagesReadInBandsMatchTheWholePageRead) {
  ExpectPagesMatchTheWholePageRead({
      {.name = "RGBA, unassociated alpha, 7 rows a strip", .width = 2000, .height = 5000, .samplesPerPixel = 4,
       .extraSample = EXTRASAMPLE_UNASSALPHA, .rowsPerStrip = 7},
      {.name = "RGB in 64 x 48 tiles, LZW, bottom row first", .width = 2001, .height = 5000,
       .compression = COMPRESSION_LZW, .tileWidth = 64, .tileLength = 48, .orientation = ORIENTATION_BOTLEFT},
      {.name = "RGB in separate planes, 5 rows a strip, mirrored", .width = 2000, .height = 5000, .rowsPerStrip = 5,
       .separatePlanes = true, .orientation = ORIENTATION_TOPRIGHT},
  });
}

// A page in one strip whose decoded strip and raster would hold more than a band may (48 MiB: the raster alone
// passes it from 12.6 million pixels) is read a scanline at a time, through the same conversions: every
// photometric kind, depth and orientation comes out as the whole-page read gives it.
TEST(TiffPlugin, PagesInOneLargeStripAreReadAScanlineAtATime) {
  constexpr uint32_t kWidth = 3601, kHeight = 3600;  // 13 million pixels; bilevel rows end inside a byte
  ExpectPagesMatchTheWholePageRead({
      {.name = "RGB", .width = kWidth, .height = kHeight},
      {.name = "RGBA, unassociated, bottom right first", .width = kWidth, .height = kHeight, .samplesPerPixel = 4,
       .extraSample = EXTRASAMPLE_UNASSALPHA, .orientation = ORIENTATION_BOTRIGHT},
      {.name = "gray and associated alpha, left top", .width = kWidth, .height = kHeight, .samplesPerPixel = 2,
       .photometric = PHOTOMETRIC_MINISBLACK, .extraSample = EXTRASAMPLE_ASSOCALPHA,
       .orientation = ORIENTATION_LEFTTOP},
      {.name = "gray, min-is-white, mirrored", .width = kWidth, .height = kHeight, .samplesPerPixel = 1,
       .photometric = PHOTOMETRIC_MINISWHITE, .orientation = ORIENTATION_TOPRIGHT},
      {.name = "palette, left bottom", .width = kWidth, .height = kHeight, .samplesPerPixel = 1,
       .photometric = PHOTOMETRIC_PALETTE, .orientation = ORIENTATION_LEFTBOT},
      {.name = "16-bit RGB", .width = kWidth, .height = kHeight, .bitsPerSample = 16},
      {.name = "bilevel, PackBits", .width = kWidth, .height = kHeight, .bitsPerSample = 1, .samplesPerPixel = 1,
       .photometric = PHOTOMETRIC_MINISBLACK, .compression = COMPRESSION_PACKBITS},
      {.name = "YCbCr, JPEG", .width = kWidth, .height = kHeight, .photometric = PHOTOMETRIC_YCBCR,
       .compression = COMPRESSION_JPEG},
      {.name = "CMYK", .width = kWidth, .height = kHeight, .samplesPerPixel = 4,
       .photometric = PHOTOMETRIC_SEPARATED},
  });
}

// Layouts that only a large buffer reads (planes of one strip each, a tile as large as the page) are read in one
// band all the same, within the estimate, which counts the buffer.
TEST(TiffPlugin, LayoutsThatOnlyALargeBufferReadsAreReadWhole) {
  ExpectPagesMatchTheWholePageRead({
      {.name = "three planes of one strip each", .width = 3000, .height = 3000, .separatePlanes = true},
      {.name = "one 4096 x 4096 tile", .width = 4096, .height = 4096, .tileWidth = 4096, .tileLength = 4096},
  });
}

}  // namespace
}  // namespace quoddle::test
