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

// Builds the ring set of `source` into `ring`, resampling each rendition from the source through ResizeBitmap's
// passes, and hands back the last rendition (65 × 65). An empty source raises Error before any byte is written;
// a failure part-way leaves the renditions written so far followed by the ring's earlier bytes.
Picture BuildRingSet(const Picture& source, RingData& ring);

}  // namespace quoddle
