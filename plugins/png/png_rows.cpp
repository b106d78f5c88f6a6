// Rows from libpng placed in the DIB's rows (png_rows.h).
#include "png_rows.h"

#include <png.h>

#include <cstring>

#include "alpha_rows.h"
#include "picture/alpha.h"

namespace quoddle::plugin {

// The four-byte forms break out to the final return; PlaceRow uses the result only for forms
// without alpha, where a pixel has the same size in and out.
size_t RowPixelBytes(Output output) {
  switch (output) {
    case Output::kPalette:
    case Output::kGray:
      return 1;
    case Output::kBgr:
      return 3;
    case Output::kBgra:
    case Output::kRgba:
      break;
    case Output::kRgba16:
      return 8;
  }
  return 4;
}

uint16_t BitCount(Output output) { return output == Output::kPalette || output == Output::kGray ? 8 : 24; }

bool Composited(Output output) {
  return output == Output::kBgra || output == Output::kRgba || output == Output::kRgba16;
}

void PlaceRow(const uint8_t* in, Output output, uint8_t* row, size_t width, int pass) {
  // A pass fills every `step`-th column from `start` (the last one every column of its rows).
  const size_t start = pass < 0 ? 0 : PNG_PASS_START_COL(pass);
  const size_t step = pass < 0 ? 1 : size_t{1} << PNG_PASS_COL_SHIFT(pass);
  // In pass 3 of a row 10 wide, start is 2, step 4 and columns 2, so pixels land at 2 and 6. A
  // narrow picture can give 0 columns, and nothing is written.
  const size_t columns = pass < 0 ? width : PNG_PASS_COLS(width, pass);
  if (output == Output::kRgba) return RgbaRowOverWhite(in, row, width);  // never interlaced (the reader's choice)
  if (output == Output::kRgba16) return Rgba16RowOverWhite(in, row, width);
  if (output == Output::kBgra) {
    // Step 1 means no interlacing or pass 6, and both start at column 0, so the row fills from its
    // first byte.
    if (step == 1) return BgraRowOverWhite(in, row, columns);
    for (size_t i = 0; i < columns; ++i, in += 4) {
      // Input advances 4 bytes a pixel but the DIB holds 3; columns of other passes stay
      // untouched.
      uint8_t* out = row + 3 * (start + i * step);
      out[0] = OverWhite(in[0], in[3]), out[1] = OverWhite(in[1], in[3]), out[2] = OverWhite(in[2], in[3]);
    }
    return;
  }
  const size_t pixelBytes = RowPixelBytes(output);
  if (step == 1) return (void)std::memcpy(row, in, columns * pixelBytes);
  for (size_t i = 0; i < columns; ++i, in += pixelBytes)
    std::memcpy(row + pixelBytes * (start + i * step), in, pixelBytes);
}

}  // namespace quoddle::plugin
