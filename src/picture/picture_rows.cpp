// A whole picture handed over a row at a time.
#include "picture/picture_rows.h"

namespace quoddle {

void SendPicture(const Picture& picture, PictureRows& rows) {
  rows.Start(picture.width(), picture.height());
  for (int32_t y = 0; y < picture.height(); ++y) rows.Row(picture.row(y));
  rows.Finish();
}

}  // namespace quoddle
