// Loading one plug-in and calling its reader entry points.
#include "input/spi.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "input/info_text.h"
#include "input/plugin_guard.h"
#include "picture/error.h"

namespace quoddle {

// `loaded` is taken by value and its members moved in.
// cppcheck-suppress passedByValue
TSPI::TSPI(Loaded loaded)
    : library_(std::move(loaded.library)),
      entries_(loaded.entries),
      path_(library_->path()),
      version_(std::move(loaded.version)),
      name_(std::move(loaded.name)),
      extNames_(std::move(loaded.extNames)),
      fileTypes_(std::move(loaded.fileTypes)) {}

std::string TSPI::FileName() const {
  const size_t slash = path_.rfind('/');
  return slash == std::string::npos ? path_ : path_.substr(slash + 1);
}

bool TSPI::NamesExtension(const std::string& extension) const {
  return std::any_of(extNames_.begin(), extNames_.end(),
                     [&](const std::string& masks) { return MasksNameExtension(masks, extension); });
}

bool TInSPI::IsSupported(const std::string& path, const uint8_t* head) const {
  const PluginCallGuard guard(Path(), "IsSupported", path);
  return entries().isSupported(path.c_str(), head) != 0;
}

int32_t TInSPI::GetPicture(const std::string& path, const uint8_t* file, size_t size, void** bitmapInfo,
                           void** bitmapBits) const {
  *bitmapInfo = nullptr;
  *bitmapBits = nullptr;
  const PluginCallGuard guard(Path(), "GetPicture", path);
  const int32_t result = entries().getPicture(reinterpret_cast<const char*>(file), static_cast<int64_t>(size),
                                              SPI_INPUT_MEMORY, bitmapInfo, bitmapBits, nullptr, 0);
  if (result != SPI_SUCCESS) {
    // A failed call owns nothing it might have left behind; the interface promises both outputs are null then.
    *bitmapInfo = nullptr;
    *bitmapBits = nullptr;
  }
  return result;
}

int32_t TInSPI::GetPictureRows(const std::string& path, const uint8_t* file, size_t size, SpiRowsStartFn start,
                               SpiRowStripFn rows, intptr_t user) const {
  const PluginCallGuard guard(Path(), "GetPictureRows", path);
  return entries().getPictureRows(reinterpret_cast<const char*>(file), static_cast<int64_t>(size), SPI_INPUT_MEMORY,
                                  start, rows, nullptr, user);
}

int32_t TInSPI::StoredOrientation(const std::string& path, const uint8_t* file, size_t size) const {
  if (entries().getPictureOrientation == nullptr) return SPI_ORIENTATION_AS_STORED;
  int32_t orientation = SPI_ORIENTATION_AS_STORED;
  const PluginCallGuard guard(Path(), "GetPictureOrientation", path);
  const int32_t result = entries().getPictureOrientation(reinterpret_cast<const char*>(file),
                                                          static_cast<int64_t>(size), SPI_INPUT_MEMORY, &orientation);
  const bool known = orientation >= SPI_ORIENTATION_AS_STORED && orientation <= SPI_ORIENTATION_TURNED_270;
  return result == SPI_SUCCESS && known ? orientation : SPI_ORIENTATION_AS_STORED;
}

SpiFreeFn TInSPI::Releaser() const noexcept {
  return entries().spiFree != nullptr ? entries().spiFree : static_cast<SpiFreeFn>(&std::free);
}

std::unique_ptr<TSPI> LoadSPI(const std::string& path) {
  TSPI::Loaded loaded;
  std::shared_ptr<SharedLibrary> library;
  {
    // Loading runs the library's own initialisers.
    const PluginCallGuard guard(path, "dlopen");
    library = std::make_shared<SharedLibrary>(path);
  }
  SpiEntryPoints& entries = loaded.entries;
  entries.getPluginInfo = library->Require<SpiGetPluginInfoFn>("GetPluginInfo");
  entries.isSupported = library->Require<SpiIsSupportedFn>("IsSupported");
  entries.getPictureInfo = library->Require<SpiGetPictureInfoFn>("GetPictureInfo");
  entries.getPicture = library->Require<SpiGetPictureFn>("GetPicture");
  entries.getPreview = library->Find<SpiGetPictureFn>("GetPreview");
  entries.spiFree = library->Find<SpiFreeFn>("SpiFree");
  entries.getPictureOrientation = library->Find<SpiGetPictureOrientationFn>("GetPictureOrientation");
  entries.getPictureRows = library->Find<SpiGetPictureRowsFn>("GetPictureRows");
  loaded.library = std::move(library);

  PluginStrings strings;
  {
    const PluginCallGuard guard(path, "GetPluginInfo");
    strings = ReadPluginStrings(entries.getPluginInfo);
  }
  if (strings.version.empty()) throw PluginError("\"" + path + "\" gives no plug-in version");
  loaded.version = std::move(strings.version);
  loaded.name = std::move(strings.name);
  loaded.extNames = std::move(strings.extNames);
  loaded.fileTypes = std::move(strings.fileTypes);

  const std::string kind = loaded.version;
  if (kind == "00IN") return std::make_unique<TInSPI>(std::move(loaded));
  if (kind == "00AM") return std::make_unique<TAmSPI>(std::move(loaded));
  if (kind == "00XN") return std::make_unique<TXnSPI>(std::move(loaded));
  return std::unique_ptr<TSPI>(new TSPI(std::move(loaded)));
}

std::string SpiResultMeaning(int32_t result) {
  switch (result) {
    case SPI_NOT_IMPLEMENTED: return "not implemented";
    case SPI_SUCCESS: return "success";
    case SPI_ABORTED: return "stopped";
    case SPI_UNKNOWN_FORMAT: return "unknown format";
    case SPI_BROKEN_DATA: return "broken data";
    case SPI_NO_MEMORY: return "cannot allocate memory";
    case SPI_MEMORY_ERROR: return "memory error";
    case SPI_FILE_READ_ERROR: return "file read error";
    case SPI_INTERNAL_ERROR: return "internal error";
    default: return "unknown error code " + std::to_string(result);
  }
}

}  // namespace quoddle
