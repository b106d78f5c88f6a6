// The shared plug-in pieces, plus the SpiFree and GetPreview exports every shipped plug-in carries.
#include "spi_plugin.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "alpha_rows.h"
#include "bitmap/dib_layout.h"
#include "picture/pixel_cap.h"

namespace quoddle::plugin {

namespace {

// Cuts the text to fit and returns the length without the NUL: "00IN" into 3 bytes gives "00" and
// 2, into 1 byte an empty string and 0.
int32_t CopyString(const char* text, char* buf, int32_t buflen) {
  if (buf == nullptr || buflen <= 0) return 0;
  // buflen is at least 1 here, so the subtraction cannot wrap.
  const size_t length = std::min(std::strlen(text), static_cast<size_t>(buflen) - 1);
  std::memcpy(buf, text, length);
  buf[length] = '\0';
  return static_cast<int32_t>(length);
}

// Stores the low byte first whatever the machine's byte order, and needs no alignment. `bytes` may
// be at most 4, as a shift by 32 or more is undefined for a uint32_t.
void PutLittleEndian(uint8_t* at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

int32_t PluginInfo(int32_t infono, char* buf, int32_t buflen, const char* name, std::span<const Format> formats) {
  if (infono == 0) return CopyString("00IN", buf, buflen);
  if (infono == 1) return CopyString(name, buf, buflen);
  // Turns away negative numbers before the subtraction and the cast below.
  if (infono < 2) return 0;
  // Numbers pair up by format: 2 and 3 give format 0, 4 and 5 format 1. The even one asks for the
  // masks, the odd one for the description.
  const auto format = static_cast<size_t>((infono - 2) / 2);
  if (format >= formats.size()) return 0;
  return CopyString(infono % 2 == 0 ? formats[format].masks : formats[format].description, buf, buflen);
}

// Either pointer may be null, after HandOver or when an allocation failed; free ignores null.
DibBlocks::~DibBlocks() {
  std::free(info_);
  std::free(bits_);
}

size_t InfoBlockBytes(uint32_t paletteCount) { return sizeof(SpiBitmapInfoHeader) + 4 * size_t{paletteCount}; }

// Fields not written here keep the zeros the caller's block came with, which is why it must be
// zeroed.
void WriteInfoHeader(uint8_t* info, int32_t width, int32_t height, uint16_t bitCount, uint32_t paletteCount) {
  const uint64_t bitsBytes = DibRowBytes(static_cast<uint64_t>(width), bitCount) * static_cast<uint64_t>(height);
  PutLittleEndian(info + 0, sizeof(SpiBitmapInfoHeader), 4);
  PutLittleEndian(info + 4, static_cast<uint32_t>(width), 4);
  PutLittleEndian(info + 8, static_cast<uint32_t>(height), 4);  // positive: bottom-up
  PutLittleEndian(info + 12, 1, 2);
  PutLittleEndian(info + 14, bitCount, 2);
  PutLittleEndian(info + 16, SPI_BI_RGB, 4);
  PutLittleEndian(info + 20, static_cast<uint32_t>(bitsBytes), 4);
  PutLittleEndian(info + 32, paletteCount, 4);
}

// Call it once per object: the pointers are overwritten without freeing earlier blocks. When only
// one allocation succeeds, the destructor frees that one.
int32_t DibBlocks::Allocate(int64_t width, int64_t height, uint16_t bitCount, uint32_t paletteCount) {
  // The sides are checked before the narrowing casts and the size products below, which rely on
  // it.
  if (!WithinPixelCap(width, height) || paletteCount > 256) return SPI_BROKEN_DATA;
  if (bitCount != 8) paletteCount = 0;
  const auto stride = static_cast<size_t>(DibRowBytes(static_cast<uint64_t>(width), bitCount));
  const size_t bitsBytes = stride * static_cast<size_t>(height);
  info_ = static_cast<uint8_t*>(std::calloc(InfoBlockBytes(paletteCount), 1));
  // calloc also zeroes the row padding, so readers need to write only the pixels.
  bits_ = static_cast<uint8_t*>(std::calloc(bitsBytes, 1));
  if (info_ == nullptr || bits_ == nullptr) return SPI_NO_MEMORY;
  WriteInfoHeader(info_, static_cast<int32_t>(width), static_cast<int32_t>(height), bitCount, paletteCount);
  width_ = static_cast<int32_t>(width);
  height_ = static_cast<int32_t>(height);
  stride_ = stride;
  return SPI_SUCCESS;
}

// With 3 rows, y = 0 is at 2 × stride and y = 2 at the start of the block.
uint8_t* DibBlocks::Row(int32_t y) { return bits_ + static_cast<size_t>(height_ - 1 - y) * stride_; }

// Needs 32-bit rows. At width 5 the stride goes from 20 to 16 bytes, so the second row in memory
// moves from offset 20 to 16.
void DibBlocks::CompositeOverWhite() {
  // Rows are taken in memory order: a 24-bit row never starts after the 32-bit row it comes from, so nothing is
  // overwritten before it is read.
  const size_t stride = (static_cast<size_t>(width_) * 3 + 3) / 4 * 4;
  for (size_t r = 0; r < static_cast<size_t>(height_); ++r) {
    uint8_t* row = bits_ + r * stride;
    // Reads at the old stride and writes at the new one, so stride_ must not change until the loop
    // is done.
    BgraRowOverWhite(bits_ + r * stride_, row, static_cast<size_t>(width_));
    // The new padding lies over old pixel bytes and has to be cleared: 1 byte at width 5, none at
    // width 4.
    std::memset(row + 3 * static_cast<size_t>(width_), 0, stride - 3 * static_cast<size_t>(width_));
  }
  // Set before Bytes() is used below, so that the header's size field and the shrunken block both
  // follow the 24-bit stride.
  stride_ = stride;
  PutLittleEndian(info_ + 14, 24, 2);
  PutLittleEndian(info_ + 20, static_cast<uint32_t>(Bytes()), 4);
  // Shrinking keeps the block where it is or moves it; either way the rows stay whole.
  if (void* smaller = std::realloc(bits_, Bytes())) bits_ = static_cast<uint8_t*>(smaller);
}

uint8_t* DibBlocks::Palette() { return info_ + sizeof(SpiBitmapInfoHeader); }

void DibBlocks::HandOver(void** bitmapInfo, void** bitmapBits) {
  *bitmapInfo = info_;
  *bitmapBits = bits_;
  // Clearing the members passes ownership on; otherwise the destructor would free blocks the
  // caller now holds.
  info_ = nullptr;
  bits_ = nullptr;
}

// The outputs are nulled before the input is checked, so a refusal of the flag, buffer or length
// still leaves both null.
int32_t StartGetPicture(const char* buf, int64_t len, uint32_t flag, void** bitmapInfo, void** bitmapBits) {
  if (bitmapInfo == nullptr || bitmapBits == nullptr) return SPI_INTERNAL_ERROR;
  *bitmapInfo = nullptr;
  *bitmapBits = nullptr;
  if ((flag & ~SPI_COLOURS_TO_SRGB) != SPI_INPUT_MEMORY) return SPI_NOT_IMPLEMENTED;
  if (buf == nullptr || len < 0) return SPI_BROKEN_DATA;
  return SPI_SUCCESS;
}

int32_t StartGetPictureInfo(const char* buf, int64_t len, uint32_t flag, SpiPictureInfo* info) {
  if (info == nullptr) return SPI_INTERNAL_ERROR;
  *info = SpiPictureInfo{};
  // Compares the whole flag, so SPI_COLOURS_TO_SRGB, which StartGetPicture lets through, is
  // refused here.
  if (flag != SPI_INPUT_MEMORY) return SPI_NOT_IMPLEMENTED;
  if (buf == nullptr || len < 0) return SPI_BROKEN_DATA;
  return SPI_SUCCESS;
}

}  // namespace quoddle::plugin

extern "C" {

// Matches the calloc and realloc in DibBlocks, whose blocks the host owns after HandOver.
SPI_EXPORT void SpiFree(void* block) { std::free(block); }

// Null outputs are tolerated here, where GetPicture answers them with SPI_INTERNAL_ERROR.
SPI_EXPORT int32_t GetPreview(const char*, int64_t, uint32_t, void** bitmapInfo, void** bitmapBits, SpiProgressFn,
                              intptr_t) {
  if (bitmapInfo != nullptr) *bitmapInfo = nullptr;
  if (bitmapBits != nullptr) *bitmapBits = nullptr;
  return SPI_NOT_IMPLEMENTED;
}

}  // extern "C"
