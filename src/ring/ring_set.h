// The ring set: the whole picture resampled to the 33 odd squares 1 × 1 … 65 × 65, four bytes a pixel
// (red, green, blue, gray), renditions one after another with no header, padding or trailer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "picture/picture.h"

namespace quoddle {

inline constexpr int32_t kRenditionCount = 33;
inline constexpr int32_t kLargestEdge = 2 * (kRenditionCount - 1) + 1;  // 65
inline constexpr size_t kRingRecordSize = 4;

constexpr int32_t RenditionEdge(int32_t rendition) { return 2 * rendition + 1; }

// Where rendition i starts: 4 · (1² + 3² + … + (2i − 1)²) = 4 · i · (2i − 1) · (2i + 1) / 3.
constexpr size_t RenditionOffset(int32_t rendition) {
  const auto i = static_cast<size_t>(rendition);
  return rendition == 0 ? 0 : kRingRecordSize * i * (2 * i - 1) * (2 * i + 1) / 3;
}

inline constexpr size_t kRingDataSize = RenditionOffset(kRenditionCount);
static_assert(kRingDataSize == 191620);
static_assert(RenditionOffset(1) == 4 && RenditionOffset(2) == 40 &&
              RenditionOffset(32) == kRingDataSize - kRingRecordSize * 65 * 65);

using RingData = std::array<uint8_t, kRingDataSize>;

// The tallest picture a ring set is made from: 2^18 = 262,144 rows. Every source row is reduced or enlarged to all
// 33 widths, 1,089 pixels in all, whatever the picture's own width, so once a picture is narrow its work grows with
// the height alone; the limit keeps such a strip's ring set under a second (bench/README.md gives what
// bench/shapes.sh measured). The pixel cap already keeps any picture 512 or more pixels wide below the limit, so
// it reaches only strips narrower than that; scanned rolls, long screenshots and web comics are wider, and
// panoramas are short.
inline constexpr int32_t kMaxRingSourceHeight = int32_t{1} << 18;

// Builds the ring set of `source` into `ring` and hands back the last rendition (65 × 65). Each rendition is
// byte for byte ResizeBitmap's two passes on a copy of the source, but the source is read once for all 33: every
// row is reduced or enlarged to all the widths at once and streamed into per-rendition height passes, so the
// extra memory is a few rows' worth, not a picture's. An empty source, or one taller than kMaxRingSourceHeight,
// raises Error before any work is done or any byte is written. The ring is written only once every rendition is
// complete, so a failure (an exhausted allocation) leaves it as it was. RingSetBuilder (ring_builder.h) does the
// same for rows that come one at a time.
Picture BuildRingSet(const Picture& source, RingData& ring);

// Raises Error when there is no picture to build a ring set from, or when it is taller than kMaxRingSourceHeight
// (the message names the limit).
void RequireRingSource(const Picture& source);
void RequireRingSource(int32_t width, int32_t height);

// Appends the rendition's pixels as red, green, blue, gray records, rows from the top; returns the end.
uint8_t* AppendRingRecords(const Picture& rendition, uint8_t* out);

}  // namespace quoddle
