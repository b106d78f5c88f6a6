// Writing the at-the-cap pictures row by row (WebP, whose encoder wants the whole picture, from its YUV planes),
// so that writing one costs little more memory than its file.
#include "support/cap_pictures.h"

#include <gif_lib.h>
#include <png.h>
#include <tiffio.h>
#include <webp/encode.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

// clang-format off
#include <jpeglib.h>  // after cstdio, which it needs
// clang-format on

namespace quoddle::test {

namespace {

// Every channel of the pattern is x plus a multiple of y, modulo 256.
constexpr int32_t kPatternPeriod = 256;

// The result of fclose is dropped, so WriteCapPicture flushes first to learn of a failed write.
// unique_ptr skips the deleter for a null pointer, so a failed fopen never reaches it.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Decides both whether PatternAt varies the alpha and whether WriteTiff stores a fourth channel,
// so the two cannot disagree.
bool HasAlpha(CapFormat format) {
  return format == CapFormat::kPng16Rgba || format == CapFormat::kPng8Rgba || format == CapFormat::kTiffRgbaStrips ||
         format == CapFormat::kTiffRgbaTiles || format == CapFormat::kWebPLossyAlpha;
}

// Colour k of the GIF's table.
PatternPixel GifColour(int k) {
  // The casts wrap modulo 256: entry 100 is red 100, green 155 and blue 700 - 512 = 188. Red alone
  // differs for every k, so no two entries share a colour.
  return {static_cast<uint8_t>(k), static_cast<uint8_t>(255 - k), static_cast<uint8_t>(k * 7), 255};
}
// The cast wraps the sum into the table's 256 entries: (10, 60) gives 310, stored as 54.
uint8_t GifIndex(int32_t x, int32_t y) { return static_cast<uint8_t>(x + 5 * y); }

// Fills `row` with samples of `channels` channels for row y (8 bits, or 16 bits big-endian as PNG stores them).
// The pattern repeats every 256 pixels along a row, so one period is made and then copied along.
void PatternRow(CapFormat format, int32_t y, int32_t width, int channels, int bytesPerSample, uint8_t* row) {
  // A picture narrower than one period is made pixel by pixel in full, and the copying below then
  // has nothing to do.
  const int32_t period = std::min(width, kPatternPeriod);
  uint8_t* out = row;
  for (int32_t x = 0; x < period; ++x) {
    const PatternPixel p = PatternAt(format, x, y);
    const uint8_t samples[4] = {p.r, p.g, p.b, p.a};
    for (int c = 0; c < channels; ++c) {
      // At 16 bits both bytes of a sample are equal, so their order in memory cannot matter: 0x12
      // becomes 0x1212.
      for (int i = 0; i < bytesPerSample; ++i) *out++ = samples[c];  // v × 257 at 16 bits
    }
  }
  const size_t total = static_cast<size_t>(width) * channels * bytesPerSample;
  // Each round copies everything made so far, doubling it, and the last is cut to what is left.
  // Source and target never overlap, as at most `done` bytes are copied. At 16384 RGBA pixels of 8
  // bits, 1024 bytes grow to 65536 in six copies.
  for (size_t done = static_cast<size_t>(out - row); done < total;) {
    const size_t copied = std::min(done, total - done);
    std::memcpy(row + done, row, copied);
    done += copied;
  }
}

// libpng's errors longjmp here; every local is trivially destructible.
std::string WritePng(const CapPicture& picture, std::FILE* file, uint8_t* row) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  // A null `png` leaves `info` null as well, so this one test covers both and setjmp is never
  // reached without a valid struct. Any later libpng error returns here a second time and takes
  // the same cleanup; `row` belongs to the caller and is freed there.
  if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    return "libpng failed";
  }
  const bool deep = picture.format == CapFormat::kPng16Rgba;
  const bool interlaced = picture.format == CapFormat::kPng8Rgba;
  png_init_io(png, file);
  png_set_IHDR(png, info, picture.width, picture.height, deep ? 16 : 8, PNG_COLOR_TYPE_RGBA,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // Without filters the repeating rows reach deflate unchanged, so it finds the repeats itself
  // even at the fastest level.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_level(png, 1);
  png_write_info(png, info);
  // Seven passes for Adam7, one otherwise. Each pass must be given every full row, from which
  // libpng picks the pixels it needs; making the rows anew each time avoids holding the picture in
  // memory.
  const int passes = png_set_interlace_handling(png);
  for (int pass = 0; pass < passes; ++pass) {
    for (int32_t y = 0; y < picture.height; ++y) {
      PatternRow(picture.format, y, picture.width, 4, deep ? 2 : 1, row);
      png_write_row(png, row);
    }
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return "";
}

std::string WriteTiff(const CapPicture& picture, const std::string& path) {
  // TIFFClose also writes out pending data and the directory, so the file is complete only once
  // this handle is destroyed; the early returns rely on it too.
  const std::unique_ptr<TIFF, void (*)(TIFF*)> tiff(TIFFOpen(path.c_str(), "w"), TIFFClose);
  if (!tiff) return "libtiff cannot create the file";
  const bool alpha = HasAlpha(picture.format);
  const uint16_t channels = alpha ? 4 : 3;
  TIFF* t = tiff.get();
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(picture.width));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(picture.height));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, channels);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // The compression must be set before the quality and predictor tags, which libtiff knows only
  // once the deflate codec is chosen.
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  TIFFSetField(t, TIFFTAG_ZIPQUALITY, 1);
  TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);  // rows of constant steps: tiles compress too
  if (alpha) {
    // Marks the fourth channel as alpha that is not multiplied into the colours, which is how
    // PatternAt gives them.
    const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  if (picture.format == CapFormat::kTiffRgbaTiles) {
    constexpr int32_t kTile = 256;
    TIFFSetField(t, TIFFTAG_TILEWIDTH, kTile);
    TIFFSetField(t, TIFFTAG_TILELENGTH, kTile);
    // One tile, 256 * 256 * 4 = 262144 bytes, is reused for the whole picture. Only the RGBA
    // format comes here, so writing four samples a pixel below matches `channels`.
    std::vector<uint8_t> tile(size_t{kTile} * kTile * channels);
    std::vector<uint8_t> row(size_t{kTile} * channels);
    for (int32_t top = 0; top < picture.height; top += kTile) {
      for (int32_t left = 0; left < picture.width; left += kTile) {
        // Tiles are always filled whole, even past a picture's edge, since TIFF stores full tiles
        // and PatternAt takes any coordinates. At the cap they fit exactly, 64 across and 32 down.
        for (int32_t y = 0; y < kTile; ++y) {
          uint8_t* out = tile.data() + size_t(y) * row.size();
          for (int32_t x = 0; x < kTile; ++x) {
            const PatternPixel p = PatternAt(picture.format, left + x, top + y);
            *out++ = p.r, *out++ = p.g, *out++ = p.b, *out++ = p.a;
          }
        }
        if (TIFFWriteTile(t, tile.data(), left, top, 0, 0) < 0) return "libtiff cannot write a tile";
      }
    }
    return "";
  }
  // With one strip a reader meets all 8192 rows as a single compressed block, about 384 MiB once
  // unpacked; 16 rows a strip makes 512 small ones.
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, picture.format == CapFormat::kTiffRgbOneStrip ? picture.height : 16);
  std::vector<uint8_t> row(size_t(picture.width) * channels);
  // Rows go in ascending order because a compressed strip can only be written from its start
  // onwards.
  for (int32_t y = 0; y < picture.height; ++y) {
    PatternRow(picture.format, y, picture.width, channels, 1, row.data());
    if (TIFFWriteScanline(t, row.data(), y, 0) < 0) return "libtiff cannot write a row";
  }
  return "";
}

