// Shared pieces of the shipped import plug-ins: the info strings, the DIB blocks GetPicture hands back, the
// argument checks, and the guard that keeps every C++ exception inside the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <span>

#include "input/spi_api.h"

namespace quoddle::plugin {

struct Format {
  const char* masks;        // "*.jpg;*.jpeg"
  const char* description;  // "JPEG file"
};

// GetPluginInfo over a fixed table: 0 gives "00IN", 1 the name, 2k+2 and 2k+3 the masks and description of
// format k. Copies at most buflen − 1 bytes, always NUL-terminates, and returns the length written (0 when the
// number does not exist or the buffer cannot take anything).
int32_t PluginInfo(int32_t infono, char* buf, int32_t buflen, const char* name, std::span<const Format> formats);

// Bytes of the info block of a DIB with `paletteCount` colour-table entries.
size_t InfoBlockBytes(uint32_t paletteCount);

// Writes the 40-byte info header of a width × height DIB, rows bottom-up, at `bitCount` bits with a colour table of
// `paletteCount` entries (0 unless 8 bits), into `info`, which holds InfoBlockBytes(paletteCount) zeroed bytes.
void WriteInfoHeader(uint8_t* info, int32_t width, int32_t height, uint16_t bitCount, uint32_t paletteCount);

// The two blocks of a DIB under construction: a 40-byte info header with its colour table, and rows stored bottom
// up with zeroed padding. They are freed unless handed over to the caller.
class DibBlocks {
 public:
  DibBlocks() = default;
  DibBlocks(const DibBlocks&) = delete;
  DibBlocks& operator=(const DibBlocks&) = delete;
  ~DibBlocks();

  // Allocates both blocks for a picture of width × height at 8 (with `paletteCount` entries, at most 256), 24 or
  // 32 bits. Returns SPI_SUCCESS, SPI_BROKEN_DATA for sides outside 1 … the pixel cap, or SPI_NO_MEMORY.
  int32_t Allocate(int64_t width, int64_t height, uint16_t bitCount, uint32_t paletteCount = 0);

  uint8_t* Row(int32_t y);   // row y counted from the top
  uint8_t* Palette();        // paletteCount entries of blue, green, red, 0
  int32_t Height() const { return height_; }
  size_t Stride() const { return stride_; }
  uint64_t Bytes() const { return uint64_t{stride_} * static_cast<uint64_t>(height_); }  // of the pixel block

  // Turns 32-bit B, G, R, A rows with straight alpha into 24-bit rows composited over white, in place, and gives the
  // bytes no longer needed back to the allocator.
  void CompositeOverWhite();

  // Gives both blocks to the caller of GetPicture.
  void HandOver(void** bitmapInfo, void** bitmapBits);

 private:
  uint8_t* info_ = nullptr;
  uint8_t* bits_ = nullptr;
  int32_t width_ = 0;
  int32_t height_ = 0;
  size_t stride_ = 0;
};

// Checks GetPicture's arguments and clears its outputs. Returns SPI_SUCCESS to go on, SPI_NOT_IMPLEMENTED for
// file input, or SPI_BROKEN_DATA for a null buffer or a negative length.
int32_t StartGetPicture(const char* buf, int64_t len, uint32_t flag, void** bitmapInfo, void** bitmapBits);

// Same checks for GetPictureInfo; clears *info.
int32_t StartGetPictureInfo(const char* buf, int64_t len, uint32_t flag, SpiPictureInfo* info);

// Runs `decode`, turning an escaping std::bad_alloc into SPI_NO_MEMORY and any other exception into
// SPI_INTERNAL_ERROR, so that nothing but a return code crosses the interface.
template <typename Decode>
int32_t Guarded(Decode&& decode) noexcept {
  try {
    return decode();
  } catch (const std::bad_alloc&) {
    return SPI_NO_MEMORY;
  } catch (...) {
    return SPI_INTERNAL_ERROR;
  }
}

}  // namespace quoddle::plugin
