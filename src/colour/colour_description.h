// What a picture file says of the colours its samples stand for, as a reader found it: an embedded ICC profile, the
// coding-independent code points of a video-coded picture (HEIF, AVIF), or a PNG's gamma and chromaticities.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace quoddle {

struct ColourDescription {
  enum class Kind : uint8_t {
    kNone,        // the file says nothing: its samples are taken as sRGB
    kSrgb,        // the file says sRGB (PNG's sRGB chunk)
    kIcc,         // `profile` holds the embedded ICC profile's bytes
    kCodePoints,  // `primaries`, `transfer`, `matrix` and `fullRange`, as a video coding numbers them
    kGamma,       // `gamma`, with `chromaticities` when the file gives them (PNG's gAMA and cHRM)
  };

  Kind kind = Kind::kNone;
  std::vector<uint8_t> profile;
  uint16_t primaries = 2;  // 2: unspecified
  uint16_t transfer = 2;
  uint16_t matrix = 2;
  bool fullRange = true;
  uint32_t gamma = 0;  // the file's gamma × 100,000 (45,455 for the usual 1 / 2.2)
  // White x, y, red x, y, green x, y, blue x, y, each × 100,000; all 0 when the file gives none.
  std::array<uint32_t, 8> chromaticities{};
};

}  // namespace quoddle
