// png.spi: reads a PNG file from memory with libpng. libpng's transformations bring every colour type and depth to
// 8-bit indices, gray, BGR or BGRA, 16-bit samples losing their low byte as each row is read. Indices, gray and BGR
// rows are filled in the DIB's own rows (every pass of an interlaced file lands in them); BGRA rows go through one
// row of scratch and are composited over white into 24-bit rows, only the pixels of the current pass at a time. The
// pixel block is thus the only picture-sized allocation, and never larger than the 24-bit picture. Samples are raw:
// no gamma, no colour profile.
//
// libpng reports errors through our error function, which must not return: it longjmps back to the setjmp in
// RunContained, which each step of the reader runs under. Every frame a jump can cross holds only trivially
// destructible locals, and everything that has to be released afterwards lives in PngRun, which the reader owns and
// cleans up. A CRC error in a critical chunk is an error (libpng's default); one in an ancillary chunk drops that
// chunk.
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "exif_orientation.h"
#include "picture/pixel_cap.h"
#include "png_rows.h"
#include "spi_exports.h"

namespace quoddle::plugin {

namespace {

// libpng keeps a few rows of up to 8 bytes a pixel; with at most 1,000,000 pixels a row (libpng's own default)
// they stay near 24 MB at most, however the width and height share the pixel cap.
constexpr png_uint_32 kMaxWidth = 1'000'000;

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// One decode: the file, libpng's structures, and what the callbacks leave behind.
struct PngRun {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t offset = 0;
  bool outOfMemory = false;
  png_structp png = nullptr;
  png_infop info = nullptr;
  uint8_t* scratchRow = nullptr;  // a row as libpng gives it, before it is placed in the DIB's row

