// The exports of a plug-in as installed (jpeg.spi and the others): its front. The host loads every plug-in at start
// to ask which one reads a file, and most runs read one format or none, so the front answers GetPluginInfo and
// IsSupported itself (spi_naming.cpp) and carries none of the format's libraries. The decoder (decoders/<name>.so in the front's
// folder: the same plug-in with every export, linked with the format's libraries) is loaded on the first call that
// reads a file, and stays loaded for the rest of the process.
#include <dlfcn.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "spi_exports.h"

#ifndef QUODDLE_PLUGIN_DECODER
#error "QUODDLE_PLUGIN_DECODER names the decoder library's file"
#endif

namespace {

using namespace quoddle::plugin;

struct DecoderEntries {
  SpiGetPictureInfoFn getPictureInfo = nullptr;
  SpiGetPictureFn getPicture = nullptr;
  SpiGetPictureRowsFn getPictureRows = nullptr;
  SpiGetPictureOrientationFn getPictureOrientation = nullptr;
  SpiGetPictureHeaderFn getPictureHeader = nullptr;
  SpiGetPictureColourFn getPictureColour = nullptr;
};

// The decoder's path: decoders/ in the folder the front was loaded from, or "" when the front's own path names no
// folder (a decoder is never looked for in the current folder).
std::string DecoderPath() {
  Dl_info self{};
  if (dladdr(reinterpret_cast<void*>(&DecoderPath), &self) == 0 || self.dli_fname == nullptr) return "";
  const std::string front = self.dli_fname;
  const size_t slash = front.rfind('/');
  if (slash == std::string::npos) return "";
  return front.substr(0, slash + 1) + "decoders/" + QUODDLE_PLUGIN_DECODER;
}

template <typename Function>
Function Entry(void* library, const char* name) {
  return reinterpret_cast<Function>(dlsym(library, name));
}

// The decoder's entries, loading it on the first call; all null when it cannot be loaded, which is said once on
// standard error, as the codes the calls return cannot say it.
const DecoderEntries& Decoder() {
  static DecoderEntries entries;
  static std::once_flag once;
  std::call_once(once, [] {
    const std::string path = DecoderPath();
    void* library = path.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      const char* why = path.empty() ? "the plug-in's folder is unknown" : dlerror();
      (void)std::fprintf(stderr, "%s: cannot load its decoder: %s\n", kPluginDefinition.name, why);
      return;
    }
    entries = {Entry<SpiGetPictureInfoFn>(library, "GetPictureInfo"), Entry<SpiGetPictureFn>(library, "GetPicture"),
               Entry<SpiGetPictureRowsFn>(library, "GetPictureRows"),
               Entry<SpiGetPictureOrientationFn>(library, "GetPictureOrientation"),
               Entry<SpiGetPictureHeaderFn>(library, "GetPictureHeader"),
               Entry<SpiGetPictureColourFn>(library, "GetPictureColour")};
  });
  return entries;
}

}  // namespace

extern "C" {

SPI_EXPORT int32_t GetPictureInfo(const char* buf, int64_t len, uint32_t flag, SpiPictureInfo* info) {
  const auto call = Decoder().getPictureInfo;
  if (call != nullptr) return call(buf, len, flag, info);
  if (info != nullptr) *info = SpiPictureInfo{};
  return SPI_INTERNAL_ERROR;
}

SPI_EXPORT int32_t GetPicture(const char* buf, int64_t len, uint32_t flag, void** bitmapInfo, void** bitmapBits,
                              SpiProgressFn progress, intptr_t user) {
  const auto call = Decoder().getPicture;
  if (call != nullptr) return call(buf, len, flag, bitmapInfo, bitmapBits, progress, user);
  if (bitmapInfo != nullptr) *bitmapInfo = nullptr;
  if (bitmapBits != nullptr) *bitmapBits = nullptr;
  return SPI_INTERNAL_ERROR;
}

SPI_EXPORT int32_t GetPictureRows(const char* buf, int64_t len, uint32_t flag, SpiRowsStartFn start,
                                  SpiRowStripFn rows, SpiProgressFn progress, intptr_t user) {
  const auto call = Decoder().getPictureRows;
  return call != nullptr ? call(buf, len, flag, start, rows, progress, user) : SPI_INTERNAL_ERROR;
}

SPI_EXPORT int32_t GetPictureOrientation(const char* buf, int64_t len, uint32_t flag, int32_t* orientation) {
  if (orientation != nullptr) *orientation = SPI_ORIENTATION_AS_STORED;
  const auto call = Decoder().getPictureOrientation;
  return call != nullptr ? call(buf, len, flag, orientation) : SPI_INTERNAL_ERROR;
}

SPI_EXPORT int32_t GetPictureHeader(const char* buf, int64_t len, uint32_t flag, SpiPictureHeader* header) {
  if (header != nullptr) *header = SpiPictureHeader{};
  const auto call = Decoder().getPictureHeader;
  return call != nullptr ? call(buf, len, flag, header) : SPI_INTERNAL_ERROR;
}

SPI_EXPORT int32_t GetPictureColour(const char* buf, int64_t len, uint32_t flag, SpiPictureColour* colour) {
  if (colour != nullptr) *colour = SpiPictureColour{};
  const auto call = Decoder().getPictureColour;
  return call != nullptr ? call(buf, len, flag, colour) : SPI_INTERNAL_ERROR;
}

}  // extern "C"
