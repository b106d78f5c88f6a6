// A tiny picture-reader plug-in for the host's tests; each variant is this file built with other switches.
//
//   TP_VERSION "00IN"     the version under information number 0 (TP_NO_VERSION: none at all)
//   TP_FORMATS n          how many formats it reports (0 … 3); TP_MASK0 / TP_DESC0 name the first
//   TP_NO_GET_PICTURE_INFO  leaves out a required export
//   TP_NO_SPI_FREE        leaves out SpiFree, so the host must release blocks with free()
//   TP_SLOPPY_INFO        fills the whole info buffer with bytes that are not UTF-8 and no terminating NUL
//   TP_SUPPORT_ALL        IsSupported says yes to every file (otherwise to files starting "QTST")
//   TP_OUTPUT n           what GetPicture hands back (the TP_OUT_* values below)
//   TP_TINT n             added to every blue byte, so tests can tell which plug-in read a file
//   TP_FAULT_IN n         the entry point that goes wrong (the TP_IN_* values below) …
//   TP_FAULT n            … and how: an invalid write (SIGSEGV), abort(), exit(0), a wait that never ends, or
//                         allocating until memory runs out (the TP_FAULT_* values)
//   TP_ORIENTATION n      exports GetPictureOrientation, which answers n (a stored orientation, or any number)
//   TP_STREAM n           exports GetPictureRows, which hands over TP_OUTPUT (bottom-up and uncompressed) a row a
//                         strip, as the TP_STREAM_* values below say
//
// The good outputs all show the same 3 × 2 picture (ExpectedPixel), stored the way each depth stores it.
#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "input/spi_api.h"

#define TP_OUT_GOOD24 0
#define TP_OUT_GOOD24_TOP_DOWN 1
#define TP_OUT_GOOD8 2
#define TP_OUT_UNKNOWN 3
#define TP_OUT_BROKEN 4
#define TP_OUT_SHORT_IMAGE 5
#define TP_OUT_LONG_PALETTE 6
#define TP_OUT_WIDTH_NEGATIVE 7
#define TP_OUT_HEIGHT_MIN 8
#define TP_OUT_NULL_BLOCK 9
#define TP_OUT_DEPTH7 10
#define TP_OUT_ZERO_MASKS 11
#define TP_OUT_WIDTH_ZERO 12
#define TP_OUT_MAPPED_BLOCKS 13

#define TP_IN_NONE 0
#define TP_IN_GET_PLUGIN_INFO 1
#define TP_IN_IS_SUPPORTED 2
#define TP_IN_GET_PICTURE 3

#define TP_STREAM_WHOLE 0       // every row, then GetPicture's result
#define TP_STREAM_FAIL_AFTER_ROW 1  // row 0, then SPI_BROKEN_DATA; GetPicture fails alike
#define TP_STREAM_DECLINE 2     // SPI_NOT_IMPLEMENTED before anything: the host is to ask GetPicture

#define TP_FAULT_SEGV 0
#define TP_FAULT_ABORT 1
#define TP_FAULT_EXIT 2
#define TP_FAULT_HANG 3
#define TP_FAULT_GREEDY 4

#ifndef TP_VERSION
#define TP_VERSION "00IN"
#endif
#ifndef TP_FORMATS
#define TP_FORMATS 1
#endif
#ifndef TP_MASK0
#define TP_MASK0 "*.qtst"
#endif
#ifndef TP_DESC0
#define TP_DESC0 "Quoddle test picture"
#endif
#ifndef TP_OUTPUT
#define TP_OUTPUT TP_OUT_GOOD24
#endif
#ifndef TP_TINT
#define TP_TINT 0
#endif
#ifndef TP_FAULT_IN
#define TP_FAULT_IN TP_IN_NONE
#endif
#ifndef TP_FAULT
#define TP_FAULT TP_FAULT_SEGV
#endif

