// Reading the current page of an open TIFF into a 24-bit DIB, composited over white, within the bound every
// plug-in keeps (spi_plugin.h).
#pragma once

#include <tiffio.h>

#include <cstdint>

#include "spi_plugin.h"

namespace quoddle::plugin {

// Fills the rows of `dib` (allocated at 24 bits for width × height) from the page. Returns SPI_SUCCESS,
// SPI_BROKEN_DATA when libtiff cannot read the page, SPI_NO_MEMORY when its layout needs more than libtiff may
// hold, or SPI_ABORTED when the progress callback stops it (after each band or scanline, num counting rows).
int32_t ReadPage(TIFF* tiff, DibBlocks& dib, uint32_t width, uint32_t height, SpiProgressFn progress,
                 intptr_t user);

}  // namespace quoddle::plugin
