// Two-pass resize: the width first, then the height, each pass an area-average reduction, a cubic enlargement,
// or nothing when the side already has the wanted length. Each pass rounds to bytes on its own.
#pragma once

#include <cstdint>

#include "picture/picture.h"
#include "support/literal/resize_progress.h"

namespace quoddle {

// Resizes `picture` in place. An empty picture is left alone and nothing is reported. A new side below 1 is
// refused with ArithmeticError by the reduction pass that meets it, after that pass's first progress report;
// the picture then keeps any pass completed before.
void ResizeBitmap(Picture& picture, int32_t newWidth, int32_t newHeight, const ResizeProgress& progress = {});

// Gives `destination` the bytes ResizeBitmap would give a copy of `source`, without making that copy.
// `scratch` carries the width pass over to the height pass; callers resizing many times keep it to reuse its block.
void ResizeInto(const Picture& source, Picture& destination, int32_t newWidth, int32_t newHeight, Picture& scratch,
                const ResizeProgress& progress = {});

}  // namespace quoddle
