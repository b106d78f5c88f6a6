// ResizeBitmap and its copy-free form: which pass runs, in which order, through which kernel.
#include "support/literal/resize.h"

#include <algorithm>

#include "support/literal/enlarge_passes.h"
#include "support/literal/reduce.h"

namespace quoddle {

namespace {

// Sizes `to` and fills it from `from` along the rows. A new width below 1 reaches the reduction kernel as 0,
// which refuses it at the point the resize contract names.
void WidthPass(const Picture& from, Picture& to, int32_t newWidth, const ResizeProgress& progress) {
  to.Reallocate(std::max(newWidth, 0), from.height());
  if (from.width() < newWidth) {
    EnlargeWidth(from, to, progress);
  } else {
    ReduceWidth(from, to, progress);
  }
}

void HeightPass(const Picture& from, Picture& to, int32_t newHeight, const ResizeProgress& progress) {
  to.Reallocate(from.width(), std::max(newHeight, 0));
  if (from.height() < newHeight) {
    EnlargeHeight(from, to, progress);
  } else {
    ReduceHeight(from, to, progress);
  }
}

}  // namespace

void ResizeBitmap(Picture& picture, int32_t newWidth, int32_t newHeight, const ResizeProgress& progress) {
  if (picture.empty()) return;
  Picture temporary;
  if (picture.width() != newWidth) {
    WidthPass(picture, temporary, newWidth, progress);
    picture.swap(temporary);
  }
  if (picture.height() != newHeight) {
    HeightPass(picture, temporary, newHeight, progress);
    picture.swap(temporary);
  }
}

void ResizeInto(const Picture& source, Picture& destination, int32_t newWidth, int32_t newHeight, Picture& scratch,
                const ResizeProgress& progress) {
  const bool widthChanges = !source.empty() && source.width() != newWidth;
  const bool heightChanges = !source.empty() && source.height() != newHeight;
  if (!widthChanges && !heightChanges) {
    destination.Assign(source);
    return;
  }
  if (!heightChanges) {
    WidthPass(source, destination, newWidth, progress);
    return;
  }
  const Picture* rows = &source;
  if (widthChanges) {
    WidthPass(source, scratch, newWidth, progress);
    rows = &scratch;
  }
  HeightPass(*rows, destination, newHeight, progress);
}

}  // namespace quoddle
