// What one shipped plug-in supplies; spi_exports.cpp turns it into the interface's exports, with the argument
// checks, the clearing of outputs on failure and the exception guard written once for every plug-in, and
// spi_front.cpp into the exports of its front, which loads the rest on first use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "picture_reader.h"
#include "row_stream.h"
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
  // `toSrgb`: the host asked for SPI_COLOURS_TO_SRGB (PictureHeader::coloursToSrgb).
  int32_t (*readPicture)(const uint8_t* file, size_t size, bool toSrgb, void** bitmapInfo, void** bitmapBits,
                         SpiProgressFn progress, intptr_t user);
  // Sets `orientation` to the one the file's header stores (SPI_ORIENTATION_*).
  int32_t (*readOrientation)(const uint8_t* file, size_t size, int32_t& orientation);
  // Decodes the whole file, handing its rows over in strips as they become final.
  int32_t (*streamPicture)(const uint8_t* file, size_t size, bool toSrgb, RowCallbacks host, SpiProgressFn progress,
                           intptr_t user);
  // Fills `header` from the file's header; on failure the export clears it again.
  int32_t (*readHeader)(const uint8_t* file, size_t size, SpiPictureHeader& header);
  // Fills `colour` with what the file says of its colours.
  int32_t (*readColour)(const uint8_t* file, size_t size, PictureColour& colour);
};

// The definition of a plug-in that reads its formats with `Reader` (picture_reader.h).
template <PictureReader Reader>
constexpr PluginDefinition PluginOf(const char* name, std::span<const Format> formats) noexcept {
#ifdef QUODDLE_PLUGIN_FRONT
  // A plug-in's front (spi_front.cpp) only names and recognises its formats: it leaves the reading to the decoder,
  // so that none of the reader's calls into its libraries is linked into it.
  return {name, formats, Reader::Sniff, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
#else
  return {name,
          formats,
          Reader::Sniff,
          ReadPictureInfo<Reader>,
          ReadPicture<Reader>,
          ReadPictureOrientation<Reader>,
          StreamPicture<Reader>,
          ReadPictureHeader<Reader>,
          ReadPictureColour<Reader>};
#endif
}

// Defined by each plug-in, as PluginOf<ItsReader>(name, formats).
extern const PluginDefinition kPluginDefinition;

}  // namespace quoddle::plugin
