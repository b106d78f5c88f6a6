// Conversion of the engine's 24-bit picture into a QImage for display and dragging.
#pragma once

#include <QImage>

#include "picture/picture.h"

namespace quoddle {

// A copy of `picture` as a QImage (blue, green, red rows); a null image for an empty picture. Raises Error when
// there is no memory for the copy.
QImage ToQImage(const Picture& picture);

}  // namespace quoddle
