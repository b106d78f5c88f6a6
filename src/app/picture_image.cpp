// Copies picture rows into a QImage of the same byte order.
#include "app/picture_image.h"

#include <cstring>

namespace quoddle {

QImage ToQImage(const Picture& picture) {
  if (picture.empty()) return {};
  QImage image(picture.width(), picture.height(), QImage::Format_BGR888);
  const size_t bytes = static_cast<size_t>(picture.width()) * 3;
  for (int32_t y = 0; y < picture.height(); ++y) std::memcpy(image.scanLine(y), picture.row(y), bytes);
  return image;
}

}  // namespace quoddle
