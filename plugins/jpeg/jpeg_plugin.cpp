// The JPEG import plug-in: the exports the host calls, over the reader in jpeg_reader.cpp.
#include <array>

#include "input/spi_api.h"
#include "jpeg_reader.h"
#include "spi_plugin.h"

namespace {

using namespace quoddle::plugin;

constexpr const char* kName = "Quoddle JPEG reader (libjpeg-turbo)";
constexpr std::array kFormats = {Format{"*.jpg;*.jpeg;*.jpe;*.jfif", "JPEG file"}};

const uint8_t* Bytes(const char* buf) { return reinterpret_cast<const uint8_t*>(buf); }

}  // namespace

extern "C" {

SPI_EXPORT int32_t GetPluginInfo(int32_t infono, char* buf, int32_t buflen) {
  return Guarded([&] { return PluginInfo(infono, buf, buflen, kName, kFormats); });
}

SPI_EXPORT int32_t IsSupported(const char*, const void* head) {
  return head != nullptr && IsJpeg(static_cast<const uint8_t*>(head), SPI_HEAD_SIZE) ? 1 : 0;
}

SPI_EXPORT int32_t GetPictureInfo(const char* buf, int64_t len, uint32_t flag, SpiPictureInfo* info) {
  return Guarded([&] {
    const int32_t start = StartGetPictureInfo(buf, len, flag, info);
    if (start != SPI_SUCCESS) return start;
    const int32_t result = ReadJpegInfo(Bytes(buf), static_cast<size_t>(len), *info);
    if (result != SPI_SUCCESS) *info = SpiPictureInfo{};
    return result;
  });
}

SPI_EXPORT int32_t GetPicture(const char* buf, int64_t len, uint32_t flag, void** bitmapInfo, void** bitmapBits,
                              SpiProgressFn progress, intptr_t user) {
  return Guarded([&] {
    const int32_t start = StartGetPicture(buf, len, flag, bitmapInfo, bitmapBits);
    if (start != SPI_SUCCESS) return start;
    DibBlocks dib;
    const int32_t result = ReadJpegPicture(Bytes(buf), static_cast<size_t>(len), dib, progress, user);
    if (result == SPI_SUCCESS) dib.HandOver(bitmapInfo, bitmapBits);
    return result;
  });
}

}  // extern "C"
