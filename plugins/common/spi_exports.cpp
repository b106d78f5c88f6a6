// The exports of every shipped plug-in's decoder that read pictures, over its PluginDefinition: GetPictureInfo and
// GetPicture, and the extensions GetPictureOrientation, GetPictureRows, GetPictureHeader and GetPictureColour
// (spi_naming.cpp has the other two).
#include "spi_exports.h"

#include <cstdlib>

namespace {

using namespace quoddle::plugin;

const uint8_t* Bytes(const char* buf) { return reinterpret_cast<const uint8_t*>(buf); }

bool ToSrgb(uint32_t flag) { return (flag & SPI_COLOURS_TO_SRGB) != 0; }

}  // namespace

extern "C" {

// StartGetPictureInfo clears *info before it checks the input, so the reader fills a zeroed struct
// and an early return leaves no stale fields for the host.
SPI_EXPORT int32_t GetPictureInfo(const char* buf, int64_t len, uint32_t flag, SpiPictureInfo* info) {
  if (const int32_t start = StartGetPictureInfo(buf, len, flag, info); start != SPI_SUCCESS) return start;
  const int32_t result =
      Guarded([&] { return kPluginDefinition.readInfo(Bytes(buf), static_cast<size_t>(len), *info); });
  // A reader can fail or throw after filling some fields. Guarded turns a throw into a code, so
  // this one test covers both cases.
  if (result != SPI_SUCCESS) *info = SpiPictureInfo{};
  return result;
}

// The reader gets the host's own output pointers, already nulled by StartGetPicture. Nothing
// clears them afterwards, so a reader must set them only once it has succeeded.
SPI_EXPORT int32_t GetPicture(const char* buf, int64_t len, uint32_t flag, void** bitmapInfo, void** bitmapBits,
                              SpiProgressFn progress, intptr_t user) {
  if (const int32_t start = StartGetPicture(buf, len, flag, bitmapInfo, bitmapBits); start != SPI_SUCCESS) {
    return start;
  }
  return Guarded([&] {
    return kPluginDefinition.readPicture(Bytes(buf), static_cast<size_t>(len), ToSrgb(flag), bitmapInfo, bitmapBits,
                                         progress, user);
  });
}

SPI_EXPORT int32_t GetPictureRows(const char* buf, int64_t len, uint32_t flag, SpiRowsStartFn start,
                                  SpiRowStripFn rows, SpiProgressFn progress, intptr_t user) {
  // Both callbacks are required; progress is passed on unchecked.
  if (start == nullptr || rows == nullptr) return SPI_INTERNAL_ERROR;
  // The colour bit is masked off first, so memory input passes with or without it, while any other
  // extra bit is refused.
  if ((flag & ~SPI_COLOURS_TO_SRGB) != SPI_INPUT_MEMORY) return SPI_NOT_IMPLEMENTED;
  // A negative length has to stop here: cast to size_t, −1 would become the largest size there is.
  // Zero goes through to the reader.
  if (buf == nullptr || len < 0) return SPI_BROKEN_DATA;
  return Guarded([&] {
    return kPluginDefinition.streamPicture(Bytes(buf), static_cast<size_t>(len), ToSrgb(flag), {start, rows},
                                           progress, user);
  });
}

SPI_EXPORT int32_t GetPictureOrientation(const char* buf, int64_t len, uint32_t flag, int32_t* orientation) {
  if (orientation == nullptr) return SPI_INTERNAL_ERROR;
  *orientation = SPI_ORIENTATION_AS_STORED;
  if (flag != SPI_INPUT_MEMORY) return SPI_NOT_IMPLEMENTED;
  if (buf == nullptr || len < 0) return SPI_BROKEN_DATA;
  // The reader writes to a local, so a value set before a failure never reaches the host, which
  // keeps SPI_ORIENTATION_AS_STORED.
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
  if (result != SPI_SUCCESS) {
    // The profile may already be allocated when the reader fails. It must be freed before the
    // reset below, which drops the only pointer to it; if none was set, the pointer is null and
    // free does nothing.
    std::free(header->colour.profile);
    *header = SpiPictureHeader{};
  }
  return result;
}

SPI_EXPORT int32_t GetPictureColour(const char* buf, int64_t len, uint32_t flag, SpiPictureColour* colour) {
  if (colour == nullptr) return SPI_INTERNAL_ERROR;
  *colour = SpiPictureColour{};
  if (flag != SPI_INPUT_MEMORY) return SPI_NOT_IMPLEMENTED;
  if (buf == nullptr || len < 0) return SPI_BROKEN_DATA;
  // The colours are gathered in a local that is destroyed on every way out, a throw included. On
  // success the result is HandOverColour's own code, so the hand-over can still fail the call.
  return Guarded([&] {
    PictureColour found;
    const int32_t result = kPluginDefinition.readColour(Bytes(buf), static_cast<size_t>(len), found);
    return result == SPI_SUCCESS ? HandOverColour(found, *colour) : result;
  });
}

}  // extern "C"