  PngRun() = default;
  PngRun(const PngRun&) = delete;
  PngRun& operator=(const PngRun&) = delete;
  ~PngRun() {
    if (png != nullptr) png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    std::free(scratchRow);
  }
};

[[noreturn]] void ErrorFn(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void WarningFn(png_structp, png_const_charp) {}  // nothing is printed

png_voidp MallocFn(png_structp png, png_alloc_size_t size) {
  void* block = std::malloc(size);
  if (block == nullptr) static_cast<PngRun*>(png_get_mem_ptr(png))->outOfMemory = true;
  return block;
}

void FreeFn(png_structp, png_voidp block) { std::free(block); }

void ReadFn(png_structp png, png_bytep out, size_t length) {
  auto* run = static_cast<PngRun*>(png_get_io_ptr(png));
  if (length > run->size - run->offset) png_error(png, "the file ends early");
  std::memcpy(out, run->data + run->offset, length);
  run->offset += length;
}

// Builds libpng's structures. Only the chunks that change pixels (PLTE, tRNS) and pHYs are read; the rest, the
// compressed text and colour profiles among them, are skipped unread.
int32_t Create(PngRun& run, const uint8_t* data, size_t size) {
  run.data = data;
  run.size = size;
  run.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &run, ErrorFn, WarningFn, &run, MallocFn, FreeFn);
  if (run.png == nullptr) return SPI_NO_MEMORY;
  run.info = png_create_info_struct(run.png);
  if (run.info == nullptr) return SPI_NO_MEMORY;
  png_set_read_fn(run.png, &run, ReadFn);
  png_set_user_limits(run.png, kMaxWidth, static_cast<png_uint_32>(kMaxPicturePixels));
  // zlib's Adler-32 of the inflated data took a quarter of a 16-bit RGBA picture's decode; the CRC of every chunk,
  // over the compressed data, still finds data damaged on its way.
  png_set_option(run.png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
  png_set_keep_unknown_chunks(run.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  // The density, and the chunks that describe the colours (ReadColour).
  static constexpr png_byte kRead[] = "pHYs\0iCCP\0sRGB\0gAMA\0cHRM";
  png_set_keep_unknown_chunks(run.png, PNG_HANDLE_CHUNK_AS_DEFAULT, kRead, 5);
  return SPI_SUCCESS;
}

// Runs `step` under the setjmp that ErrorFn returns to. No local here may need a destructor.
template <typename Step>
int32_t RunContained(PngRun& run, Step step) {
  // NOLINTNEXTLINE(cert-err52-cpp): libpng's error model (see the top); no C++ exception may cross libpng.
  if (setjmp(png_jmpbuf(run.png)) != 0) return run.outOfMemory ? SPI_NO_MEMORY : SPI_BROKEN_DATA;
  return step(run);
}

Output OutputOf(png_structp png, png_infop info) {
  const bool transparent = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  switch (png_get_color_type(png, info)) {
    case PNG_COLOR_TYPE_PALETTE:
      return transparent ? Output::kBgra : Output::kPalette;
    case PNG_COLOR_TYPE_GRAY:
      return transparent ? Output::kBgra : Output::kGray;
    case PNG_COLOR_TYPE_RGB:
      return transparent ? Output::kBgra : Output::kBgr;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      if (png_get_interlace_type(png, info) == PNG_INTERLACE_NONE) {
        return png_get_bit_depth(png, info) == 16 ? Output::kRgba16 : Output::kRgba;
      }
      return Output::kBgra;
    default:
      return Output::kBgra;  // gray with an alpha channel
  }
}

// What libpng and the reader hold while the rows are read: libpng's row and the row above it, at up to 8 bytes a
// pixel with its transformations, the reader's row beside them, and zlib's window and tables.
uint64_t LibpngBytes(uint64_t width) {
  constexpr uint64_t kInflateBytes = uint64_t{256} << 10;
  constexpr uint64_t kRowBytesAPixel = 24;  // three rows of up to 8 bytes a pixel
  return width * kRowBytesAPixel + kInflateBytes;
}

uint16_t DotsPerInch(png_uint_32 perMetre) {
  return static_cast<uint16_t>(std::min<uint64_t>((uint64_t{perMetre} * 254 + 5000) / 10000, 65535));
}

// Asks libpng for rows of 8-bit samples in the form of `output`: indices, gray, BGR or BGRA; or RGBA as stored.
void SetTransforms(png_structp png, png_infop info, Output output) {
  if (output == Output::kRgba || output == Output::kRgba16) return;
  if (png_get_bit_depth(png, info) == 16) png_set_strip_16(png);  // the high byte
  switch (output) {
    case Output::kPalette:
      png_set_packing(png);  // one index a byte
      break;
    case Output::kGray:
      png_set_expand_gray_1_2_4_to_8(png);
      break;
    case Output::kBgr:
      png_set_bgr(png);
      break;
    case Output::kBgra:
      png_set_expand(png);  // palette to colour, gray to 8 bits, tRNS to alpha
      png_set_gray_to_rgb(png);
      png_set_bgr(png);
      break;
    default:
      break;
  }
}

// The file's colour table as the DIB's palette; false when the file has none.
bool ReadPalette(const PngRun& run, PictureHeader& header) {
  png_colorp colours = nullptr;
  int colourCount = 0;
  if (png_get_PLTE(run.png, run.info, &colours, &colourCount) == 0) return false;
  header.paletteCount = static_cast<uint32_t>(colourCount);
  for (uint32_t i = 0; i < header.paletteCount; ++i) {
    header.SetColour(i, colours[i].red, colours[i].green, colours[i].blue);
  }
  return true;
}

uint32_t BigEndian32(const uint8_t* at) {
  return uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 | uint32_t{at[2]} << 8 | at[3];
}

// Whether four bytes can be a chunk's type: letters only. Zeros where a chunk must start end the walk below.
bool IsChunkType(const uint8_t* type) {
  return std::all_of(type, type + 4, [](uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

// The orientation of the file's eXIf chunk, which may stand anywhere before IEND, after the image data too: the
// walk reads each chunk's length and type and skips its data, so it costs a few bytes a chunk and reads nothing past
// the file, and stops at the first four bytes that cannot be a chunk's type. Only the eXIf chunk itself is read, once
// its CRC holds (an ancillary chunk with a wrong CRC is dropped, as libpng drops the others). A file without one, or a
// walk that runs off the file first, gives 1, as stored.
uint8_t PngExifOrientation(const uint8_t* data, size_t size) {
  constexpr size_t kChunkOverhead = 12;  // length (4), type (4), CRC (4)
  constexpr uint32_t kMaxChunkLength = 0x7FFFFFFF;
  size_t at = sizeof kSignature;
  while (size >= at && size - at >= kChunkOverhead) {
    const uint32_t length = BigEndian32(data + at);
    const uint8_t* type = data + at + 4;
    if (length > kMaxChunkLength || length > size - at - kChunkOverhead || !IsChunkType(type) ||
        std::memcmp(type, "IEND", 4) == 0) {
      break;
    }
    if (std::memcmp(type, "eXIf", 4) == 0) {
      const uLong crc = crc32(crc32(0, nullptr, 0), type, 4 + length);
      if (crc != BigEndian32(type + 4 + length)) return 1;
      return ExifOrientation(type + 4, length);
    }
    at += kChunkOverhead + length;
  }
  return 1;
}

// Reads a PNG through libpng, a step under RunContained each (picture_reader.h).
class PngReader {
 public:
  // The 8-byte PNG signature.
  static bool Sniff(const uint8_t* head, size_t size) {
    return size >= sizeof kSignature && std::memcmp(head, kSignature, sizeof kSignature) == 0;
  }

  // Reads the chunks before the image data: palette files without transparency as 8 bits with their colour table,
  // opaque gray as 8 bits with a gray table, everything else as 24-bit BGR (alpha and tRNS composited over white),
  // and the pHYs density in dots per inch (0 when the file gives none in metres); and the eXIf orientation.
  int32_t ReadHeader(const uint8_t* data, size_t size, PictureHeader& header) {
    const int32_t created = Create(run_, data, size);
    if (created != SPI_SUCCESS) return created;
    return RunContained(run_, [&](PngRun& r) -> int32_t {
      png_read_info(r.png, r.info);
      header.width = png_get_image_width(r.png, r.info);
      header.height = png_get_image_height(r.png, r.info);
      output_ = OutputOf(r.png, r.info);
      header.form = BitCount(output_) == 8 ? PixelForm::kIndexed : PixelForm::kBgr;
      header.depth = static_cast<int16_t>(BitCount(output_));
      if (output_ == Output::kGray) header.UseGrayPalette();
      if (output_ == Output::kPalette && !ReadPalette(r, header)) return SPI_BROKEN_DATA;
      png_uint_32 x = 0, y = 0;
      int unit = PNG_RESOLUTION_UNKNOWN;
      if (png_get_pHYs(r.png, r.info, &x, &y, &unit) != 0 && unit == PNG_RESOLUTION_METER) {
        header.xDensity = DotsPerInch(x);
        header.yDensity = DotsPerInch(y);
      }
      // Every pass of an interlaced file visits every row; libpng's limits keep 7 × the height within 7 × 2^27.
      const bool interlaced = png_get_interlace_type(r.png, r.info) != PNG_INTERLACE_NONE;
      header.progressSteps = (interlaced ? 7 : 1) * static_cast<int32_t>(header.height);
      header.rowOrder = interlaced ? RowOrder::kAnyOrder : RowOrder::kTopDown;
      header.orientation = PngExifOrientation(data, size);
      header.libraryBytes = LibpngBytes(header.width);
      return SPI_SUCCESS;
    });
  }

  // The colours the chunks read with the header describe, in the order of precedence: an iCCP profile (libpng
  // inflates it, within its limit on a chunk's memory), an sRGB chunk, or gAMA together with cHRM. A gAMA alone
  // describes no colours here: it is read as sRGB, as most pictures carrying one (often a stray gamma of 1.0) are
  // shown.
  int32_t ReadColour(const uint8_t*, size_t, PictureColour& colour) {
    return RunContained(run_, [&](PngRun& r) -> int32_t {
      png_charp name = nullptr;
      int compression = 0;
      png_bytep profile = nullptr;
      png_uint_32 profileSize = 0;
      int intent = 0;
      png_fixed_point gamma = 0;
      png_fixed_point c[8] = {};
      if (png_get_iCCP(r.png, r.info, &name, &compression, &profile, &profileSize) != 0 && profileSize > 0) {
        colour.kind = SPI_COLOUR_ICC;
        colour.profile.assign(profile, profile + profileSize);
      } else if (png_get_sRGB(r.png, r.info, &intent) != 0) {
        colour.kind = SPI_COLOUR_SRGB;
      } else if (png_get_gAMA_fixed(r.png, r.info, &gamma) != 0 && gamma > 0 &&
                 png_get_cHRM_fixed(r.png, r.info, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7]) != 0) {
        colour.kind = SPI_COLOUR_GAMMA;
        colour.gamma = static_cast<uint32_t>(gamma);
        for (size_t i = 0; i < 8; ++i) colour.chromaticities[i] = static_cast<uint32_t>(std::max(c[i], 0));
      }
      return SPI_SUCCESS;
    });
  }

  // Rows of an interlaced file come a pass at a time, each pass's rows as narrow as the pass, and are placed at
  // their columns here: libpng's own handling widens every pass row to the whole width and then picks the pass's
  // pixels back out of it, which took a third of the decode.
  int32_t ReadRows(const PictureHeader& header, RowSink& sink, Progress& progress) {
    return RunContained(run_, [&](PngRun& r) -> int32_t {
      SetTransforms(r.png, r.info, output_);
      png_read_update_info(r.png, r.info);
      const auto width = static_cast<size_t>(header.width);
      const auto height = static_cast<int32_t>(header.height);
      if (png_get_rowbytes(r.png, r.info) != width * RowPixelBytes(output_)) return SPI_INTERNAL_ERROR;
      const bool interlaced = png_get_interlace_type(r.png, r.info) != PNG_INTERLACE_NONE;
      if (interlaced || Composited(output_)) {
        r.scratchRow = static_cast<uint8_t*>(std::malloc(width * RowPixelBytes(output_)));
        if (r.scratchRow == nullptr) return SPI_NO_MEMORY;
      }
      if (!interlaced) {
        for (int32_t y = 0; y < height; ++y) {
          png_read_row(r.png, r.scratchRow != nullptr ? r.scratchRow : sink.Row(y), nullptr);
          if (r.scratchRow != nullptr) PlaceRow(r.scratchRow, output_, sink.Row(y), width, -1);
          if (progress.Stopped(y + 1)) return SPI_ABORTED;
        }
        return SPI_SUCCESS;
      }
      // libpng hands over no row of a pass without pixels.
      for (int pass = 0; pass < 7; ++pass) {
        const auto rows = static_cast<int32_t>(PNG_PASS_ROWS(header.height, pass));
        if (rows == 0 || PNG_PASS_COLS(header.width, pass) == 0) continue;
        for (int32_t i = 0; i < rows; ++i) {
          png_read_row(r.png, r.scratchRow, nullptr);
          const int32_t y = static_cast<int32_t>(PNG_PASS_START_ROW(pass)) + (i << PNG_PASS_ROW_SHIFT(pass));
          PlaceRow(r.scratchRow, output_, sink.Row(y), width, pass);
          if (progress.Stopped(pass * height + y + 1)) return SPI_ABORTED;
        }
      }
      return SPI_SUCCESS;
    });
  }

 private:
  PngRun run_;
  Output output_ = Output::kBgr;
};

constexpr Format kFormats[] = {{"*.png", "PNG file"}};

}  // namespace

const PluginDefinition kPluginDefinition = PluginOf<PngReader>("Quoddle PNG reader (libpng)", kFormats);

}  // namespace quoddle::plugin
