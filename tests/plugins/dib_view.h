// The plug-in tests' own reader of the DIBs our plug-ins hand back (8-bit palette, 24-bit BGR, 32-bit BGRA,
// bottom-up), with the checks every returned DIB must pass, and helpers to mangle files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "input/spi_api.h"
#include "support/plugin_harness.h"

namespace quoddle::test {

struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const Rgba&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Rgba& p) {
  return out << '(' << int{p.r} << ',' << int{p.g} << ',' << int{p.b} << ',' << int{p.a} << ')';
}

// A decoded DIB, top row first; pixels without alpha have a = 255.
struct DibView {
  int32_t width = 0;
  int32_t height = 0;
  uint16_t bitCount = 0;
  std::vector<Rgba> pixels;
  const Rgba& at(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Checks what a successful GetPicture returned (header fields, size of the pixel block, zeroed padding) with
// gtest assertions, then reads the pixels. Returns an empty view when a check failed.
inline DibView ReadDib(const PluginPicture& picture) {
  DibView view;
  EXPECT_NE(picture.info, nullptr);
  EXPECT_NE(picture.bits, nullptr);
  if (picture.info == nullptr || picture.bits == nullptr) return view;
  const SpiBitmapInfoHeader& h = picture.header();
  EXPECT_EQ(h.biSize, 40u);
  EXPECT_EQ(h.biPlanes, 1);
  EXPECT_EQ(h.biCompression, uint32_t{SPI_BI_RGB});
  EXPECT_GT(h.biWidth, 0);
  EXPECT_GT(h.biHeight, 0);  // bottom-up
  const bool paletted = h.biBitCount == 8;
  EXPECT_TRUE(paletted || h.biBitCount == 24 || h.biBitCount == 32) << h.biBitCount;
  if (paletted) {
    EXPECT_GT(h.biClrUsed, 0u);
    EXPECT_LE(h.biClrUsed, 256u);
  } else {
    EXPECT_EQ(h.biClrUsed, 0u);
  }
  const size_t bytesPerPixel = h.biBitCount / 8u;
  const size_t stride = (static_cast<size_t>(h.biWidth) * h.biBitCount + 31) / 32 * 4;
  EXPECT_EQ(h.biSizeImage, stride * static_cast<size_t>(h.biHeight));
  if (::testing::Test::HasFailure()) return view;

  const auto* palette = static_cast<const uint8_t*>(picture.info) + 40;
  const auto* bits = static_cast<const uint8_t*>(picture.bits);
  view.width = h.biWidth;
  view.height = h.biHeight;
  view.bitCount = h.biBitCount;
  view.pixels.resize(static_cast<size_t>(h.biWidth) * h.biHeight);
  for (int32_t y = 0; y < h.biHeight; ++y) {
    const uint8_t* row = bits + static_cast<size_t>(h.biHeight - 1 - y) * stride;
    for (int32_t x = 0; x < h.biWidth; ++x) {
      const uint8_t* p = row + x * bytesPerPixel;
      Rgba& out = view.pixels[static_cast<size_t>(y) * h.biWidth + x];
      if (paletted) {
        EXPECT_LT(p[0], h.biClrUsed) << "index past the colour table at " << x << ',' << y;
        const uint8_t* entry = palette + 4 * p[0];
        out = {entry[2], entry[1], entry[0], 255};
      } else {
        out = {p[2], p[1], p[0], static_cast<uint8_t>(bytesPerPixel == 4 ? p[3] : 255)};
      }
    }
    for (size_t i = h.biWidth * bytesPerPixel; i < stride; ++i) {
      EXPECT_EQ(row[i], 0) << "padding of row " << y;
    }
  }
  return view;
}

// The file cut to its first `length` bytes.
inline std::vector<uint8_t> Truncated(const std::vector<uint8_t>& file, size_t length) {
  return {file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length)};
}

// A failed GetPicture hands back nothing.
inline void ExpectNothingHandedBack(const PluginPicture& picture) {
  EXPECT_EQ(picture.info, nullptr);
  EXPECT_EQ(picture.bits, nullptr);
}

// Calls GetPicture the way a host does and checks that success and the two blocks go together.
inline int32_t DecodeResult(const LoadedPlugin& plugin, const std::vector<uint8_t>& file) {
  PluginPicture picture;
  plugin.Decode(file, picture);
  if (picture.result == SPI_SUCCESS) {
    EXPECT_NE(picture.info, nullptr);
    EXPECT_NE(picture.bits, nullptr);
  } else {
    ExpectNothingHandedBack(picture);
  }
  return picture.result;
}

// Records every progress call and stops at call number `stopAt` (counted from 1; 0 never stops).
struct ProgressLog {
  std::vector<std::pair<int32_t, int32_t>> calls;
  size_t stopAt = 0;

  static int32_t Callback(int32_t num, int32_t denom, intptr_t user) {
    auto* log = reinterpret_cast<ProgressLog*>(user);
    log->calls.emplace_back(num, denom);
    return log->calls.size() == log->stopAt ? 1 : 0;
  }
  intptr_t user() { return reinterpret_cast<intptr_t>(this); }
};

// The progress contract of a finished decode: 0 first, num = denom last, never backwards, one denominator.
inline void ExpectWholeProgress(const ProgressLog& log) {
  ASSERT_GE(log.calls.size(), 2u);
  const int32_t denom = log.calls.front().second;
  EXPECT_GT(denom, 0);
  EXPECT_EQ(log.calls.front().first, 0);
  EXPECT_EQ(log.calls.back().first, denom);
  for (size_t i = 1; i < log.calls.size(); ++i) {
    EXPECT_EQ(log.calls[i].second, denom);
    EXPECT_GE(log.calls[i].first, log.calls[i - 1].first);
  }
}

inline std::string TestData(const std::string& path) { return std::string(QUODDLE_TESTDATA_DIR) + "/" + path; }

}  // namespace quoddle::test
