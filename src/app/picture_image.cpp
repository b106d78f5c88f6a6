// Copies picture rows into a QImage of the same byte order.
#include "app/picture_image.h"

#include <cstring>
#include <string>

#include "base/error.h"

namespace quoddle {

QImage ToQImage(const Picture& picture) {
  if (picture.empty()) return {};
  QImage image(picture.width(), picture.height(), QImage::Format_BGR888);
  // Qt answers a failed allocation with a null image, whose rows are null pointers.
  if (image.isNull()) {
    throw Error("not enough memory to show the picture of " + std::to_string(picture.width()) + " x " +
                std::to_string(picture.height()) + " pixels");
  }
  const size_t bytes = static_cast<size_t>(picture.width()) * 3;
  for (int32_t y = 0; y < picture.height(); ++y) std::memcpy(image.scanLine(y), picture.row(y), bytes);
  return image;
}

}  // namespace quoddle
