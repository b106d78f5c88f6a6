// Loading one plug-in and calling its reader entry points.
#include "input/spi.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <utility>

#include "base/error.h"
#include "input/info_text.h"

namespace quoddle {

// `description` is taken by value and moved in.
// cppcheck-suppress passedByValue
TSPI::TSPI(SpiDescription description, std::shared_ptr<const SharedLibrary> library, const SpiEntryPoints& entries)
    : description_(std::move(description)), library_(std::move(library)), entries_(entries) {}

// A path without a '/' is already a bare file name and is returned whole.
std::string TSPI::FileName() const {
  const size_t slash = Path().rfind('/');
  return slash == std::string::npos ? Path() : Path().substr(slash + 1);
}

// Each entry may hold several masks, such as "*.jpg;*.jpeg", so an entry is handed whole to
// MasksNameExtension, and the first one that matches ends the search.
bool TSPI::NamesExtension(const std::string& extension) const {
  return std::any_of(GetExtNames().begin(), GetExtNames().end(),
                     [&](const std::string& masks) { return MasksNameExtension(masks, extension); });
}

namespace {

const char* Bytes(const uint8_t* file) { return reinterpret_cast<const char*>(file); }

// A plain range check, which relies on the orientation constants being consecutive: 1 and 8 pass,
// 0 and 9 do not.
bool KnownOrientation(int32_t orientation) {
  return orientation >= SPI_ORIENTATION_AS_STORED && orientation <= SPI_ORIENTATION_TURNED_270;
}

}  // namespace

bool TInSPI::IsSupported(const std::string& name, const uint8_t* head) const {
  return entries().isSupported(name.c_str(), head) != 0;
}

// Takes one of two routes: the plug-in's own GetPictureHeader answers everything in one call, or
// the header is pieced together from the older exports and the optional ones that are present.
int32_t TInSPI::GetPictureHeader(const uint8_t* file, size_t size, SpiPictureHeader& header,
                                 ColourDescription* colour) const {
  header = SpiPictureHeader{};
  const auto length = static_cast<int64_t>(size);
  if (entries().getPictureHeader != nullptr) {
    const int32_t result = entries().getPictureHeader(Bytes(file), length, SPI_INPUT_MEMORY, &header);
    // Runs for a failed call too, and before the header is reset below: the reset would overwrite
    // the profile pointer, and the block could then no longer be released.
    ColourDescription described = TakeColour(header.colour, result == SPI_SUCCESS);
    if (colour != nullptr) *colour = std::move(described);
    // Fields that a failed call filled in part are dropped, so the caller sees an empty header
    // with the error code. The orientation is checked after this, so it ends up valid on failure
    // as well.
    if (result != SPI_SUCCESS) header = SpiPictureHeader{};
    if (!KnownOrientation(header.orientation)) header.orientation = SPI_ORIENTATION_AS_STORED;
    return result;
  }
  // Without the export, the sides come from GetPictureInfo; a plug-in whose GetPictureInfo fails may still deliver
  // through GetPicture, so only "not my format" ends the reader here.
  SpiPictureInfo info{};
  const int32_t result = entries().getPictureInfo(Bytes(file), length, SPI_INPUT_MEMORY, &info);
  std::free(info.info);  // the comment is not used
  if (result == SPI_UNKNOWN_FORMAT) return result;
  // A negative height, such as -480, is stored as 480. INT32_MIN is excluded because its negation
  // does not fit in int32_t. Sides that fail the test stay 0.
  if (result == SPI_SUCCESS && info.width > 0 && info.height != 0 && info.height != INT32_MIN) {
    header.width = info.width;
    header.height = info.height < 0 ? -info.height : info.height;
  }
  // Set before the optional call, and the answer goes to a local first, so a call that fails or
  // gives an unknown value leaves the picture as stored.
  header.orientation = SPI_ORIENTATION_AS_STORED;
  if (entries().getPictureOrientation != nullptr) {
    int32_t orientation = SPI_ORIENTATION_AS_STORED;
    if (entries().getPictureOrientation(Bytes(file), length, SPI_INPUT_MEMORY, &orientation) == SPI_SUCCESS &&
        KnownOrientation(orientation)) {
      header.orientation = orientation;
    }
  }
  header.streams = StreamsRows() ? 1 : 0;
  if (colour != nullptr) *colour = GetPictureColour(file, size);
  // Success is reported even when GetPictureInfo failed with, say, SPI_BROKEN_DATA; a caller
  // recognises unknown sides by their 0, not by the result.
  return SPI_SUCCESS;
}

// The zeroed structure goes to TakeColour whatever the result, because a failed call may still
// have left a profile to release.
ColourDescription TInSPI::GetPictureColour(const uint8_t* file, size_t size) const {
  if (entries().getPictureColour == nullptr) return {};
  SpiPictureColour colour{};
  const int32_t result =
      entries().getPictureColour(Bytes(file), static_cast<int64_t>(size), SPI_INPUT_MEMORY, &colour);
  return TakeColour(colour, result == SPI_SUCCESS);
}

// Ownership of the profile moves into a unique_ptr before anything is tested, so every return
// below releases it through the plug-in's own function. Clearing colour.profile at the same time
// keeps the caller from holding a pointer to a released block.
ColourDescription TInSPI::TakeColour(SpiPictureColour& colour, bool answered) const {
  // The profile belongs to the host once the call returns, whatever it answered.
  const std::unique_ptr<void, SpiFreeFn> profile(std::exchange(colour.profile, nullptr), Releaser());
  ColourDescription description;
  if (!answered) return description;
  using Kind = ColourDescription::Kind;
  switch (colour.kind) {
    case SPI_COLOUR_SRGB: description.kind = Kind::kSrgb; break;
    case SPI_COLOUR_ICC:
      // The kind is set only after this test, so an ICC answer without any bytes comes back as the
      // default description rather than as kIcc with an empty profile.
      if (profile == nullptr || colour.profileSize == 0) return description;
      description.kind = Kind::kIcc;
      // The bytes are copied because the plug-in's block is released when this method returns.
      description.profile.assign(static_cast<const uint8_t*>(profile.get()),
                                 static_cast<const uint8_t*>(profile.get()) + colour.profileSize);
      break;
    case SPI_COLOUR_CODE_POINTS:
      description.kind = Kind::kCodePoints;
      description.primaries = colour.primaries;
      description.transfer = colour.transfer;
      description.matrix = colour.matrix;
      description.fullRange = colour.fullRange != 0;
      break;
    case SPI_COLOUR_GAMMA:
      description.kind = Kind::kGamma;
      description.gamma = colour.gamma;
      std::copy(std::begin(colour.chromaticities), std::end(colour.chromaticities),
                description.chromaticities.begin());
      break;
    // An unnamed kind leaves the default description, so a plug-in with a newer kind is treated as
    // one that describes no colours.
    default: break;
  }
  return description;
}

uint32_t TInSPI::DecodeFlag(bool toSrgb) const noexcept {
  // A plug-in that reads no colours may take any other bit for a kind of input it does not read.
  const uint32_t memory = SPI_INPUT_MEMORY;
  // With toSrgb set but no GetPictureColour export, the result is plain SPI_INPUT_MEMORY, the same
  // flag as without the request.
  return toSrgb && entries().getPictureColour != nullptr ? memory | SPI_COLOURS_TO_SRGB : memory;
}

// Both outputs are cleared before the call, so a plug-in that returns without writing them leaves
// no stray pointers. After success the blocks belong to the caller, who gives them back through
// Releaser while the library is still loaded.
int32_t TInSPI::GetPicture(const uint8_t* file, size_t size, void** bitmapInfo, void** bitmapBits,
                           SpiProgressFn progress, intptr_t user, bool toSrgb) const {
  *bitmapInfo = nullptr;
  *bitmapBits = nullptr;
  const int32_t result = entries().getPicture(Bytes(file), static_cast<int64_t>(size), DecodeFlag(toSrgb),
                                              bitmapInfo, bitmapBits, progress, user);
  if (result != SPI_SUCCESS) {
    // A failed call owns nothing it might have left behind; the interface promises both outputs are null then.
    *bitmapInfo = nullptr;
    *bitmapBits = nullptr;
  }
  return result;
}

// The entry point is called without a null check, so StreamsRows must be true first. The result
// code is passed on unchanged.
int32_t TInSPI::GetPictureRows(const uint8_t* file, size_t size, SpiRowsStartFn start, SpiRowStripFn rows,
                               SpiProgressFn progress, intptr_t user, bool toSrgb) const {
  return entries().getPictureRows(Bytes(file), static_cast<int64_t>(size), DecodeFlag(toSrgb), start, rows,
                                  progress, user);
}

// A block must go back to the allocator it came from, so the plug-in's SpiFree has precedence.
// That function is code inside the library, which is why a holder of blocks also needs KeepAlive.
SpiFreeFn TInSPI::Releaser() const noexcept {
  return entries().spiFree != nullptr ? entries().spiFree : static_cast<SpiFreeFn>(&std::free);
}

// `description` is taken by value and moved in.
// cppcheck-suppress passedByValue
std::unique_ptr<TSPI> MakeSPI(SpiDescription description, std::shared_ptr<const SharedLibrary> library,
                              const SpiEntryPoints& entries) {
  // The match is exact, so "00in" or "00IN " would make a plain TSPI, which is listed but has no
  // reading methods.
  const std::string kind = description.version;
  if (kind == "00IN") return std::make_unique<TInSPI>(std::move(description), std::move(library), entries);
  if (kind == "00AM") return std::make_unique<TAmSPI>(std::move(description), std::move(library), entries);
  if (kind == "00XN") return std::make_unique<TXnSPI>(std::move(description), std::move(library), entries);
  return std::make_unique<TSPI>(std::move(description), std::move(library), entries);
}

// The library is held by a shared_ptr from the start, so any exception raised on the way closes it
// again. On success the new object shares ownership, which keeps the entry points valid as long as
// it lives.
std::unique_ptr<TSPI> LoadSPI(const std::string& path) {
  auto library = std::make_shared<SharedLibrary>(path);
  SpiEntryPoints entries;
  // Require raises at the first missing export, so nothing in the plug-in is called through these
  // pointers until all four are known to exist.
  entries.getPluginInfo = library->Require<SpiGetPluginInfoFn>("GetPluginInfo");
  entries.isSupported = library->Require<SpiIsSupportedFn>("IsSupported");
  entries.getPictureInfo = library->Require<SpiGetPictureInfoFn>("GetPictureInfo");
  entries.getPicture = library->Require<SpiGetPictureFn>("GetPicture");
  // Find leaves nullptr for an absent export. Releaser, StreamsRows, DecodeFlag and the header and
  // colour readers test for that to choose their fallback.
  entries.getPreview = library->Find<SpiGetPictureFn>("GetPreview");
  entries.spiFree = library->Find<SpiFreeFn>("SpiFree");
  entries.getPictureOrientation = library->Find<SpiGetPictureOrientationFn>("GetPictureOrientation");
  entries.getPictureRows = library->Find<SpiGetPictureRowsFn>("GetPictureRows");
  entries.getPictureHeader = library->Find<SpiGetPictureHeaderFn>("GetPictureHeader");
  entries.getPictureColour = library->Find<SpiGetPictureColourFn>("GetPictureColour");

  PluginStrings strings = ReadPluginStrings(entries.getPluginInfo);
  // Without this test an empty version would match no class in MakeSPI and pass as a plain TSPI.
  if (strings.version.empty()) throw PluginError("\"" + path + "\" gives no plug-in version");
  // The values are matched to SpiDescription by position. The first three are all strings and the
  // last two both lists, so a changed field order would still compile and mix them up.
  SpiDescription description{path, std::move(strings.version), std::move(strings.name), std::move(strings.extNames),
                             std::move(strings.fileTypes)};
  return MakeSPI(std::move(description), std::move(library), entries);
}

// A code outside the list keeps its number in the text, so 42 would read "unknown error code 42"
// if no constant had that value.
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