namespace {

constexpr int32_t kWidth = 3;
constexpr int32_t kHeight = 2;

int releases = 0;  // blocks given back through SpiFree; read by the tests through TestReleaseCount

constexpr size_t kPageBytes = 4096;

int32_t Copy(const char* text, char* buf, int32_t buflen) {
  if (buflen <= 0) return 0;
  int32_t length = static_cast<int32_t>(std::strlen(text));
  if (length > buflen - 1) length = buflen - 1;
  std::memcpy(buf, text, static_cast<size_t>(length));
  buf[length] = '\0';
  return length;
}

const char* InfoText(int32_t infono) {
  switch (infono) {
#ifndef TP_NO_VERSION
    case 0: return TP_VERSION;
#endif
    case 1: return "Quoddle test plug-in";
#if TP_FORMATS >= 1
    case 2: return TP_MASK0;
    case 3: return TP_DESC0;
#endif
#if TP_FORMATS >= 2
    case 4: return "*.qt1";
    case 5: return "Second test format";
#endif
#if TP_FORMATS >= 3
    case 6: return "*.qt2;*.QT3";
    case 7: return "Third test format";
#endif
    default: return nullptr;
  }
}

// Goes wrong as TP_FAULT says when `entry` is TP_FAULT_IN.
void MaybeFault(int entry) {
  if (entry != TP_FAULT_IN) return;
  switch (TP_FAULT) {
    case TP_FAULT_SEGV: {
      // Not address 0, which the undefined-behaviour sanitizer would report as a null pointer before the write.
      int* volatile nowhere = reinterpret_cast<int*>(16);
      *nowhere = 1;
      break;
    }
    case TP_FAULT_ABORT: std::abort();
    case TP_FAULT_EXIT: std::exit(0);
    case TP_FAULT_HANG:
      for (;;) ::pause();
    case TP_FAULT_GREEDY: break;  // GetPicture allocates until memory runs out (Greedy)
  }
}

// Allocates 64 MiB at a time, touching every page, until an allocation fails or 4 GiB are held; then gives
// everything back. Either way it could not have what it wanted.
bool Greedy() {
  constexpr size_t kStep = size_t{64} << 20;
  constexpr size_t kMost = 64;
  void* held[kMost] = {};
  size_t count = 0;
  while (count < kMost && (held[count] = std::malloc(kStep)) != nullptr) std::memset(held[count++], 1, kStep);
  for (size_t i = 0; i < count; ++i) std::free(held[i]);
  return true;
}

// Blue, green, red of pixel (x, y), row 0 at the top.
void ExpectedPixel(int32_t x, int32_t y, unsigned char* bgr) {
  bgr[0] = static_cast<unsigned char>(10 * x + y + TP_TINT);
  bgr[1] = static_cast<unsigned char>(100 + x);
  bgr[2] = static_cast<unsigned char>(200 + y);
}

SpiBitmapInfoHeader Header(int32_t width, int32_t height, uint16_t bitCount, uint32_t compression,
                           uint32_t sizeImage, uint32_t colorsUsed) {
  SpiBitmapInfoHeader header{};
  header.biSize = 40;
  header.biWidth = width;
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = bitCount;
  header.biCompression = compression;
  header.biSizeImage = sizeImage;
  header.biClrUsed = colorsUsed;
  return header;
}

// A zeroed page from mmap; SpiFree gives it back with munmap.
void* MappedPage() {
  void* page = ::mmap(nullptr, kPageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return page == MAP_FAILED ? nullptr : page;
}

// Hands back a header block of `header` plus `extra` zero bytes, and a zeroed pixel block of `pixelBytes`.
void Blocks(const SpiBitmapInfoHeader& header, size_t extra, size_t pixelBytes, void** info, void** bits) {
  *info = std::calloc(1, sizeof header + extra);
  std::memcpy(*info, &header, sizeof header);
  *bits = pixelBytes != 0 ? std::calloc(1, pixelBytes) : nullptr;
}

int32_t Output(void** info, void** bits) {
  const int output = TP_OUTPUT;
  switch (output) {
    case TP_OUT_GOOD24:
    case TP_OUT_GOOD24_TOP_DOWN: {
      const bool topDown = output == TP_OUT_GOOD24_TOP_DOWN;
      const int32_t stride = 12;
      Blocks(Header(kWidth, topDown ? -kHeight : kHeight, 24, SPI_BI_RGB, stride * kHeight, 0), 0,
             stride * kHeight, info, bits);
      auto* rows = static_cast<unsigned char*>(*bits);
      for (int32_t y = 0; y < kHeight; ++y) {
        const int32_t stored = topDown ? y : kHeight - 1 - y;
        for (int32_t x = 0; x < kWidth; ++x) ExpectedPixel(x, y, rows + stored * stride + 3 * x);
      }
      return SPI_SUCCESS;
    }
    case TP_OUT_GOOD8: {
      const int32_t stride = 4;
      Blocks(Header(kWidth, kHeight, 8, SPI_BI_RGB, stride * kHeight, 6), 6 * 4, stride * kHeight, info, bits);
      auto* palette = static_cast<unsigned char*>(*info) + 40;
      auto* rows = static_cast<unsigned char*>(*bits);
      for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
          const int32_t index = y * kWidth + x;
          ExpectedPixel(x, y, palette + 4 * index);
          rows[(kHeight - 1 - y) * stride + x] = static_cast<unsigned char>(index);
        }
      }
      return SPI_SUCCESS;
    }
    case TP_OUT_UNKNOWN: return SPI_UNKNOWN_FORMAT;
    case TP_OUT_BROKEN: return SPI_BROKEN_DATA;
    case TP_OUT_SHORT_IMAGE:  // needs 12 × 2 = 24 bytes, promises 23
      Blocks(Header(kWidth, kHeight, 24, SPI_BI_RGB, 23, 0), 0, 23, info, bits);
      return SPI_SUCCESS;
    case TP_OUT_LONG_PALETTE:  // 300 entries for 8-bit pixels, and no room for them in the block
      Blocks(Header(kWidth, kHeight, 8, SPI_BI_RGB, 8, 300), 0, 8, info, bits);
      return SPI_SUCCESS;
    case TP_OUT_WIDTH_NEGATIVE:
      Blocks(Header(-3, kHeight, 24, SPI_BI_RGB, 24, 0), 0, 24, info, bits);
      return SPI_SUCCESS;
    case TP_OUT_WIDTH_ZERO:
      Blocks(Header(0, kHeight, 24, SPI_BI_RGB, 24, 0), 0, 24, info, bits);
      return SPI_SUCCESS;
    case TP_OUT_HEIGHT_MIN:
      Blocks(Header(kWidth, INT_MIN, 24, SPI_BI_RGB, 24, 0), 0, 24, info, bits);
      return SPI_SUCCESS;
    case TP_OUT_NULL_BLOCK:
      Blocks(Header(kWidth, kHeight, 24, SPI_BI_RGB, 24, 0), 0, 0, info, bits);
      return SPI_SUCCESS;
    case TP_OUT_DEPTH7:
      Blocks(Header(kWidth, kHeight, 7, SPI_BI_RGB, 24, 0), 0, 24, info, bits);
      return SPI_SUCCESS;
    case TP_OUT_MAPPED_BLOCKS: {  // the good 24-bit picture in two pages of their own, not the allocator's
      const SpiBitmapInfoHeader header = Header(kWidth, kHeight, 24, SPI_BI_RGB, 24, 0);
      *info = MappedPage();
      *bits = MappedPage();
      std::memcpy(*info, &header, sizeof header);
      auto* rows = static_cast<unsigned char*>(*bits);
      for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) ExpectedPixel(x, y, rows + (kHeight - 1 - y) * 12 + 3 * x);
      }
      return SPI_SUCCESS;
    }
    case TP_OUT_ZERO_MASKS: {  // 32-bit bit fields, all three masks 0, every pixel byte 0xFF
      Blocks(Header(kWidth, kHeight, 32, SPI_BI_BITFIELDS, 24, 0), 12, 24, info, bits);
      std::memset(*bits, 0xFF, 24);
      return SPI_SUCCESS;
    }
  }
  return SPI_INTERNAL_ERROR;
}

}  // namespace

