// Area-average reduction along one axis: each destination pixel averages the source pixels under its interval,
// weighted in 1/65536 of a pixel, divided by one divisor D per pass and rounded half up.
#pragma once

#include <cstdint>
#include <vector>

#include "picture/picture.h"
#include "resample/fixed_point.h"
#include "support/literal/resize_progress.h"

namespace quoddle {

// Boundaries 0 … nPrime of a reduction from n to nPrime pixels (1 ≤ nPrime < n).
std::vector<Boundary> BoundaryTable(int32_t n, int32_t nPrime);

// Source W × H into destination W′ × H, W′ < W, every destination pixel written. A destination of width 0 is
// refused with ArithmeticError after the first progress report and before any pixel is written.
void ReduceWidth(const Picture& source, Picture& destination, const ResizeProgress& progress);

// Source W × H into destination W × H′, H′ < H; a destination of height 0 is refused the same way.
void ReduceHeight(const Picture& source, Picture& destination, const ResizeProgress& progress);

}  // namespace quoddle
