// Loading one plug-in and calling its reader entry points.
#include "input/spi.h"

#include <cstdlib>
#include <utility>

#include "input/info_text.h"
#include "picture/error.h"

namespace quoddle {

namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

std::string Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

}  // namespace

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
  if (extension.empty()) return false;
  for (const std::string& masks : extNames_) {
    // A mask list is "*.jpg;*.jpeg"; only masks of the form "*.ext" name an extension.
    size_t start = 0;
    while (start <= masks.size()) {
      size_t end = masks.find(';', start);
      if (end == std::string::npos) end = masks.size();
      const std::string mask = Trimmed(std::string_view(masks).substr(start, end - start));
      if (mask.size() > 2 && mask.compare(0, 2, "*.") == 0 && SameIgnoringCase(mask.substr(2), extension)) {
        return true;
      }
      start = end + 1;
    }
  }
  return false;
}

bool TInSPI::IsSupported(const std::string& path, const uint8_t* head) const {
  return entries().isSupported(path.c_str(), head) != 0;
}

int32_t TInSPI::GetPicture(const uint8_t* file, size_t size, void** bitmapInfo, void** bitmapBits) const {
  *bitmapInfo = nullptr;
  *bitmapBits = nullptr;
  const int32_t result = entries().getPicture(reinterpret_cast<const char*>(file), static_cast<int64_t>(size),
                                              SPI_INPUT_MEMORY, bitmapInfo, bitmapBits, nullptr, 0);
  if (result != SPI_SUCCESS) {
    // A failed call owns nothing it might have left behind; the interface promises both outputs are null then.
    *bitmapInfo = nullptr;
    *bitmapBits = nullptr;
  }
  return result;
}

SpiFreeFn TInSPI::Releaser() const noexcept {
  return entries().spiFree != nullptr ? entries().spiFree : static_cast<SpiFreeFn>(&std::free);
}

std::unique_ptr<TSPI> LoadSPI(const std::string& path) {
  TSPI::Loaded loaded;
  auto library = std::make_shared<SharedLibrary>(path);
  SpiEntryPoints& entries = loaded.entries;
  entries.getPluginInfo = library->Require<SpiGetPluginInfoFn>("GetPluginInfo");
  entries.isSupported = library->Require<SpiIsSupportedFn>("IsSupported");
  entries.getPictureInfo = library->Require<SpiGetPictureInfoFn>("GetPictureInfo");
  entries.getPicture = library->Require<SpiGetPictureFn>("GetPicture");
  entries.getPreview = library->Find<SpiGetPictureFn>("GetPreview");
  entries.spiFree = library->Find<SpiFreeFn>("SpiFree");
  loaded.library = std::move(library);

  // The version comes first: nothing else is asked of a library that does not say what it is.
  std::optional<std::string> version = ReadInfoString(entries.getPluginInfo, 0);
  if (!version || version->empty()) throw PluginError("\"" + path + "\" gives no plug-in version");
  loaded.version = std::move(*version);
  loaded.name = ReadInfoString(entries.getPluginInfo, 1).value_or("");
  for (int32_t k = 0; k < kMaxPluginFormats; ++k) {
    std::optional<std::string> masks = ReadInfoString(entries.getPluginInfo, 2 * k + 2);
    if (!masks) break;
    std::optional<std::string> description = ReadInfoString(entries.getPluginInfo, 2 * k + 3);
    if (!description) break;
    loaded.extNames.push_back(std::move(*masks));
    loaded.fileTypes.push_back(std::move(*description));
  }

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
