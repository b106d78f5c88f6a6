// Turning the two blocks a plug-in's GetPicture hands back into a picture, after checking every header field.
//
// A plug-in cannot say how large its blocks are except through the header, so the checks take the header at its
// word only where the word is checkable: biSizeImage must cover stride × height before it is trusted as "this many
// pixel bytes", and the header block is taken to hold exactly the header, its masks and a bounded colour table.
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
  size_t pixelBytes = 0;   // biSizeImage, checked against the geometry
  bool adoptable = false;  // 24-bit BI_RGB rows: the pixel block is already a picture's rows
  bool topDown = false;
  int32_t width = 0;
  int32_t height = 0;  // absolute value
};

// Checks the header a plug-in returned, in 64-bit arithmetic; raises FormatError with the first fault found.
PluginDibExtent CheckPluginDib(const SpiBitmapInfoHeader& header);

// Makes a picture of the blocks `info` and `bits` that a plug-in returned with success, releasing both through
// `release` however it ends. 24-bit BI_RGB rows are adopted without a copy and released when the picture lets them
// go; `keepAlive` is held until then. Raises FormatError when a block is missing or the header is refused.
Picture PictureFromPluginBlocks(void* info, void* bits, SpiFreeFn release, std::shared_ptr<const void> keepAlive);

}  // namespace quoddle
