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

#include "colour/colour_description.h"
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
  SpiGetPictureRowsFn getPictureRows = nullptr;      // optional extension: pictures read through GetPicture only
  SpiGetPictureHeaderFn getPictureHeader = nullptr;  // optional extension: the header read through the others
  SpiGetPictureColourFn getPictureColour = nullptr;  // optional extension: every picture taken as sRGB
};

// What a plug-in says of itself, with the file it came from: all the host needs to list it.
struct SpiDescription {
  std::string path;                    // the library file's full path
  std::string version;                 // information number 0
  std::string name;                    // information number 1; empty when the plug-in reports none
  std::vector<std::string> extNames;   // entry k of both lists describes format k: its masks ("*.jpg;*.jpeg") …
  std::vector<std::string> fileTypes;  // … and its description ("JPEG file")
};

class TSPI {
 public:
  virtual ~TSPI() = default;
  TSPI(const TSPI&) = delete;
  TSPI& operator=(const TSPI&) = delete;

  const SpiDescription& Description() const noexcept { return description_; }
  // The library file's full path.
  const std::string& Path() const noexcept { return description_.path; }
  // The library file's name without its folder ("ifjpeg.spi"), the name used in messages.
  std::string FileName() const;
  // The API version, information number 0.
  const std::string& Version() const noexcept { return description_.version; }
  // The name and copyright, information number 1; empty when the plug-in reports none.
  const std::string& Name() const noexcept { return description_.name; }
  // Entry k of both lists describes format k: its masks ("*.jpg;*.jpeg") and its description ("JPEG file").
  const std::vector<std::string>& GetExtNames() const noexcept { return description_.extNames; }
  const std::vector<std::string>& GetFileTypes() const noexcept { return description_.fileTypes; }
  // True when one of the masks is "*.ext" for `extension` (without the dot), compared without regard to case.
  bool NamesExtension(const std::string& extension) const;
  // Whether the library is loaded in this process (a list made from another process's catalogue has none).
  bool Loaded() const noexcept { return library_ != nullptr; }

  // Made by MakeSPI, which picks the class.
  TSPI(SpiDescription description, std::shared_ptr<const SharedLibrary> library, const SpiEntryPoints& entries);

 protected:
  const SpiEntryPoints& entries() const noexcept { return entries_; }
  const std::shared_ptr<const SharedLibrary>& sharedLibrary() const noexcept { return library_; }

 private:
  SpiDescription description_;
  std::shared_ptr<const SharedLibrary> library_;  // null when the plug-in is only described
  SpiEntryPoints entries_;
};

// An import plug-in: it reads pictures. Its calls need the library loaded in this process (Loaded()); `file` holds the
// `size` bytes of a picture file given from memory.
class TInSPI final : public TSPI {
 public:
  using TSPI::TSPI;

  // Whether the plug-in reads the file `name`, judged from `head` (at least SPI_HEAD_SIZE bytes, zero past the end).
  bool IsSupported(const std::string& name, const uint8_t* head) const;
  // GetPictureHeader, or for a plug-in without it what GetPictureInfo and GetPictureOrientation tell (the sides 0 when
  // GetPictureInfo fails with anything but SPI_UNKNOWN_FORMAT; no memory estimate). An orientation outside 1 … 8 is
  // taken as 1. With `colour`, the file's colour description goes there, as GetPictureColour gives it (from
  // GetPictureColour itself for a plug-in without GetPictureHeader); header.colour is always left empty, its
  // profile given back to the plug-in.
  int32_t GetPictureHeader(const uint8_t* file, size_t size, SpiPictureHeader& header,
                           ColourDescription* colour = nullptr) const;
  // GetPictureColour, the profile copied and given back to the plug-in; kNone for a plug-in without it, a call that
  // fails and a kind the interface does not name.
  ColourDescription GetPictureColour(const uint8_t* file, size_t size) const;
  // GetPicture. Both outputs are nullptr unless the result is SPI_SUCCESS. With `toSrgb`, a plug-in that reads
  // colours is asked for SPI_COLOURS_TO_SRGB.
  int32_t GetPicture(const uint8_t* file, size_t size, void** bitmapInfo, void** bitmapBits, SpiProgressFn progress,
                     intptr_t user, bool toSrgb = false) const;
  // Whether the plug-in hands pictures over in strips of rows (GetPictureRows).
  bool StreamsRows() const noexcept { return entries().getPictureRows != nullptr; }
  // GetPictureRows, for a plug-in that StreamsRows, with the callbacks and their user value.
  int32_t GetPictureRows(const uint8_t* file, size_t size, SpiRowsStartFn start, SpiRowStripFn rows,
                         SpiProgressFn progress, intptr_t user, bool toSrgb = false) const;
  // Gives a block that GetPicture returned back to the plug-in (SpiFree, or free() when it exports none).
  SpiFreeFn Releaser() const noexcept;
  // Keeps the library loaded while something still holds a block that only its SpiFree may release.
  std::shared_ptr<const void> KeepAlive() const noexcept { return sharedLibrary(); }

 private:
  // The description in `colour`, kNone unless the call `answered`; its profile is given back to the plug-in and
  // `colour.profile` cleared.
  ColourDescription TakeColour(SpiPictureColour& colour, bool answered) const;
  // The flag of a decode from memory, with SPI_COLOURS_TO_SRGB when `toSrgb` and the plug-in reads colours.
  uint32_t DecodeFlag(bool toSrgb) const noexcept;
};

class TAmSPI final : public TSPI {
 public:
  using TSPI::TSPI;
};

class TXnSPI final : public TSPI {
 public:
  using TSPI::TSPI;
};

// The plug-in object its version calls for: "00IN" an import plug-in (TInSPI), "00AM" a TAmSPI, "00XN" a TXnSPI,
// anything else a plain TSPI; `library` is null for a plug-in only described.
std::unique_ptr<TSPI> MakeSPI(SpiDescription description, std::shared_ptr<const SharedLibrary> library = {},
                              const SpiEntryPoints& entries = {});

// Loads the library at `path`, resolves its exports, reads its version before any other call, then its name and
// its formats. Raises PluginError naming the file and the reason when the file does not load, lacks one of the
// four required exports or gives no version.
std::unique_ptr<TSPI> LoadSPI(const std::string& path);

// The meaning of a result code of GetPicture ("broken data").
std::string SpiResultMeaning(int32_t result);

}  // namespace quoddle
