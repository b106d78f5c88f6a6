// What one shipped plug-in supplies; spi_exports.cpp turns it into the interface's four exports, with the argument
// checks, the clearing of outputs on failure and the exception guard written once for every plug-in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "spi_plugin.h"

namespace quoddle::plugin {

struct PluginDefinition {
  const char* name;
  std::span<const Format> formats;
  // True when the head bytes (SPI_HEAD_SIZE of them, zero past the end of the file) carry the format's signature.
  bool (*isFormat)(const uint8_t* head, size_t size);
  // Fills `info` from the file's header; on failure the export clears it again.
  int32_t (*readInfo)(const uint8_t* file, size_t size, SpiPictureInfo& info);
  // Decodes the whole file into the two blocks; on failure both must be left null.
  int32_t (*readPicture)(const uint8_t* file, size_t size, void** bitmapInfo, void** bitmapBits,
                         SpiProgressFn progress, intptr_t user);
};

// A readPicture for readers that fill DibBlocks: the blocks go to the caller only when the reader succeeds.
template <int32_t (*Read)(const uint8_t*, size_t, DibBlocks&, SpiProgressFn, intptr_t)>
int32_t ReadIntoBlocks(const uint8_t* file, size_t size, void** bitmapInfo, void** bitmapBits, SpiProgressFn progress,
                       intptr_t user) {
  DibBlocks dib;
  const int32_t result = Read(file, size, dib, progress, user);
  if (result == SPI_SUCCESS) dib.HandOver(bitmapInfo, bitmapBits);
  return result;
}

// Defined by each plug-in.
extern const PluginDefinition kPluginDefinition;

}  // namespace quoddle::plugin
