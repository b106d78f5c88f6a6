// The largest picture Quoddle accepts, shared by the bitmap reader, every shipped plug-in and the host's checks
// of plug-in output. Every reader compares width × height (in 64 bits) with it before it allocates anything.
#pragma once

#include <cstdint>

namespace quoddle {

#ifndef QUODDLE_FUZZ_PIXEL_CAP
// 2^27 = 134,217,728 pixels (a 16384 × 8192 panorama): 384 MiB as a 24-bit picture, so a picture at the cap
// still decodes with one spare copy inside a 1 GiB address space.
inline constexpr int64_t kMaxPicturePixels = int64_t{1} << 27;
#else
// The fuzz build lowers the cap (scripts/fuzz.sh), so that a few bytes claiming a picture at the cap (which
// run-length or compressed data make legal) cost each run a few MiB instead of hundreds: every check is the
// same, at a smaller bound.
inline constexpr int64_t kMaxPicturePixels = QUODDLE_FUZZ_PIXEL_CAP;
#endif

constexpr bool WithinPixelCap(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= kMaxPicturePixels && height <= kMaxPicturePixels / width;
}

#ifndef QUODDLE_FUZZ_PIXEL_CAP
static_assert(WithinPixelCap(16384, 8192) && !WithinPixelCap(16384, 8193) && !WithinPixelCap(100000, 100000));
#endif

}  // namespace quoddle
