// tiff.spi: reads the first page of a TIFF (classic or BigTIFF) from memory through libtiff's RGBA interface.
//
// libtiff reads from the caller's buffer through client procedures (mapped, so strips are never copied out of
// it), and its warnings and errors go to handlers of this handle alone, which drop them. The page is read into the
// 24-bit DIB a band or a scanline at a time (tiff_page.cpp).
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "picture/pixel_cap.h"
#include "spi_exports.h"
#include "tiff_page.h"

namespace quoddle::plugin {
namespace {

// No single block libtiff allocates (a decoded strip or tile, a tag array) may pass 16-bit RGBA at the pixel cap,
// more than any page within the cap decodes into: libtiff's own limit refuses a strip, a tile or a tag that claims
// more, before it allocates.
constexpr tmsize_t kMaxLibraryBlock = static_cast<tmsize_t>(uint64_t{kMaxPicturePixels} * 8);

// The file in memory, as libtiff's client procedures see it.
struct MemoryFile {
  const uint8_t* data;
  uint64_t size;
  uint64_t position;
};

tmsize_t ReadProc(thandle_t handle, void* out, tmsize_t count) {
  auto* file = static_cast<MemoryFile*>(handle);
  if (count <= 0 || file->position >= file->size) return 0;
  const uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(count), file->size - file->position);
  std::memcpy(out, file->data + file->position, n);
  file->position += n;
  return static_cast<tmsize_t>(n);
}

tmsize_t WriteProc(thandle_t, void*, tmsize_t) { return -1; }  // opened for reading only

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
  auto* file = static_cast<MemoryFile*>(handle);
  uint64_t base = 0;
  if (whence == SEEK_CUR) base = file->position;
  if (whence == SEEK_END) base = file->size;
  if (offset > UINT64_MAX - base) return static_cast<toff_t>(-1);
  file->position = base + offset;  // may lie past the end: reads there return nothing
  return file->position;
}

int CloseProc(thandle_t) { return 0; }

toff_t SizeProc(thandle_t handle) { return static_cast<MemoryFile*>(handle)->size; }

// libtiff only reads mapped memory (it maps files read-only itself), so handing it the caller's buffer is safe.
int MapProc(thandle_t handle, void** base, toff_t* size) {
  auto* file = static_cast<MemoryFile*>(handle);
  *base = const_cast<uint8_t*>(file->data);
  *size = file->size;
  return 1;
}

void UnmapProc(thandle_t, void*, toff_t) {}

// Drops a warning or an error of one handle; returning 1 keeps libtiff's process-wide handlers out of it.
int Silence(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct OptionsDeleter {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};
struct TiffDeleter {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffDeleter>;

// Opens the file's first page. SPI_BROKEN_DATA when libtiff cannot read its first directory.
int32_t OpenFirstPage(MemoryFile& file, TiffHandle& tiff) {
  std::unique_ptr<TIFFOpenOptions, OptionsDeleter> options(TIFFOpenOptionsAlloc());
  if (!options) return SPI_NO_MEMORY;
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), Silence, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), Silence, nullptr);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kMaxLibraryBlock);
  tiff.reset(TIFFClientOpenExt("memory", "r", &file, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc, MapProc,
                               UnmapProc, options.get()));
  return tiff ? SPI_SUCCESS : SPI_BROKEN_DATA;
}

// The page's width and height, refused outside 1 … the pixel cap.
int32_t PageSize(TIFF* tiff, uint32_t& width, uint32_t& height) {
  if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height)) {
    return SPI_BROKEN_DATA;
  }
  return WithinPixelCap(width, height) ? SPI_SUCCESS : SPI_BROKEN_DATA;
}

// Dots per inch from the resolution tags, 0 when the page gives none.
uint16_t DotsPerInch(TIFF* tiff, ttag_t tag) {
  float resolution = 0;
  uint16_t unit = RESUNIT_INCH;
  if (!TIFFGetField(tiff, tag, &resolution) || !std::isfinite(resolution) || resolution <= 0) return 0;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
  if (unit == RESUNIT_CENTIMETER) resolution *= 2.54f;
  else if (unit != RESUNIT_INCH) return 0;
  return static_cast<uint16_t>(std::min(65535.0f, std::round(resolution)));
}

