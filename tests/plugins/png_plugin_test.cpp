// png.spi: the shared plug-in behaviour, every PngSuite file against its decoded-sample JSON, a photograph against
// its 24-bit bitmap conversion, memory, and broken files.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "allocation_log.h"
#include "alpha_rows.h"
#include "decoded_dib.h"
#include "picture/alpha.h"
#include "plugin_contract.h"

namespace quoddle::test {
namespace {

const LoadedPlugin& Png() {
  static const LoadedPlugin plugin("png.spi");
  return plugin;
}

// ---- The PngSuite manifest and its JSON files -----------------------------------------------------------------

struct SuiteFile {
  std::string file;  // png/basn0g01.png
  int width = 0, height = 0;
  int bitDepth = 0;
  bool reject = false;
  std::vector<std::string> json;  // the raw samples, then for 16-bit files the same reduced to 8 bits
};

std::vector<SuiteFile> Manifest() {
  std::ifstream in(DataPath("pngsuite/manifest.tsv"));
  std::vector<SuiteFile> files;
  std::string line;
  std::getline(in, line);  // column names
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::stringstream split(line);
    for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
    if (fields.size() < 9) continue;
    SuiteFile f;
    f.file = fields[0];
    f.width = std::atoi(fields[1].c_str());
    f.height = std::atoi(fields[2].c_str());
    f.bitDepth = std::atoi(fields[3].c_str());
    f.reject = fields[6] == "reject";
    std::stringstream names(fields[8]);
    for (std::string name; names >> name;) f.json.push_back(name);
    files.push_back(f);
  }
  return files;
}

// A JSON array of numbers: [r, g, b, a, r, g, b, a, …].
std::vector<int> ReadSamples(const std::string& path) {
  std::ifstream in(path);
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  std::vector<int> samples;
  for (size_t i = 0; i < text.size();) {
    if (text[i] < '0' || text[i] > '9') {
      ++i;
      continue;
    }
    int value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10 + (text[i] - '0');
    samples.push_back(value);
  }
  return samples;
}

// Compares a decoded DIB with JSON samples reduced by `reduce`: the plug-in composites alpha over white itself, so
// it hands back no alpha and every pixel must be the sample's colour shown over white, within `tolerance` a channel.
template <typename Reduce>
void ExpectSamples(const DecodedDib& dib, const std::vector<int>& samples, Reduce reduce, int tolerance) {
  ASSERT_EQ(dib.fault, "");
  EXPECT_NE(dib.bitCount, 32) << "alpha left to the host";
  EXPECT_FALSE(dib.indexPastTable);
  const size_t pixels = dib.rgb.size() / 3;
  ASSERT_EQ(samples.size(), pixels * 4);
  int mismatches = 0;
  for (size_t i = 0; i < pixels && mismatches < 5; ++i) {
    const uint8_t alpha = reduce(samples[4 * i + 3]);
    for (size_t c = 0; c < 3; ++c) {
      const int want = OverWhite(reduce(samples[4 * i + c]), alpha);
      const int got = dib.rgb[3 * i + c];
      if (std::abs(got - want) > tolerance) {
        ADD_FAILURE() << "pixel " << i % dib.width << ',' << i / dib.width << " channel " << c << " is " << got
                      << ", not " << want;
        ++mismatches;
      }
    }
  }
}

uint8_t Same(int v) { return static_cast<uint8_t>(v); }
uint8_t HighByte(int v) { return static_cast<uint8_t>(v >> 8); }

// ---- Files made here -------------------------------------------------------------------------------------------

void PutBigEndian(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void AppendChunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data) {
  PutBigEndian(out, static_cast<uint32_t>(data.size()));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  PutBigEndian(out, static_cast<uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

// A signature and a valid IHDR for an 8-bit gray picture of the given size, then the IDAT of a 1 × 1 picture
// and IEND.
std::vector<uint8_t> GrayHeader(uint32_t width, uint32_t height) {
  std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  PutBigEndian(ihdr, width);
  PutBigEndian(ihdr, height);
  ihdr.insert(ihdr.end(), {8, 0, 0, 0, 0});
  AppendChunk(file, "IHDR", ihdr);
  AppendChunk(file, "IDAT", {0x78, 0x9C, 0x63, 0x60, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01});  // one black row
  AppendChunk(file, "IEND", {});
  return file;
}

struct Chunk {
  size_t start = 0, end = 0;  // from the length field to the end of the CRC
  std::string type;
};

std::vector<Chunk> Chunks(const std::vector<uint8_t>& file) {
  std::vector<Chunk> chunks;
  for (size_t at = 8; at + 12 <= file.size();) {
    const uint32_t length = uint32_t{file[at]} << 24 | file[at + 1] << 16 | file[at + 2] << 8 | file[at + 3];
    const Chunk chunk{at, at + 12 + length, std::string(file.begin() + at + 4, file.begin() + at + 8)};
    chunks.push_back(chunk);
    at = chunk.end;
  }
  return chunks;
}

// A valid header of 20000 × 20000 pixels before the data of a 1 × 1 picture.
std::vector<uint8_t> HugePng() { return GrayHeader(20000, 20000); }

const PluginUnderTest kPlugin{"png.spi", "*.png", "PNG file", {".png"},
                              {"photos/chelsea.png", "pngsuite/png/basi6a08.png"}, HugePng};
INSTANTIATE_TEST_SUITE_P(Shipped, PluginContract, ::testing::Values(kPlugin), PluginName);

// ---- Tests ----------------------------------------------------------------------------------------------------

// The whole 8-byte signature decides: the suite's files with a damaged one are another format's.
TEST(PngPlugin, TheWholeSignatureDecides) {
  struct Case {
    const char* file;
    bool supported;
  };
  for (const Case& c : {Case{"pngsuite/PngSuite.png", true}, Case{"pngsuite/png/basi0g01.png", true},
                        Case{"pngsuite/png/xs1n0g01.png", false}, Case{"pngsuite/png/xcrn0g04.png", false}}) {
    EXPECT_EQ(Png().Supports(ReadBytes(DataPath(c.file))), c.supported) << c.file;
  }
  EXPECT_FALSE(Png().Supports({0x89, 'P', 'N', 'G'}));
  EXPECT_EQ(DecodeResult(Png(), {0x89, 'P', 'N', 'G'}), SPI_UNKNOWN_FORMAT);
}

// Every valid file decodes to its JSON samples composited over white: 8-bit files exactly, 16-bit files exactly
// to the high bytes of their 16-bit samples and within 1 of the separately made 8-bit JSON. The corrupted files
// are refused, those with a damaged signature as another format.
TEST(PngPlugin, EverySuiteFileDecodesToItsSamplesOrIsRefused) {
  const std::vector<SuiteFile> manifest = Manifest();
  ASSERT_EQ(manifest.size(), 176u);  // the suite's 175 files and its logo
  for (const SuiteFile& f : manifest) {
    SCOPED_TRACE(f.file);
    const std::vector<uint8_t> file = ReadBytes(DataPath("pngsuite/" + f.file));
    PluginPicture picture;
    Png().Decode(file, picture);
    SpiPictureInfo info{};
    const int32_t infoResult = Png().PictureInfo(file, info);
    if (f.reject) {
      EXPECT_TRUE(picture.result == SPI_BROKEN_DATA || picture.result == SPI_UNKNOWN_FORMAT) << picture.result;
      EXPECT_EQ(picture.info, nullptr);
      EXPECT_EQ(picture.bits, nullptr);
      continue;
    }
    ASSERT_EQ(picture.result, SPI_SUCCESS);
    const DecodedDib dib = ReadDib(picture);
    ASSERT_EQ(dib.fault, "");
    ASSERT_EQ(dib.width, f.width);
    ASSERT_EQ(dib.height, f.height);
    EXPECT_EQ(infoResult, SPI_SUCCESS);
    EXPECT_EQ(info.width, f.width);
    EXPECT_EQ(info.height, f.height);
    EXPECT_EQ(info.colorDepth, dib.bitCount);
    if (f.json.empty()) continue;  // the logo
    const std::vector<int> samples = ReadSamples(DataPath("pngsuite/" + f.json[0]));
    if (f.bitDepth == 16) {
      ExpectSamples(dib, samples, HighByte, 0);
      if (f.json.size() > 1) ExpectSamples(dib, ReadSamples(DataPath("pngsuite/" + f.json[1])), Same, 1);
    } else {
      ExpectSamples(dib, samples, Same, 0);
    }
  }
}

TEST(PngPlugin, TheDibFormFollowsColourTypeAndTransparency) {
  struct Case {
    const char* file;
    uint16_t bitCount;
  };
  // Alpha and tRNS are composited over white in the plug-in, so they give 24-bit pixels too.
  for (const Case& c : {Case{"basn3p01", 8}, Case{"basn3p08", 8}, Case{"basn0g01", 8}, Case{"basn0g16", 8},
                        Case{"basn2c08", 24}, Case{"basn2c16", 24}, Case{"basn4a08", 24}, Case{"basn6a16", 24},
                        Case{"tbbn3p08", 24}, Case{"tbrn2c08", 24}, Case{"tbwn0g16", 24}, Case{"tbbn0g04", 24}}) {
    PluginPicture picture;
    Png().Decode(ReadBytes(DataPath(std::string("pngsuite/png/") + c.file + ".png")), picture);
    ASSERT_EQ(picture.result, SPI_SUCCESS) << c.file;
    EXPECT_EQ(picture.header().biBitCount, c.bitCount) << c.file;
    if (c.bitCount == 8 && c.file[4] == '3') {
      EXPECT_LE(picture.header().biClrUsed, 1u << (c.file[7] - '0')) << c.file;  // the file's own palette
    }
  }
}

TEST(PngPlugin, APhotographMatchesItsBitmapConversion) {
  PluginPicture picture;
  Png().Decode(ReadBytes(DataPath("photos/chelsea.png")), picture);
  ASSERT_EQ(picture.result, SPI_SUCCESS);
  const DecodedDib dib = ReadDib(picture);
  ASSERT_EQ(dib.fault, "");
  ASSERT_EQ(dib.width, 451);
  ASSERT_EQ(dib.height, 300);
  EXPECT_EQ(dib.bitCount, 24);
  // The 24-bit bitmap holds the same rows bottom-up after its 54-byte headers, so the pixel blocks agree.
  const std::vector<uint8_t> bmp = ReadBytes(DataPath("photos/chelsea-rgb24.bmp"));
  const auto* bits = static_cast<const uint8_t*>(picture.bits);
  ASSERT_EQ(bmp.size(), 54 + size_t{picture.header().biSizeImage});
  EXPECT_TRUE(std::equal(bmp.begin() + 54, bmp.end(), bits));
}

TEST(PngPlugin, PictureInfoGivesTheDensityInDotsPerInch) {
  struct Case {
    const char* file;
    uint16_t density;
  };
  // 1000 pixels a metre is 25.4 an inch; an aspect ratio alone (unit 0) gives no density.
  for (const Case& c : {Case{"cdun2c08", 25}, Case{"cdfn2c08", 0}, Case{"basn0g08", 0}}) {
    SpiPictureInfo info{};
    ASSERT_EQ(Png().PictureInfo(ReadBytes(DataPath(std::string("pngsuite/png/") + c.file + ".png")), info),
              SPI_SUCCESS);
    EXPECT_EQ(info.xDensity, c.density) << c.file;
    EXPECT_EQ(info.yDensity, c.density) << c.file;
  }
}

TEST(PngPlugin, APhotographMakesOnePictureSizedAllocation) {
  if (!kAllocationsWatched) GTEST_SKIP() << "AddressSanitizer owns the allocator";
  const std::vector<uint8_t> file = ReadBytes(DataPath("photos/chelsea.png"));
  constexpr size_t kPixelBlock = size_t{1356} * 300;
  PluginPicture picture;
  const AllocationLog log = WatchAllocations(kPixelBlock / 8, [&] { Png().Decode(file, picture); });
  ASSERT_EQ(picture.result, SPI_SUCCESS);
  EXPECT_EQ(log.large, 1u);
  EXPECT_EQ(log.largest, kPixelBlock);
}

TEST(PngPlugin, PicturesBeyondThePixelCapAreRefusedBeforeAnyLargeAllocation) {
  // 1,000,001 pixels is wider than libpng's rows may be; 2^31 rows is more than a PNG may have.
  for (const auto& [width, height] : {std::pair{16384u, 8193u}, std::pair{20000u, 20000u},
                                      std::pair{1'000'001u, 1u}, std::pair{1u, 1u << 31}}) {
    const std::vector<uint8_t> file = GrayHeader(width, height);
    const AllocationLog log = WatchAllocations(size_t{1} << 20, [&] {
      EXPECT_EQ(DecodeResult(Png(), file), SPI_BROKEN_DATA) << width << " x " << height;
    });
    EXPECT_EQ(log.large, 0u) << width << " x " << height;
  }
  // The made file itself is sound.
  EXPECT_EQ(DecodeResult(Png(), GrayHeader(1, 1)), SPI_SUCCESS);
}

TEST(PngPlugin, RunningOutOfMemoryIsReported) {
  if (!kAllocationsWatched) GTEST_SKIP() << "AddressSanitizer reserves its address space up front";
  // 16384 × 8192 gray needs a 128 MiB pixel block; the decode gets 32 MiB.
  const std::vector<uint8_t> file = GrayHeader(16384, 8192);
  EXPECT_EXIT(ExitWithinAddressSpace(32 << 20, [&] { return DecodeResult(Png(), file); }),
              ::testing::ExitedWithCode(SPI_NO_MEMORY), "");
}

TEST(PngPlugin, TruncatedFilesAreBrokenData) {
  for (const char* name : {"photos/chelsea.png", "pngsuite/png/basi6a08.png", "pngsuite/png/basn3p04.png"}) {
    const std::vector<uint8_t> file = ReadBytes(DataPath(name));
    const size_t lastIdatEnd = [&] {
      size_t end = 0;
      for (const Chunk& c : Chunks(file)) {
        if (c.type == "IDAT") end = c.end;
      }
      return end;
    }();
    for (size_t length : {size_t{8}, size_t{20}, size_t{33}, size_t{60}, file.size() / 2, lastIdatEnd - 4,
                          lastIdatEnd - 1}) {
      EXPECT_EQ(DecodeResult(Png(), Truncated(file, length)), SPI_BROKEN_DATA) << name << " cut at " << length;
    }
  }
  SpiPictureInfo info{};
  EXPECT_EQ(Png().PictureInfo(Truncated(ReadBytes(DataPath("photos/chelsea.png")), 20), info), SPI_BROKEN_DATA);
  EXPECT_EQ(info.width, 0);
}

// A changed byte in IHDR, PLTE or IDAT breaks that chunk's CRC (or its length), so it is broken data; elsewhere
// the file may still decode.
TEST(PngPlugin, CorruptBytesInCriticalChunksAreBrokenData) {
  for (const char* name : {"pngsuite/png/basn3p04.png", "pngsuite/png/basi2c08.png", "pngsuite/png/tbbn0g04.png"}) {
    const std::vector<uint8_t> original = ReadBytes(DataPath(name));
    for (const Chunk& chunk : Chunks(original)) {
      const bool critical = chunk.type == "IHDR" || chunk.type == "PLTE" || chunk.type == "IDAT";
      for (size_t at = chunk.start; at < chunk.end; ++at) {
        std::vector<uint8_t> file = original;
        file[at] ^= 0x21;
        const int32_t result = DecodeResult(Png(), file);
        if (critical) {
          EXPECT_EQ(result, SPI_BROKEN_DATA) << name << ' ' << chunk.type << " byte " << at;
        } else {
          EXPECT_TRUE(result == SPI_SUCCESS || result == SPI_BROKEN_DATA) << name << " byte " << at;
        }
      }
    }
  }
}

// The rows of alpha the plug-ins composite four pixels at a time (alpha_rows.h) are OverWhite's, for every channel
// value under every alpha, in rows whose length leaves a tail after the last four, and in place.
TEST(PngPlugin, RowsOfAlphaAreCompositedAsOverWhiteDoesIt) {
  constexpr size_t kWidth = 256 * 256 + 3;
  std::vector<uint8_t> bgra(4 * kWidth), rgba(4 * kWidth), rgba16(8 * kWidth), expected(3 * kWidth);
  for (size_t i = 0; i < kWidth; ++i) {
    const auto value = static_cast<uint8_t>(i), alpha = static_cast<uint8_t>(i >> 8);
    const uint8_t blue = value, green = static_cast<uint8_t>(255 - value), red = static_cast<uint8_t>(value * 7);
    const uint8_t pixel[4] = {blue, green, red, alpha};
    for (int c = 0; c < 4; ++c) {
      bgra[4 * i + c] = pixel[c];
      rgba[4 * i + c] = pixel[c == 3 ? 3 : 2 - c];
      rgba16[8 * i + 2 * c] = rgba[4 * i + c];
      rgba16[8 * i + 2 * c + 1] = static_cast<uint8_t>(i * 13);  // the low byte, dropped
    }
    for (int c = 0; c < 3; ++c) expected[3 * i + c] = OverWhite(pixel[c], alpha);
  }
  std::vector<uint8_t> out(3 * kWidth);
  plugin::BgraRowOverWhite(bgra.data(), out.data(), kWidth);
  EXPECT_TRUE(out == expected);
  plugin::RgbaRowOverWhite(rgba.data(), out.data(), kWidth);
  EXPECT_TRUE(out == expected);
  plugin::Rgba16RowOverWhite(rgba16.data(), out.data(), kWidth);
  EXPECT_TRUE(out == expected);
  plugin::BgraRowOverWhite(bgra.data(), bgra.data(), kWidth);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bgra.begin()));
}

}  // namespace
}  // namespace quoddle::test