extern "C" {

SPI_EXPORT int32_t GetPluginInfo(int32_t infono, char* buf, int32_t buflen) {
  MaybeFault(TP_IN_GET_PLUGIN_INFO);
#ifdef TP_SLOPPY_INFO
  if (infono == 3 && buflen > 0) {
    std::memset(buf, 0xC3, static_cast<size_t>(buflen));  // a lead byte never followed by its continuation
    return buflen;
  }
#endif
  const char* text = InfoText(infono);
  return text != nullptr ? Copy(text, buf, buflen) : 0;
}

SPI_EXPORT int32_t IsSupported(const char* /*path*/, const void* head) {
  MaybeFault(TP_IN_IS_SUPPORTED);
#ifdef TP_SUPPORT_ALL
  (void)head;
  return 1;
#else
  return std::memcmp(head, "QTST", 4) == 0 ? 1 : 0;
#endif
}

#ifndef TP_NO_GET_PICTURE_INFO
SPI_EXPORT int32_t GetPictureInfo(const char* /*buf*/, int64_t /*len*/, uint32_t /*flag*/, SpiPictureInfo* info) {
  std::memset(info, 0, sizeof *info);
  info->width = kWidth;
  info->height = kHeight;
  info->colorDepth = 24;
  return SPI_SUCCESS;
}
#endif

SPI_EXPORT int32_t GetPicture(const char* /*buf*/, int64_t /*len*/, uint32_t flag, void** bitmapInfo,
                              void** bitmapBits, SpiProgressFn /*progress*/, intptr_t /*user*/) {
  *bitmapInfo = nullptr;
  *bitmapBits = nullptr;
  MaybeFault(TP_IN_GET_PICTURE);
  if (flag != SPI_INPUT_MEMORY) return SPI_NOT_IMPLEMENTED;
  if (TP_FAULT == TP_FAULT_GREEDY && TP_FAULT_IN == TP_IN_GET_PICTURE && Greedy()) return SPI_NO_MEMORY;
#if defined(TP_STREAM) && TP_STREAM == TP_STREAM_FAIL_AFTER_ROW
  return SPI_BROKEN_DATA;  // as its stream fails, only sooner
#endif
  return Output(bitmapInfo, bitmapBits);
}

#ifndef TP_NO_SPI_FREE
SPI_EXPORT void SpiFree(void* block) {
  if (block != nullptr) ++releases;
#if TP_OUTPUT == TP_OUT_MAPPED_BLOCKS
  if (block != nullptr) ::munmap(block, kPageBytes);
#else
  std::free(block);
#endif
}
#endif

SPI_EXPORT int32_t TestReleaseCount() { return releases; }

#ifdef TP_ORIENTATION
SPI_EXPORT int32_t GetPictureOrientation(const char* buf, int64_t len, uint32_t flag, int32_t* orientation) {
  if (buf == nullptr || len < 0 || flag != SPI_INPUT_MEMORY || orientation == nullptr) return SPI_BROKEN_DATA;
  *orientation = TP_ORIENTATION;
  return SPI_SUCCESS;
}
#endif

#ifdef TP_STREAM
SPI_EXPORT int32_t GetPictureRows(const char* /*buf*/, int64_t /*len*/, uint32_t flag, SpiRowsStartFn start,
                                  SpiRowStripFn rows, SpiProgressFn /*progress*/, intptr_t user) {
  if (flag != SPI_INPUT_MEMORY || TP_STREAM == TP_STREAM_DECLINE) return SPI_NOT_IMPLEMENTED;
  void* info = nullptr;
  void* bits = nullptr;
  int32_t result = Output(&info, &bits);
  if (result == SPI_SUCCESS) {
    SpiBitmapInfoHeader header{};
    std::memcpy(&header, info, sizeof header);
    const int32_t height = header.biHeight;
    const int64_t stride = (int64_t{header.biWidth} * header.biBitCount + 31) / 32 * 4;
    const int32_t colours = header.biBitCount == 8 ? static_cast<int32_t>(header.biClrUsed) : 0;
    bool stopped = start(info, 40 + 4 * colours, user) != 0;
    for (int32_t y = 0; !stopped && y < height; ++y) {
      if (TP_STREAM == TP_STREAM_FAIL_AFTER_ROW && y == 1) break;
      const SpiRowStrip strip{y, 1, -stride, static_cast<unsigned char*>(bits) + (height - 1 - y) * stride};
      stopped = rows(&strip, user) != 0;
    }
    if (stopped) result = SPI_ABORTED;
    if (TP_STREAM == TP_STREAM_FAIL_AFTER_ROW && !stopped) result = SPI_BROKEN_DATA;
  }
  std::free(info);
  std::free(bits);
  return result;
}
#endif

}  // extern "C"
