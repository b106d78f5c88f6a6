// The exports of every shipped plug-in's decoder that read pictures, over its PluginDefinition: GetPictureInfo and
// GetPicture, and the extensions GetPictureOrientation, GetPictureRows, GetPictureHeader and GetPictureColour
// (spi_naming.cpp has the other two).
#include "spi_exports.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

using namespace quoddle::plugin;

const uint8_t* Bytes(const char* buf) { return reinterpret_cast<const uint8_t*>(buf); }

// `found` as the interface hands it over, its profile copied into a block from malloc.
int32_t HandOver(const PictureColour& found, SpiPictureColour& colour) {
  SpiPictureColour out{};
  out.kind = found.kind;
  if (found.kind == SPI_COLOUR_ICC) {
    if (found.profile.empty() || found.profile.size() > UINT32_MAX) return SPI_SUCCESS;  // none to speak of
    out.profile = std::malloc(found.profile.size());
    if (out.profile == nullptr) return SPI_NO_MEMORY;
    std::memcpy(out.profile, found.profile.data(), found.profile.size());
    out.profileSize = static_cast<uint32_t>(found.profile.size());
  }
  out.primaries = found.primaries;
  out.transfer = found.transfer;
  out.matrix = found.matrix;
  out.fullRange = found.fullRange;
  out.gamma = found.gamma;
  std::copy(found.chromaticities.begin(), found.chromaticities.end(), out.chromaticities);
  colour = out;
  return SPI_SUCCESS;
}

}  // namespace

extern "C" {

SPI_EXPORT int32_t GetPictureInfo(const char* buf, int64_t len, uint32_t flag, SpiPictureInfo* info) {
  if (const int32_t start = StartGetPictureInfo(buf, len, flag, info); start != SPI_SUCCESS) return start;
  const int32_t result =
      Guarded([&] { return kPluginDefinition.readInfo(Bytes(buf), static_cast<size_t>(len), *info); });
  if (result != SPI_SUCCESS) *info = SpiPictureInfo{};
  return result;
}

SPI_EXPORT int32_t GetPicture(const char* buf, int64_t len, uint32_t flag, void** bitmapInfo, void** bitmapBits,
                              SpiProgressFn progress, intptr_t user) {
  if (const int32_t start = StartGetPicture(buf, len, flag, bitmapInfo, bitmapBits); start != SPI_SUCCESS) {
    return start;
  }
  return Guarded([&] {
    return kPluginDefinition.readPicture(Bytes(buf), static_cast<size_t>(len), bitmapInfo, bitmapBits, progress,
                                         user);
  });
}

SPI_EXPORT int32_t GetPictureRows(const char* buf, int64_t len, uint32_t flag, SpiRowsStartFn start,
                                  SpiRowStripFn rows, SpiProgressFn progress, intptr_t user) {
  if (start == nullptr || rows == nullptr) return SPI_INTERNAL_ERROR;
  if (flag != SPI_INPUT_MEMORY) return SPI_NOT_IMPLEMENTED;
  if (buf == nullptr || len < 0) return SPI_BROKEN_DATA;
  return Guarded([&] {
    return kPluginDefinition.streamPicture(Bytes(buf), static_cast<size_t>(len), {start, rows}, progress, user);
  });
}

SPI_EXPORT int32_t GetPictureOrientation(const char* buf, int64_t len, uint32_t flag, int32_t* orientation) {
  if (orientation == nullptr) return SPI_INTERNAL_ERROR;
  *orientation = SPI_ORIENTATION_AS_STORED;
  if (flag != SPI_INPUT_MEMORY) return SPI_NOT_IMPLEMENTED;
  if (buf == nullptr || len < 0) return SPI_BROKEN_DATA;
  int32_t found = SPI_ORIENTATION_AS_STORED;
  const int32_t result =
      Guarded([&] { return kPluginDefinition.readOrientation(Bytes(buf), static_cast<size_t>(len), found); });
  if (result == SPI_SUCCESS) *orientation = found;
  return result;
}

SPI_EXPORT int32_t GetPictureHeader(const char* buf, int64_t len, uint32_t flag, SpiPictureHeader* header) {
  if (header == nullptr) return SPI_INTERNAL_ERROR;
  *header = SpiPictureHeader{};
  if (flag != SPI_INPUT_MEMORY) return SPI_NOT_IMPLEMENTED;
  if (buf == nullptr || len < 0) return SPI_BROKEN_DATA;
  const int32_t result =
      Guarded([&] { return kPluginDefinition.readHeader(Bytes(buf), static_cast<size_t>(len), *header); });
  if (result != SPI_SUCCESS) *header = SpiPictureHeader{};
  return result;
}

SPI_EXPORT int32_t GetPictureColour(const char* buf, int64_t len, uint32_t flag, SpiPictureColour* colour) {
  if (colour == nullptr) return SPI_INTERNAL_ERROR;
  *colour = SpiPictureColour{};
  if (flag != SPI_INPUT_MEMORY) return SPI_NOT_IMPLEMENTED;
  if (buf == nullptr || len < 0) return SPI_BROKEN_DATA;
  return Guarded([&] {
    PictureColour found;
    const int32_t result = kPluginDefinition.readColour(Bytes(buf), static_cast<size_t>(len), found);
    return result == SPI_SUCCESS ? HandOver(found, *colour) : result;
  });
}

}  // extern "C"
