// One picture-reader plug-in: its library, its entry points, its version and its format lists.
//
// The version under information number 0 decides the class: "00IN" makes an import plug-in (TInSPI), "00AM" an
// archive plug-in (TAmSPI), "00XN" an export plug-in (TXnSPI), anything else a plain TSPI. Only import plug-ins
// read pictures; every kind is listed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "input/info_text.h"
#include "input/shared_library.h"
#include "input/spi_api.h"

namespace quoddle {

// The exports of one plug-in: the four every plug-in has, and the two it may leave out (nullptr then).
struct SpiEntryPoints {
  SpiGetPluginInfoFn getPluginInfo = nullptr;
  SpiIsSupportedFn isSupported = nullptr;
  SpiGetPictureInfoFn getPictureInfo = nullptr;
  SpiGetPictureFn getPicture = nullptr;
  SpiGetPictureFn getPreview = nullptr;  // optional
  SpiFreeFn spiFree = nullptr;           // optional: blocks go back through free() without it
  SpiGetPictureOrientationFn getPictureOrientation = nullptr;  // optional extension: pictures shown as stored
  SpiGetPictureRowsFn getPictureRows = nullptr;  // optional extension: pictures read through GetPicture only
};

class TSPI {
 public:
  virtual ~TSPI() = default;
  TSPI(const TSPI&) = delete;
  TSPI& operator=(const TSPI&) = delete;

  // The library file's full path.
  const std::string& Path() const noexcept { return path_; }
  // The library file's name without its folder ("ifjpeg.spi"), the name used in messages.
  std::string FileName() const;
  // The API version, information number 0.
  const std::string& Version() const noexcept { return version_; }
  // The name and copyright, information number 1; empty when the plug-in reports none.
  const std::string& Name() const noexcept { return name_; }
  // Entry k of both lists describes format k: its masks ("*.jpg;*.jpeg") and its description ("JPEG file").
  const std::vector<std::string>& GetExtNames() const noexcept { return extNames_; }
  const std::vector<std::string>& GetFileTypes() const noexcept { return fileTypes_; }
  // True when one of the masks is "*.ext" for `extension` (without the dot), compared without regard to case.
  bool NamesExtension(const std::string& extension) const;

 protected:
  struct Loaded {
    std::shared_ptr<const SharedLibrary> library;
    SpiEntryPoints entries;
    std::string version;
    std::string name;
    std::vector<std::string> extNames;
    std::vector<std::string> fileTypes;
  };
  explicit TSPI(Loaded loaded);

  const SharedLibrary& library() const noexcept { return *library_; }
  const std::shared_ptr<const SharedLibrary>& sharedLibrary() const noexcept { return library_; }
  const SpiEntryPoints& entries() const noexcept { return entries_; }

 private:
  friend std::unique_ptr<TSPI> LoadSPI(const std::string& path);

  std::shared_ptr<const SharedLibrary> library_;
  SpiEntryPoints entries_;
  std::string path_;
  std::string version_;
  std::string name_;
  std::vector<std::string> extNames_;
  std::vector<std::string> fileTypes_;
};

// An import plug-in: it reads pictures.
class TInSPI final : public TSPI {
 public:
  explicit TInSPI(Loaded loaded) : TSPI(std::move(loaded)) {}

  // Whether the plug-in reads the file, judged from `head` (at least SPI_HEAD_SIZE bytes, zero past the end).
  bool IsSupported(const std::string& path, const uint8_t* head) const;
  // GetPicture from memory: `file` holds the `size` bytes of the picture file `path` (named should the plug-in
  // fail fatally). Both outputs are nullptr unless the result is SPI_SUCCESS.
  int32_t GetPicture(const std::string& path, const uint8_t* file, size_t size, void** bitmapInfo,
                     void** bitmapBits) const;
  // Whether the plug-in hands pictures over in strips of rows (GetPictureRows).
  bool StreamsRows() const noexcept { return entries().getPictureRows != nullptr; }
  // GetPictureRows from memory, for a plug-in that StreamsRows: the file as for GetPicture, and the callbacks with
  // their user value.
  int32_t GetPictureRows(const std::string& path, const uint8_t* file, size_t size, SpiRowsStartFn start,
                         SpiRowStripFn rows, intptr_t user) const;
  // The orientation the picture file stores (SPI_ORIENTATION_*), from GetPictureOrientation; 1 (as stored) when the
  // plug-in lacks the extension, fails, or answers anything but 1 … 8.
  int32_t StoredOrientation(const std::string& path, const uint8_t* file, size_t size) const;
  // Gives a block that GetPicture returned back to the plug-in (SpiFree, or free() when it exports none).
  SpiFreeFn Releaser() const noexcept;
  // Keeps the library loaded while something still holds a block that only its SpiFree may release.
  std::shared_ptr<const void> KeepAlive() const noexcept { return sharedLibrary(); }
};

class TAmSPI final : public TSPI {
 public:
  explicit TAmSPI(Loaded loaded) : TSPI(std::move(loaded)) {}
};

class TXnSPI final : public TSPI {
 public:
  explicit TXnSPI(Loaded loaded) : TSPI(std::move(loaded)) {}
};

// Loads the library at `path`, resolves its exports, reads its version before any other call, then its name and
// its formats. Raises PluginError naming the file and the reason when the file does not load, lacks one of the
// four required exports or gives no version.
std::unique_ptr<TSPI> LoadSPI(const std::string& path);

// The meaning of a result code of GetPicture ("broken data").
std::string SpiResultMeaning(int32_t result);

}  // namespace quoddle
