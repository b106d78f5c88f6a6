// The largest picture an HEVC stream's sequence parameter sets declare, read before libheif hands the stream to the
// decoder, so that an SPS claiming a picture far larger than the item's ispe is refused before the decoder
// allocates it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "av1_sequence.h"  // FrameSides

namespace quoddle::plugin {

// The largest pic_width_in_luma_samples and the largest pic_height_in_luma_samples among the SPS NAL units that
// libheif gives the decoder for an hvc1 item: those of hvcC's arrays (`config`, the box's `configSize` bytes after
// its header), then those of the item's data (`data`, `dataSize` bytes), NAL units each led by a big-endian length.
// libheif 1.15 reads that length as 4 bytes whatever hvcC's lengthSizeMinusOne says, so the data is walked so, and
// by lengthSizeMinusOne + 1 bytes as well when that differs. Without hvcC there is none (libheif refuses such an
// item itself). Every SPS counts, not only the first, since a later one replaces it in the decoder. The SPS is read
// from its first bytes with emulation prevention removed, by a bit reader that cannot leave them; an SPS that
// cannot be read counts for nothing, and a NAL unit whose length runs past its range ends that walk: the decoder
// refuses such a stream itself. {0, 0} without any.
FrameSides LargestDeclaredPicture(const uint8_t* config, size_t configSize, const uint8_t* data, size_t dataSize);

// Whether an hvc1 item's data (NAL units each led by a 4-byte big-endian length, as libheif reads them) holds a NAL
// unit of length 0, or three zero bytes in a row inside a NAL unit, which emulation prevention never lets a stream
// hold: the zeros of a file cut short and padded, or of a head followed by nothing, that libde265 would otherwise
// decode into a whole picture. The walk stops at a length that runs past the data (the decoder refuses that).
bool HevcDataHasZeroRuns(const uint8_t* data, size_t size);

}  // namespace quoddle::plugin
