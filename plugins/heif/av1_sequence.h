// The largest frame an AV1 stream's sequence headers declare, read before libheif hands the stream to the decoder,
// so that a header claiming a frame far larger than the item's ispe is refused before the decoder allocates it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quoddle::plugin {

// A frame's sides in luma samples.
struct FrameSides {
  uint32_t width = 0;
  uint32_t height = 0;
};

// The largest max_frame_width and the largest max_frame_height among the sequence header OBUs of the stream that
// is `head` (`headSize` bytes) followed by `body` (`bodySize` bytes), as libheif gives it to the decoder: av1C's
// configOBUs, then the item's data. Either may be empty, and an OBU may run from one into the other. The walk goes
// OBU by OBU (a header byte, its extension byte when flagged, a leb128 size when flagged, else to the stream's
// end) and reads every sequence header, not only the first, since a later one replaces it in the decoder; every
// read stays inside the OBU that holds it. A sequence header that cannot be read counts for nothing, and an OBU
// whose size cannot be read ends the walk: the decoder refuses such a stream itself. {0, 0} without any.
FrameSides LargestDeclaredFrame(const uint8_t* head, size_t headSize, const uint8_t* body, size_t bodySize);

}  // namespace quoddle::plugin
