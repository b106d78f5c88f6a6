// The cubic enlargement of whole pictures, along either axis: the literal passes the two-pass resize runs.
#pragma once

#include <cstdint>

#include "picture/picture.h"
#include "resample/enlarge.h"
#include "support/literal/resize_progress.h"

namespace quoddle {

// EnlargeWidth's work for one pair of widths, planned once and then applied to any number of rows.
class WidthEnlargement {
 public:
  WidthEnlargement(int32_t n, int32_t nPrime) : plan_(n, nPrime) {}
  void EnlargeRow(const uint8_t* source, uint8_t* destination) const;

 private:
  void EnlargeRun(const uint8_t* source, uint8_t* destination, const EnlargementPlan::Run& run) const;

  EnlargementPlan plan_;
};

// Source W × H into destination W′ × H with W′ > W; every destination pixel written.
void EnlargeWidth(const Picture& source, Picture& destination, const ResizeProgress& progress);

// Source W × H into destination W × H′ with H′ > H.
void EnlargeHeight(const Picture& source, Picture& destination, const ResizeProgress& progress);


}  // namespace quoddle