// libjpeg's default error handler exits the program, which is what a test would want from a broken writer.
std::string WriteJpeg(const CapPicture& picture, std::FILE* file) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr errors{};
  // The error manager must be in place before jpeg_create_compress, which already reports through
  // it.
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = static_cast<JDIMENSION>(picture.width);
  cinfo.image_height = static_cast<JDIMENSION>(picture.height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // The defaults depend on the input colour space set above, and they overwrite quality and scan
  // settings, so those two calls have to follow.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 75, TRUE);
  if (picture.format == CapFormat::kJpegProgressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<uint8_t> row(size_t(picture.width) * 3);
  // jpeg_write_scanlines advances next_scanline, which serves as both the row number and the
  // loop's end.
  while (cinfo.next_scanline < cinfo.image_height) {
    PatternRow(picture.format, static_cast<int32_t>(cinfo.next_scanline), picture.width, 3, 1, row.data());
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return "";
}

std::string WriteGif(const CapPicture& picture, const std::string& path) {
  int error = 0;
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
  if (gif == nullptr) return "giflib cannot create the file";
  GifColorType colours[256];
  for (int k = 0; k < 256; ++k) {
    const PatternPixel c = GifColour(k);
    colours[k] = GifColorType{c.r, c.g, c.b};
  }
  ColorMapObject* map = GifMakeMapObject(256, colours);
  // The chain stops at the first failure and `ok` then skips the row loop. The image gets no
  // colour table of its own, so its pixels use the screen's table.
  bool ok = map != nullptr && EGifPutScreenDesc(gif, picture.width, picture.height, 8, 0, map) == GIF_OK &&
            EGifPutImageDesc(gif, 0, 0, picture.width, picture.height, false, nullptr) == GIF_OK;
  std::vector<GifPixelType> line(size_t(picture.width));
  for (int32_t y = 0; ok && y < picture.height; ++y) {
    for (int32_t x = 0; x < picture.width; ++x) line[size_t(x)] = GifIndex(x, y);
    ok = EGifPutLine(gif, line.data(), picture.width) == GIF_OK;
  }
  // giflib keeps its own copy of the table, so this one can go before the file is closed.
  GifFreeMapObject(map);
  // The close comes first in the expression so that it runs even after a failure; with `ok` in
  // front, a failed write would leave the file open and its memory held.
  ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
  return ok ? "" : "giflib cannot write the file";
}

// The encoder takes the whole picture: its planes (2.5 bytes a pixel) are filled in place, never from RGBA, with
// the pattern's green as luma and its alpha.
std::string WriteWebP(const CapPicture& picture, std::FILE* file) {
  WebPConfig config;
  if (!WebPConfigInit(&config)) return "libwebp version mismatch";
  config.quality = 50;
  config.method = 0;
  config.alpha_quality = 100;
  WebPPicture planes;
  if (!WebPPictureInit(&planes)) return "libwebp version mismatch";
  planes.width = picture.width;
  planes.height = picture.height;
  // Makes the encoder read the YUV planes rather than ARGB. This, the colour space and the sides
  // must be set before WebPPictureAlloc, which sizes the planes from them.
  planes.use_argb = 0;
  planes.colorspace = WEBP_YUV420A;
  if (!WebPPictureAlloc(&planes)) return "cannot allocate the WebP planes";
  for (int32_t y = 0; y < picture.height; ++y) {
    for (int32_t x = 0; x < picture.width; ++x) {
      const PatternPixel p = PatternAt(picture.format, x, y);
      // Planes are indexed by their own stride, which may be larger than the width.
      planes.y[size_t(y) * planes.y_stride + x] = p.g;
      planes.a[size_t(y) * planes.a_stride + x] = p.a;
      // Flat chroma keeps every macroblock's modes alike: at 2^27 pixels, varied modes would not fit the 512 KiB
      // the format allows them.
      if ((x | y) % 2 == 0) {
        // Chroma has half the resolution, so it is written once per 2 × 2 block, where x and y are
        // both even: (4, 6) sets column 2 of row 3. An odd width works too: at 16383, the last
        // even x, 16382, sets the final column, 8191.
        planes.u[size_t(y / 2) * planes.uv_stride + x / 2] = 128;
        planes.v[size_t(y / 2) * planes.uv_stride + x / 2] = 128;
      }
    }
  }
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  planes.writer = WebPMemoryWrite;
  planes.custom_ptr = &writer;
  const bool encoded = WebPEncode(&config, &planes) != 0;
  const int error = planes.error_code;
  // The compressed bytes now live in `writer`, so the large planes are given back before the file
  // is written.
  WebPPictureFree(&planes);
  // A short write, as on a full disk, counts as failure; after a failed encode nothing is written
  // at all.
  const bool written = encoded && std::fwrite(writer.mem, 1, writer.size, file) == writer.size;
  WebPMemoryWriterClear(&writer);
  if (!encoded) return "libwebp cannot encode the picture (error " + std::to_string(error) + ")";
  return written ? "" : "cannot write the picture";
}

}  // namespace

const std::vector<CapPicture>& CapPictures() {
  // Built on the first call and kept until the program ends, so callers may hold on to the
  // reference.
  static const std::vector<CapPicture> pictures = {
      {"png16-rgba.png", "png.spi", CapFormat::kPng16Rgba, kCapWidth, kCapHeight, true},
      {"png8-rgba-interlaced.png", "png.spi", CapFormat::kPng8Rgba, kCapWidth, kCapHeight, true},
      {"tiff-rgba-strips.tif", "tiff.spi", CapFormat::kTiffRgbaStrips, kCapWidth, kCapHeight, true},
      {"tiff-rgb-one-strip.tif", "tiff.spi", CapFormat::kTiffRgbOneStrip, kCapWidth, kCapHeight, true},
      {"tiff-rgba-tiles.tif", "tiff.spi", CapFormat::kTiffRgbaTiles, kCapWidth, kCapHeight, true},
      {"webp-lossy-alpha.webp", "webp.spi", CapFormat::kWebPLossyAlpha, kWebPCapWidth, kCapHeight, false},
      {"jpeg-baseline.jpg", "jpeg.spi", CapFormat::kJpeg, kCapWidth, kCapHeight, false},
      {"jpeg-progressive.jpg", "jpeg.spi", CapFormat::kJpegProgressive, kCapWidth, kCapHeight, false},
      {"gif-256.gif", "gif.spi", CapFormat::kGif, kCapWidth, kCapHeight, true},
  };
  return pictures;
}

PatternPixel PatternAt(CapFormat format, int32_t x, int32_t y) {
  // GIF colours go through the table index, so the expected colour is exactly a table entry: (300,
  // 2) has index 310 - 256 = 54 and colour 54, 201, 122.
  if (format == CapFormat::kGif) return GifColour(GifIndex(x, y));
  // Sums wrap modulo 256: (10, 100) gives red 10, green 100, blue 210 and alpha 310 - 256 = 54.
  // Formats without alpha are opaque.
  const auto a = static_cast<uint8_t>(HasAlpha(format) ? x + 3 * y : 255);
  return {static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>(x + 2 * y), a};
}

std::string WriteCapPicture(const CapPicture& picture, const std::string& path) {
  // The TIFF and GIF writers open the path themselves, so they return before a stream is opened on
  // the same file.
  switch (picture.format) {
    case CapFormat::kTiffRgbaStrips:
    case CapFormat::kTiffRgbOneStrip:
    case CapFormat::kTiffRgbaTiles:
      return WriteTiff(picture, path);
    case CapFormat::kGif:
      return WriteGif(picture, path);
    default:
      break;
  }
  const File file(std::fopen(path.c_str(), "wb"));
  if (!file) return "cannot create " + path;
  std::string failure;
  switch (picture.format) {
    case CapFormat::kPng16Rgba:
    case CapFormat::kPng8Rgba: {
      // Eight bytes a pixel suit 16-bit RGBA and are more than enough for 8-bit. The buffer lives
      // here, outside WritePng, so that libpng's longjmp skips no destructor.
      std::vector<uint8_t> row(size_t(picture.width) * 8);
      failure = WritePng(picture, file.get(), row.data());
      break;
    }
    case CapFormat::kJpeg:
    case CapFormat::kJpegProgressive:
      failure = WriteJpeg(picture, file.get());
      break;
    // Only WebP is left at this point; a format added to the enum without its own case would be
    // written as WebP.
    default:
      failure = WriteWebP(picture, file.get());
      break;
  }
  // Buffered bytes may fail only when flushed, and the closer drops that error. An earlier failure
  // keeps its own message.
  if (failure.empty() && std::fflush(file.get()) != 0) failure = "cannot write " + path;
  return failure;
}

}  // namespace quoddle::test
