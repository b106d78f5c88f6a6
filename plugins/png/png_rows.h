// The rows libpng hands over, in the forms the PNG reader asks for, placed in the DIB's rows.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quoddle::plugin {

// What libpng is asked for. RGBA files without interlacing, the common kind with alpha, come as they are stored (8
// or 16 bits a sample) and are composited by their high bytes, which is what libpng's own stripping to 8 bits and
// swapping to BGRA would hand over at twice the cost; other pictures with alpha come through those transforms.
enum class Output : uint8_t { kPalette, kGray, kBgr, kBgra, kRgba, kRgba16 };

// Bytes a pixel in the rows libpng writes.
size_t RowPixelBytes(Output output);

// The DIB's depth: alpha is composited away, so rows with alpha become 24-bit ones.
uint16_t BitCount(Output output);

// Whether the rows of `output` go through a row of the reader's own before the DIB: those with alpha.
bool Composited(Output output);

// Places a row libpng handed over into the DIB's `row`: every pixel of a row of a picture `width` pixels wide, or,
// for Adam7 pass `pass` (0 … 6; -1 for no interlacing), the pass's pixels, each at its column. Alpha is composited
// over white with OverWhite's arithmetic.
void PlaceRow(const uint8_t* in, Output output, uint8_t* row, size_t width, int pass);

}  // namespace quoddle::plugin
