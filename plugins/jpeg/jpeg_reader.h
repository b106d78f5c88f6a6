// Reading a JPEG file held in memory with libjpeg-turbo: the header alone for GetPictureInfo, and the whole
// picture, decoded straight into the rows of a DIB, for GetPicture.
#pragma once

#include <cstddef>
#include <cstdint>

#include "input/spi_api.h"
#include "spi_plugin.h"

namespace quoddle::plugin {

// True when the bytes start with a start-of-image marker followed by another marker (FF D8 FF).
bool IsJpeg(const uint8_t* head, size_t size);

// Reads the header up to the first scan: size, depth of the DIB GetPicture would give (8 for gray, 24 otherwise)
// and the JFIF density in dots per inch (0 when the file gives none). Returns an SPI code.
int32_t ReadJpegInfo(const uint8_t* data, size_t size, SpiPictureInfo& info);

// Decodes the whole picture into `dib`: gray as 8 bits with a gray colour table, every colour file as 24-bit BGR.
// Returns an SPI code; on failure the caller drops `dib`.
int32_t ReadJpegPicture(const uint8_t* data, size_t size, DibBlocks& dib, SpiProgressFn progress, intptr_t user);

}  // namespace quoddle::plugin
