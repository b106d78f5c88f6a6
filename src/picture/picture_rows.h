// Taking a picture a row at a time, top row first, as a reader delivers it, without ever holding it whole.
#pragma once

#include <cstdint>

#include "picture/picture.h"

namespace quoddle {

// What a picture's rows are handed to: the ring set's builder, the text picture's sampler. Calls come in the order
// Start, Row for each row from the top, Finish; a reader that fails part-way is followed by Start again, for the
// next reader's picture, and every row before it is forgotten.
class PictureRows {
 public:
  virtual ~PictureRows() = default;

  // A picture of width × height begins (0 × 0 for an empty file). Raising here refuses the picture for what it
  // is (a limit, say): the reading then finishes as the whole-picture reading would, and raises the same error
  // once a reader delivers.
  virtual void Start(int32_t width, int32_t height) = 0;
  // The next row from the top: width pixels of blue, green, red, valid only during the call.
  virtual void Row(const uint8_t* pixels) = 0;
  // Every row has come.
  virtual void Finish() = 0;

 protected:
  PictureRows() = default;
  PictureRows(const PictureRows&) = default;
  PictureRows& operator=(const PictureRows&) = default;
};

// Hands a whole picture to `rows`: Start, every row, Finish.
void SendPicture(const Picture& picture, PictureRows& rows);

}  // namespace quoddle
