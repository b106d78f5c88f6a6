// Reading a PNG file held in memory with libpng: the header alone for GetPictureInfo, and the whole picture,
// decoded straight into the rows of a DIB, for GetPicture.
#pragma once

#include <cstddef>
#include <cstdint>

#include "input/spi_api.h"
#include "spi_plugin.h"

namespace quoddle::plugin {

// True when the bytes start with the 8-byte PNG signature.
bool IsPng(const uint8_t* head, size_t size);

// Reads the chunks before the image data: size, depth of the DIB GetPicture would give (8 or 24) and the
// pHYs density in dots per inch (0 when the file gives none in metres). Returns an SPI code.
int32_t ReadPngInfo(const uint8_t* data, size_t size, SpiPictureInfo& info);

// Decodes the whole picture into `dib`: palette files without transparency as 8 bits with their colour table,
// opaque gray as 8 bits with a gray table, opaque colour as 24-bit BGR, and everything with an alpha channel or
// tRNS as 24-bit BGR composited over white. 16-bit samples keep their high byte. Returns an SPI code; on failure
// the caller drops `dib`.
int32_t ReadPngPicture(const uint8_t* data, size_t size, DibBlocks& dib, SpiProgressFn progress, intptr_t user);

}  // namespace quoddle::plugin
