// Pictures at the pixel cap, written by the format libraries themselves, for the peak-memory tests and the
// plug-in memory benchmark (bench/plugin_memory.cpp). Each is a short-period pattern, so the files stay a few MiB
// however large the picture, and every format but JPEG and WebP gives back exactly the pattern's colours.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quoddle::test {

// 16384 × 8192 = 2^27 pixels. WebP sides stop at 16383, so its pictures are one column narrower.
inline constexpr int32_t kCapWidth = 16384;
inline constexpr int32_t kCapHeight = 8192;
inline constexpr int32_t kWebPCapWidth = 16383;

enum class CapFormat {
  kPng16Rgba,       // 16-bit RGBA PNG
  kPng8Rgba,        // 8-bit RGBA PNG, interlaced
  kTiffRgbaStrips,  // 8-bit RGBA TIFF, unassociated alpha, deflate, 16 rows a strip
  kTiffRgbOneStrip, // 8-bit RGB TIFF, deflate, the whole picture in one strip
  kTiffRgbaTiles,   // 8-bit RGBA TIFF, 256 × 256 tiles, deflate
  kWebPLossyAlpha,  // lossy WebP with an alpha channel
  kJpeg,            // baseline JPEG, 4:2:0
  kJpegProgressive, // progressive JPEG, 4:2:0
  kGif,             // GIF with a 256-colour table
};

struct CapPicture {
  const char* name;    // also the file's name
  const char* plugin;  // "png.spi"
  CapFormat format;
  int32_t width;
  int32_t height;
  bool exact;  // the decoded colours are the pattern's (lossless formats)
};

// Every kind, at the cap.
const std::vector<CapPicture>& CapPictures();

// The pattern's red, green, blue and alpha at (x, y), and the colours shown over white, as the readers give them.
struct PatternPixel {
  uint8_t r, g, b, a;
};
PatternPixel PatternAt(CapFormat format, int32_t x, int32_t y);

// Writes the picture to `path` with its format's library. Returns "" or the reason it could not.
std::string WriteCapPicture(const CapPicture& picture, const std::string& path);

}  // namespace quoddle::test
