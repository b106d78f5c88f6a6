// Turning the two blocks a plug-in's GetPicture hands back into a picture.
//
// The blocks come from malloc, as the interface requires, so the host asks the allocator how many bytes each
// really holds and reads the header through the same check as a bitmap file's (ReadDibLayout, with the plug-in's
// rules): nothing is read past either block, and a fault has the message it has in a file.
#pragma once

#include <cstddef>
#include <memory>

#include "input/spi_api.h"
#include "picture/picture.h"

namespace quoddle {

// Makes a picture of the blocks `info` and `bits` that a plug-in returned with success, releasing both through
// `release` however it ends. 24-bit BI_RGB rows are adopted without a copy and released when the picture lets them
// go; `keepAlive` is held until then. Raises FormatError when a block is missing, the header is refused, or a
// block is shorter than the header says. Both blocks must come from malloc.
Picture PictureFromPluginBlocks(void* info, void* bits, SpiFreeFn release, std::shared_ptr<const void> keepAlive);

// As above, with the bytes each block holds given instead of asked of the allocator.
Picture PictureFromPluginBlocks(void* info, size_t infoBytes, void* bits, size_t bitsBytes, SpiFreeFn release,
                                std::shared_ptr<const void> keepAlive);

}  // namespace quoddle