// Reads the first page of a TIFF through libtiff (picture_reader.h).
class TiffReader {
 public:
  // A byte order mark and 42 (classic) or 43 (BigTIFF).
  static bool Sniff(const uint8_t* b, size_t size) {
    if (size < 4) return false;
    const bool little = b[0] == 'I' && b[1] == 'I' && (b[2] == 42 || b[2] == 43) && b[3] == 0;
    const bool big = b[0] == 'M' && b[1] == 'M' && b[2] == 0 && (b[3] == 42 || b[3] == 43);
    return little || big;
  }

  // The first directory: the page's size, 24-bit rows, as depth the bits a pixel the page stores, and the
  // Orientation tag (libtiff keeps only 1 … 8 and gives 1 when the tag is missing).
  int32_t ReadHeader(const uint8_t* data, size_t size, PictureHeader& header) {
    file_ = MemoryFile{data, size, 0};
    if (const int32_t result = OpenFirstPage(file_, tiff_); result != SPI_SUCCESS) return result;
    uint32_t width = 0, height = 0;
    if (const int32_t result = PageSize(tiff_.get(), width, height); result != SPI_SUCCESS) return result;
    uint16_t bitsPerSample = 1, samplesPerPixel = 1;
    TIFFGetFieldDefaulted(tiff_.get(), TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
    TIFFGetFieldDefaulted(tiff_.get(), TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
    header.width = width;
    header.height = height;
    header.xDensity = DotsPerInch(tiff_.get(), TIFFTAG_XRESOLUTION);
    header.yDensity = DotsPerInch(tiff_.get(), TIFFTAG_YRESOLUTION);
    // Both tags may hold up to 65535, so their product is formed in 64 bits.
    const int64_t depth = int64_t{bitsPerSample} * samplesPerPixel;
    header.depth = static_cast<int16_t>(std::min<int64_t>(32767, depth));
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tiff_.get(), TIFFTAG_ORIENTATION, &orientation);
    header.orientation = static_cast<uint8_t>(orientation);
    header.rowOrder = RowOrder::kTopDown;  // every page, as stored: the host turns it
    // A layout the RGBA interface cannot read is refused when the decode starts; the header stays readable.
    begun_ = page_.Begin(tiff_.get(), width, height);
    header.libraryBytes = begun_ == SPI_SUCCESS ? page_.Bytes() : 0;
    return SPI_SUCCESS;
  }

  // The ICC profile of a page whose samples the rows keep as RGB or gray (a CMYK or Lab page's rows are made RGB
  // here, which its profile does not describe, and a page of white-is-zero gray is turned over).
  int32_t ReadColour(const uint8_t*, size_t, PictureColour& colour) const {
    uint16_t photometric = PHOTOMETRIC_RGB;
    TIFFGetFieldDefaulted(tiff_.get(), TIFFTAG_PHOTOMETRIC, &photometric);
    if (photometric != PHOTOMETRIC_RGB && photometric != PHOTOMETRIC_YCBCR && photometric != PHOTOMETRIC_MINISBLACK &&
        photometric != PHOTOMETRIC_PALETTE) {
      return SPI_SUCCESS;
    }
    uint32_t size = 0;
    const void* profile = nullptr;
    if (TIFFGetField(tiff_.get(), TIFFTAG_ICCPROFILE, &size, &profile) != 0 && profile != nullptr && size > 0) {
      const auto* bytes = static_cast<const uint8_t*>(profile);
      colour.profile.assign(bytes, bytes + size);
      colour.kind = SPI_COLOUR_ICC;
    }
    return SPI_SUCCESS;
  }

  int32_t StartDecode(const PictureHeader&) const { return begun_; }

  int32_t ReadRows(const PictureHeader&, RowSink& sink, Progress& progress) { return page_.Read(sink, progress); }

 private:
  MemoryFile file_{};  // libtiff reads through it until tiff_ is closed
  TiffHandle tiff_;
  TiffPage page_;      // ended before the file is closed
  int32_t begun_ = SPI_INTERNAL_ERROR;  // how the page's reading began
};

constexpr Format kFormats[] = {{"*.tif;*.tiff", "TIFF file"}};

}  // namespace

const PluginDefinition kPluginDefinition = PluginOf<TiffReader>("Quoddle TIFF reader (libtiff)", kFormats);

}  // namespace quoddle::plugin
