// A test-side reader of the DIB blocks our plug-ins hand back (8-bit palette, 24-bit BGR, 32-bit BGRA with
// straight alpha, rows bottom-up) with the checks every DIB they return must pass, decoding through a plug-in, and
// the sample manifest of tests/data/formats.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "picture/alpha.h"
#include "picture/orientation.h"
#include "picture/picture.h"
#include "support/plugin_harness.h"

namespace quoddle::test {

// The picture a GetPicture call delivered, composited over white the way the host does it.
struct DecodedDib {
  std::string fault;  // empty when the blocks are well formed
  int32_t width = 0;
  int32_t height = 0;
  uint16_t bitCount = 0;
  bool indexPastTable = false;  // some 8-bit pixel indexes past the colour table (read as black)
  std::vector<uint8_t> rgb;     // rows top to bottom, each pixel red, green, blue

  const uint8_t* Pixel(int32_t x, int32_t y) const { return rgb.data() + 3 * (size_t(y) * width + x); }
};

inline DecodedDib ReadDib(const PluginPicture& picture) {
  DecodedDib dib;
  if (picture.info == nullptr || picture.bits == nullptr) return dib.fault = "a block is missing", dib;
  const SpiBitmapInfoHeader& h = picture.header();
  if (h.biSize != 40 || h.biPlanes != 1 || h.biCompression != SPI_BI_RGB) return dib.fault = "bad header", dib;
  if (h.biWidth <= 0 || h.biHeight <= 0) return dib.fault = "sides must be positive (rows bottom-up)", dib;
  if (h.biBitCount != 8 && h.biBitCount != 24 && h.biBitCount != 32) return dib.fault = "unexpected depth", dib;
  // Our plug-ins always say how long the colour table is, and give none with 24 or 32 bits.
  if ((h.biBitCount == 8) != (h.biClrUsed != 0)) return dib.fault = "biClrUsed does not match the depth", dib;
  const uint32_t paletteCount = h.biClrUsed;
  if (paletteCount > 256) return dib.fault = "palette too long", dib;
  const size_t stride = (size_t(h.biWidth) * h.biBitCount + 31) / 32 * 4;
  if (h.biSizeImage != stride * size_t(h.biHeight)) return dib.fault = "biSizeImage is not stride x height", dib;

  dib.width = h.biWidth;
  dib.height = h.biHeight;
  dib.bitCount = h.biBitCount;
  const auto* palette = static_cast<const uint8_t*>(picture.info) + 40;
  const auto* bits = static_cast<const uint8_t*>(picture.bits);
  const size_t used = size_t(h.biWidth) * h.biBitCount / 8;
  bool anyAlpha = false;
  for (size_t i = 0; h.biBitCount == 32 && i < size_t(h.biWidth) * h.biHeight; ++i) anyAlpha |= bits[4 * i + 3] != 0;
  for (int32_t y = 0; y < h.biHeight; ++y) {
    const uint8_t* row = bits + size_t(h.biHeight - 1 - y) * stride;
    for (size_t i = used; i < stride; ++i) {
      if (row[i] != 0) return dib.fault = "row padding is not zero", dib;
    }
    for (int32_t x = 0; x < h.biWidth; ++x) {
      uint8_t b, g, r, a = 255;
      if (h.biBitCount == 8) {
        const uint8_t* entry = row[x] < paletteCount ? palette + 4 * row[x] : nullptr;
        dib.indexPastTable |= entry == nullptr;
        b = entry ? entry[0] : 0, g = entry ? entry[1] : 0, r = entry ? entry[2] : 0;
      } else {
        const uint8_t* p = row + size_t(x) * (h.biBitCount / 8);
        b = p[0], g = p[1], r = p[2];
        if (h.biBitCount == 32 && anyAlpha) a = p[3];  // a block whose every alpha is 0 is opaque
      }
      for (const uint8_t c : {r, g, b}) dib.rgb.push_back(OverWhite(c, a));
    }
  }
  return dib;
}

// The picture as it is shown: `dib`, stored in `orientation` (SPI_ORIENTATION_*), turned by the host's own Upright.
inline DecodedDib Shown(const DecodedDib& dib, int32_t orientation) {
  Picture stored(dib.width, dib.height);
  for (int32_t y = 0; y < dib.height; ++y) {
    for (int32_t x = 0; x < dib.width; ++x) {
      for (int c = 0; c < 3; ++c) stored.row(y)[3 * x + c] = dib.Pixel(x, y)[2 - c];
    }
  }
  const Picture upright = Upright(std::move(stored), orientation);
  DecodedDib shown = dib;
  shown.width = upright.width();
  shown.height = upright.height();
  shown.rgb.clear();
  for (int32_t y = 0; y < shown.height; ++y) {
    for (int32_t x = 0; x < shown.width; ++x) {
      for (int c = 2; c >= 0; --c) shown.rgb.push_back(upright.row(y)[3 * x + c]);
    }
  }
  return shown;
}

// The file cut to its first `length` bytes.
inline std::vector<uint8_t> Truncated(const std::vector<uint8_t>& file, size_t length) {
  return {file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length)};
}

// Calls GetPicture the way the host does and checks the outcome's shape: both blocks and a well-formed DIB on
// success, neither block otherwise. `what` names the file in failures.
inline int32_t DecodeResult(const LoadedPlugin& plugin, const std::vector<uint8_t>& file,
                            const std::string& what = "", SpiProgressFn progress = nullptr, intptr_t user = 0) {
  PluginPicture picture;
  plugin.Decode(file, picture, progress, user);
  if (picture.result == SPI_SUCCESS) {
    EXPECT_EQ(ReadDib(picture).fault, "") << what;
  } else {
    EXPECT_EQ(picture.info, nullptr) << what;
    EXPECT_EQ(picture.bits, nullptr) << what;
  }
  return picture.result;
}

// FNV-1a 64 of the composited picture, as the manifest writes it.
inline std::string Checksum(const std::vector<uint8_t>& rgb) {
  uint64_t hash = 0xcbf29ce484222325u;
  for (const uint8_t c : rgb) hash = (hash ^ c) * 0x100000001b3u;
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

inline std::string DataPath(const std::string& file) { return std::string(QUODDLE_TESTDATA_DIR) + "/" + file; }

// One row of tests/data/formats/manifest.tsv.
struct Sample {
  std::string file;  // relative to tests/data
  int32_t width = 0;
  int32_t height = 0;
  std::string checksum;
};

// The manifest's samples whose file name ends in one of `extensions`.
inline std::vector<Sample> SamplesWithExtension(const std::vector<std::string>& extensions) {
  std::ifstream in(DataPath("formats/manifest.tsv"));
  std::vector<Sample> samples;
  std::string line;
  std::getline(in, line);  // the column names
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    Sample sample;
    std::string width, height, expected;
    std::getline(fields, sample.file, '\t');
    std::getline(fields, width, '\t');
    std::getline(fields, height, '\t');
    std::getline(fields, expected, '\t');
    std::getline(fields, sample.checksum, '\t');
    sample.width = std::stoi(width);
    sample.height = std::stoi(height);
    for (const std::string& extension : extensions) {
      if (sample.file.ends_with(extension)) samples.push_back(sample);
    }
  }
  return samples;
}

}  // namespace quoddle::test
