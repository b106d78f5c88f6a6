// The ring set made from source rows as they come, top to bottom, each row seen once: what BuildRingSet does over a
// whole picture, for a caller that decodes the picture a strip at a time and never holds it whole.
#pragma once

#include <cstdint>
#include <vector>

#include <optional>

#include "picture/picture.h"
#include "picture/picture_rows.h"
#include "resample/row_sums.h"
#include "ring/rendition_builder.h"
#include "ring/ring_set.h"

namespace quoddle {

class RingSetBuilder {
 public:
  // A builder for a width × height source. Raises Error as RequireRingSource does (no picture, or one taller than
  // kMaxRingSourceHeight) before anything is allocated.
  RingSetBuilder(int32_t width, int32_t height);

  int32_t width() const noexcept { return width_; }
  int32_t height() const noexcept { return height_; }
  int32_t rowsAdded() const noexcept { return nextRow_; }

  // Takes the next source row from the top: width × 3 bytes of blue, green, red. A row past the last is a
  // caller's mistake (std::logic_error).
  void AddRow(const uint8_t* row);

  // Once every row has been added: completes every rendition (which may allocate), only then writes the ring, and
  // hands back the last rendition (65 × 65). A failure leaves the ring as it was. Called before the last row, it
  // raises std::logic_error.
  Picture Finish(RingData& ring);

 private:
  int32_t width_;
  int32_t height_;
  int32_t nextRow_ = 0;
  RowSums sums_;
  std::vector<RenditionBuilder> builders_;
  std::vector<PixelLanes> pixels_;  // the row as lanes, for a source no wider than the largest edge
};

// The ring set of a picture that comes a row at a time (ReadPictureRows, say): each Start begins a fresh builder,
// so a picture abandoned part-way leaves nothing behind, and Finish writes the ring.
class RingSetRows final : public PictureRows {
 public:
  explicit RingSetRows(RingData& ring) : ring_(ring) {}

  // Raises Error as RingSetBuilder does, before any row.
  void Start(int32_t width, int32_t height) override;
  void Row(const uint8_t* pixels) override { builder_->AddRow(pixels); }
  // Completes the ring set into the ring given at construction.
  void Finish() override;

  // The last rendition (65 × 65), once finished.
  Picture& last() { return last_; }

 private:
  RingData& ring_;
  std::optional<RingSetBuilder> builder_;
  Picture last_;
};

}  // namespace quoddle
