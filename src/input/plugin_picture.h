// Turning the two blocks a plug-in's GetPicture hands back into a picture, after checking every header field.
//
// The header says how large the blocks should be: the header, its masks and a bounded colour table, and
// stride × height pixel bytes (biSizeImage for run-length data, and never less than the geometry needs). The
// blocks come from malloc, as the interface requires, so the host also asks the allocator how many bytes each
// really holds and refuses a block shorter than its header claims: nothing is read past either block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "input/spi_api.h"
#include "picture/dib.h"
#include "picture/picture.h"

namespace quoddle {

// Header sizes accepted from a plug-in: the 40-byte info header up to the 124-byte version 5 header.
inline constexpr uint32_t kMinPluginHeaderSize = 40;
inline constexpr uint32_t kMaxPluginHeaderSize = 124;

// What the checks found out about the two blocks.
struct PluginDibExtent {
  size_t headerBytes = 0;  // the header, the masks after a 40-byte header, and the colour table
  size_t pixelBytes = 0;   // the rows, stride × height; for run-length data biSizeImage
  bool adoptable = false;  // 24-bit BI_RGB rows: the pixel block is already a picture's rows
  bool topDown = false;
  int32_t width = 0;
  int32_t height = 0;  // absolute value
};

// Checks the header a plug-in returned, in 64-bit arithmetic; raises FormatError with the first fault found.
PluginDibExtent CheckPluginDib(const SpiBitmapInfoHeader& header);

// Makes a picture of the blocks `info` and `bits` that a plug-in returned with success, releasing both through
// `release` however it ends. 24-bit BI_RGB rows are adopted without a copy and released when the picture lets them
// go; `keepAlive` is held until then. Raises FormatError when a block is missing, the header is refused, or a
// block is shorter than the header says. Both blocks must come from malloc.
Picture PictureFromPluginBlocks(void* info, void* bits, SpiFreeFn release, std::shared_ptr<const void> keepAlive);

}  // namespace quoddle
