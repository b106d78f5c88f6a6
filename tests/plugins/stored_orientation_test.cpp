// Stored orientation, through the host as the batch tool and the window read pictures: a picture stored in each of
// the eight orientations, in every format that can say so, comes back upright; kept as stored it is the picture
// the file holds, as every reader gave it before orientations were applied. Then the EXIF Orientation reader's
// refusals, on blocks of their exact size and through the readers that find an EXIF block in JPEG, PNG and WebP
// files.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <webp/encode.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "exif_orientation.h"
#include "input/spi_bitmap.h"
#include "plugin_contract.h"
#include "support/pictures.h"
#include "support/temp_folder.h"

namespace quoddle::test {
namespace {

// The upright picture: 48 × 32 in 16 × 16 blocks of six colours far apart, so that every turn and mirror moves a
// block to a place where another colour was.
Picture UprightPattern() {
  static constexpr uint8_t kBlocks[2][3][3] = {{{0, 0, 255}, {0, 200, 0}, {255, 0, 0}},  // blue, green, red
                                               {{255, 255, 0}, {40, 40, 40}, {255, 0, 255}}};
  Picture picture(48, 32);
  for (int32_t y = 0; y < 32; ++y) {
    for (int32_t x = 0; x < 48; ++x) {
      for (int c = 0; c < 3; ++c) picture.row(y)[3 * x + c] = kBlocks[y / 16][x / 16][c];
    }
  }
  return picture;
}

// Where the stored pixel (x, y) of a width × height picture is shown, as EXIF describes each orientation by where
// the stored picture's first row and first column go.
std::pair<int32_t, int32_t> ShownAt(int32_t orientation, int32_t x, int32_t y, int32_t width, int32_t height) {
  switch (orientation) {
    case 2: return {width - 1 - x, y};               // first row at the top, first column at the right
    case 3: return {width - 1 - x, height - 1 - y};  // at the bottom, at the right
    case 4: return {x, height - 1 - y};              // at the bottom, at the left
    case 5: return {y, x};                           // first row at the left, first column at the top
    case 6: return {height - 1 - y, x};              // at the right, at the top
    case 7: return {height - 1 - y, width - 1 - x};  // at the right, at the bottom
    case 8: return {y, width - 1 - x};               // at the left, at the bottom
    default: return {x, y};
  }
}

// The picture a file stores with `orientation` for `upright` to be shown.
Picture StoredFor(const Picture& upright, int32_t orientation) {
  const bool swapped = orientation >= 5;
  const int32_t width = swapped ? upright.height() : upright.width();
  const int32_t height = swapped ? upright.width() : upright.height();
  Picture stored(width, height);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const auto [shownX, shownY] = ShownAt(orientation, x, y, width, height);
      std::copy_n(upright.row(shownY) + 3 * shownX, 3, stored.row(y) + 3 * x);
    }
  }
  return stored;
}

// The largest difference of one channel between two pictures of the same size; 256 when the sizes differ.
int LargestDifference(const Picture& a, const Picture& b) {
  if (a.width() != b.width() || a.height() != b.height()) return 256;
  int largest = 0;
  for (int32_t y = 0; y < a.height(); ++y) {
    for (int32_t x = 0; x < 3 * a.width(); ++x) largest = std::max(largest, std::abs(a.row(y)[x] - b.row(y)[x]));
  }
  return largest;
}

// ---- EXIF blocks and the files that carry them -----------------------------------------------------------------

// An EXIF block, "Exif\0\0" first when `prefixed`: a TIFF header in either byte order, IFD0 with the given
// entries (tag, type, count, value), the value left-justified in its field as a SHORT sits there, and IFD1 after it
// when it has entries.
struct Entry {
  uint16_t tag, type;
  uint32_t count, value;
};
std::vector<uint8_t> ExifBlock(const std::vector<Entry>& entries, bool bigEndian = true, bool prefixed = true,
                               const std::vector<Entry>& ifd1 = {}) {
  std::vector<uint8_t> block;
  if (prefixed) block = {'E', 'x', 'i', 'f', 0, 0};
  auto put = [&](uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      block.push_back(static_cast<uint8_t>(value >> (8 * (bigEndian ? bytes - 1 - i : i))));
    }
  };
  block.push_back(bigEndian ? 'M' : 'I');
  block.push_back(bigEndian ? 'M' : 'I');
  put(42, 2);
  put(8, 4);
  auto directory = [&](const std::vector<Entry>& directoryEntries, uint32_t next) {
    put(static_cast<uint32_t>(directoryEntries.size()), 2);
    for (const Entry& e : directoryEntries) {
      put(e.tag, 2);
      put(e.type, 2);
      put(e.count, 4);
      e.type == 3 ? (put(e.value, 2), put(0, 2)) : put(e.value, 4);
    }
    put(next, 4);
  };
  directory(entries, ifd1.empty() ? 0 : static_cast<uint32_t>(8 + 2 + 12 * entries.size() + 4));
  if (!ifd1.empty()) directory(ifd1, 0);
  return block;
}
std::vector<uint8_t> OrientationBlock(uint32_t orientation, bool bigEndian = true, bool prefixed = true) {
  return ExifBlock({{0x010F, 2, 1, 0}, {0x0112, 3, 1, orientation}}, bigEndian, prefixed);
}

// A baseline JPEG at quality 100 without chroma subsampling, with one APP1 segment holding `app1` when given.
std::vector<uint8_t> WriteJpeg(const Picture& picture, const std::vector<uint8_t>& app1) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr errors{};
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = static_cast<JDIMENSION>(picture.width());
  cinfo.image_height = static_cast<JDIMENSION>(picture.height());
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 100, TRUE);
  cinfo.write_JFIF_header = FALSE;  // so that APP1 follows the start of the picture, as EXIF places it
  for (int c = 0; c < 3; ++c) cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
  jpeg_start_compress(&cinfo, TRUE);
  if (!app1.empty()) jpeg_write_marker(&cinfo, JPEG_APP0 + 1, app1.data(), static_cast<unsigned>(app1.size()));
  for (int32_t y = 0; y < picture.height(); ++y) {
    JSAMPROW row = const_cast<uint8_t*>(picture.row(y));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<uint8_t> file(out, out + size);
  std::free(out);
  return file;
}

void PutBigEndian(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void AppendPngChunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data) {
  PutBigEndian(out, static_cast<uint32_t>(data.size()));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  PutBigEndian(out, static_cast<uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(4 + data.size()))));
}

// An 8-bit RGB PNG, with an eXIf chunk holding `exif` before the image data when given.
std::vector<uint8_t> WritePng(const Picture& picture, const std::vector<uint8_t>& exif) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.width());
  image.height = static_cast<png_uint_32>(picture.height());
  image.format = PNG_FORMAT_BGR;
  png_alloc_size_t size = 0;
  const auto stride = static_cast<png_int_32>(picture.stride());
  png_image_write_to_memory(&image, nullptr, &size, 0, picture.row(0), stride, nullptr);
  std::vector<uint8_t> png(size);
  png_image_write_to_memory(&image, png.data(), &size, 0, picture.row(0), stride, nullptr);
  png.resize(size);
  if (exif.empty()) return png;
  // After the signature and IHDR (8 + 25 bytes).
  std::vector<uint8_t> file(png.begin(), png.begin() + 33);
  AppendPngChunk(file, "eXIf", exif);
  file.insert(file.end(), png.begin() + 33, png.end());
  return file;
}

// A lossless WebP in the extended container, with an EXIF chunk holding `exif` after the bitstream when given.
std::vector<uint8_t> WriteWebP(const Picture& picture, const std::vector<uint8_t>& exif) {
  uint8_t* encoded = nullptr;
  const size_t size = WebPEncodeLosslessBGR(picture.row(0), picture.width(), picture.height(),
                                            static_cast<int>(picture.stride()), &encoded);
  const std::vector<uint8_t> simple(encoded, encoded + size);  // RIFF, size, WEBP, then the VP8L chunk
  WebPFree(encoded);
  auto le = [](std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  };
  std::vector<uint8_t> chunks = {'V', 'P', '8', 'X'};
  le(chunks, 10, 4);
  le(chunks, exif.empty() ? 0 : 0x08, 4);  // the EXIF flag, and three reserved bytes
  le(chunks, static_cast<uint32_t>(picture.width() - 1), 3);
  le(chunks, static_cast<uint32_t>(picture.height() - 1), 3);
  chunks.insert(chunks.end(), simple.begin() + 12, simple.end());
  if (!exif.empty()) {
    chunks.insert(chunks.end(), {'E', 'X', 'I', 'F'});
    le(chunks, static_cast<uint32_t>(exif.size()), 4);
    chunks.insert(chunks.end(), exif.begin(), exif.end());
    if (exif.size() % 2 != 0) chunks.push_back(0);
  }
  std::vector<uint8_t> file = {'R', 'I', 'F', 'F'};
  le(file, static_cast<uint32_t>(4 + chunks.size()), 4);
  file.insert(file.end(), {'W', 'E', 'B', 'P'});
  file.insert(file.end(), chunks.begin(), chunks.end());
  return file;
}

// An 8-bit RGB TIFF whose Orientation tag says `orientation`, written into `path`.
std::vector<uint8_t> WriteTiff(const Picture& picture, int32_t orientation, const std::string& path) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  if (tiff == nullptr) return {};
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(picture.width()));
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(picture.height()));
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_ORIENTATION, static_cast<uint16_t>(orientation));
  std::vector<uint8_t> row(3 * static_cast<size_t>(picture.width()));
  for (int32_t y = 0; y < picture.height(); ++y) {
    for (int32_t x = 0; x < picture.width(); ++x) {
      for (int c = 0; c < 3; ++c) row[3 * x + c] = picture.row(y)[3 * x + 2 - c];
    }
    TIFFWriteScanline(tiff, row.data(), static_cast<uint32_t>(y), 0);
  }
  TIFFClose(tiff);
  return ReadBytes(path);
}

// ---- Every format, every orientation ---------------------------------------------------------------------------

struct StoringFormat {
  const char* name;
  const char* extension;
  // The file holding `stored` with `orientation`; `path` is where it will lie, for writers that need a file.
  std::function<std::vector<uint8_t>(const Picture& stored, int32_t orientation, const std::string& path)> write;
  int tolerance;  // how far a lossy format's colours may stray from the pattern's
};

const std::vector<StoringFormat>& StoringFormats() {
  static const std::vector<StoringFormat> formats = {
      {"JPEG, EXIF in APP1", ".jpg",
       [](const Picture& p, int32_t o, const std::string&) { return WriteJpeg(p, OrientationBlock(o, o % 2 == 0)); },
       4},
      {"PNG, eXIf chunk", ".png",
       [](const Picture& p, int32_t o, const std::string&) { return WritePng(p, OrientationBlock(o, o < 5, false)); },
       0},
      {"WebP, EXIF chunk", ".webp",
       [](const Picture& p, int32_t o, const std::string&) { return WriteWebP(p, OrientationBlock(o, o > 4, false)); },
       0},
      {"TIFF, Orientation tag", ".tif",
       [](const Picture& p, int32_t o, const std::string& path) { return WriteTiff(p, o, path); }, 0},
  };
  return formats;
}

const TSPIs& ShippedPlugins() {
  static const TSPIs plugins({{TSPISearchOption::spsAppPluginDir, QUODDLE_PLUGIN_BUILD_DIR}});
  return plugins;
}

// The picture of the file stored as upright (orientation 1) is the pattern, within a lossy format's tolerance; the
// other seven read exactly as that one, pixel for pixel (a JPEG's flat 16 × 16 blocks decode alike wherever they
// lie), and kept as stored they are exactly its stored form.
TEST(StoredOrientation, EveryOrientationOfEveryFormatReadsUprightAndKeptAsStoredAsBefore) {
  const TempFolder temp;
  for (const StoringFormat& format : StoringFormats()) {
    Picture reference;  // the upright picture as this format's reader gives it
    for (int32_t orientation = 1; orientation <= 8; ++orientation) {
      SCOPED_TRACE(std::string(format.name) + ", orientation " + std::to_string(orientation));
      const std::string path = temp / ("stored-" + std::to_string(orientation) + format.extension);
      const std::vector<uint8_t> file = format.write(StoredFor(UprightPattern(), orientation), orientation, path);
      ASSERT_FALSE(file.empty());
      WriteFile(path, std::string(file.begin(), file.end()));

      const Picture upright = ReadPictureFile(path, &ShippedPlugins());
      if (orientation == 1) {
        ASSERT_LE(LargestDifference(upright, UprightPattern()), format.tolerance);
        reference = upright;
      }
      EXPECT_TRUE(SamePixels(upright, reference));
      const Picture kept = ReadPictureFile(path, &ShippedPlugins(), {.keepStoredOrientation = true});
      EXPECT_TRUE(SamePixels(kept, StoredFor(reference, orientation)));
    }
  }
}

// Kept as stored, a JPEG with an orientation gives exactly the pixels of the same file without one: its APP1
// segment turned into an APP2 segment of the same length, which no reader looks into.
TEST(StoredOrientation, AJpegKeptAsStoredIsExactlyTheFileWithoutItsOrientation) {
  const TempFolder temp;
  const Picture stored = StoredFor(UprightPattern(), 6);
  std::vector<uint8_t> file = WriteJpeg(stored, OrientationBlock(6));
  const std::string turned = temp / "turned.jpg";
  WriteFile(turned, std::string(file.begin(), file.end()));
  ASSERT_EQ(file[2], 0xFF);
  ASSERT_EQ(file[3], 0xE1);  // jpeg_write_marker put APP1 right after the start of the picture
  file[3] = 0xE2;
  const std::string plain = temp / "plain.jpg";
  WriteFile(plain, std::string(file.begin(), file.end()));
  const Picture kept = ReadPictureFile(turned, &ShippedPlugins(), {.keepStoredOrientation = true});
  EXPECT_TRUE(SamePixels(kept, ReadPictureFile(plain, &ShippedPlugins())));
  EXPECT_EQ(kept.width(), 32);
  EXPECT_EQ(ReadPictureFile(turned, &ShippedPlugins()).width(), 48);
}

// ---- The EXIF reader's refusals --------------------------------------------------------------------------------

TEST(StoredOrientation, AnExifBlockGivesItsOrientationOnlyWhenItIsWellFormed) {
  constexpr uint16_t kShort = 3, kLong = 4;
  std::vector<uint8_t> cutIfd = OrientationBlock(6);
  cutIfd.resize(cutIfd.size() - 10);  // IFD0 declares two entries; the second runs past the block
  std::vector<uint8_t> farIfd = OrientationBlock(6);
  farIfd[6 + 7] = 0x80;  // IFD0 at 128, past the block
  std::vector<uint8_t> notTiff = OrientationBlock(6);
  notTiff[6 + 3] = 43;  // BigTIFF's number
  std::vector<uint8_t> cutCount = OrientationBlock(6);
  cutCount[6 + 7] = static_cast<uint8_t>(cutCount.size() - 6 - 1);  // IFD0 at the last byte: half its entry count
  std::vector<uint8_t> farthestIfd = OrientationBlock(6);
  std::fill_n(farthestIfd.begin() + 6 + 4, 4, 0xFF);  // IFD0 at 2^32 - 1
  std::vector<uint8_t> overlongIfd = ExifBlock({{0x0112, kShort, 1, 6}});
  overlongIfd[6 + 8] = overlongIfd[6 + 9] = 0xFF;  // 65535 entries declared, one in the block
  const struct {
    const char* what;
    std::vector<uint8_t> block;
    int32_t orientation;
  } cases[] = {
      {"big-endian", OrientationBlock(8), 8},
      {"little-endian", OrientationBlock(5, false), 5},
      {"first among other tags", ExifBlock({{0x0112, kShort, 1, 3}, {0x011A, 5, 1, 200}}), 3},
      {"0, outside 1 ... 8", OrientationBlock(0), 1},
      {"9, outside 1 ... 8", OrientationBlock(9), 1},
      {"a LONG", ExifBlock({{0x0112, kLong, 1, 6}}), 1},
      {"two SHORTs", ExifBlock({{0x0112, kShort, 2, 6}}), 1},
      {"no Orientation tag", ExifBlock({{0x010F, 2, 1, 0}}), 1},
      {"IFD0 cut short", cutIfd, 1},
      {"IFD0 past the block", farIfd, 1},
      {"IFD0 at 2^32 - 1", farthestIfd, 1},
      {"IFD0's entry count cut", cutCount, 1},
      {"more entries declared than the block holds, the Orientation whole", overlongIfd, 6},
      {"the Orientation twice: the first counts", ExifBlock({{0x0112, kShort, 1, 6}, {0x0112, kShort, 1, 3}}), 6},
      {"the Orientation in IFD1 only", ExifBlock({{0x010F, 2, 1, 0}}, true, true, {{0x0112, kShort, 1, 6}}), 1},
      {"not a TIFF header", notTiff, 1},
      {"the TIFF header cut", {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0}, 1},
      {"an empty block", {'E', 'x', 'i', 'f', 0, 0}, 1},
  };
  const LoadedPlugin jpeg("jpeg.spi"), png("png.spi"), webp("webp.spi");
  const Picture picture = UprightPattern();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> bare(c.block.begin() + 6, c.block.end());  // PNG and WebP hold no "Exif\0\0"
    // Alone, in blocks of their exact size, so that a read past the end is one past the allocation.
    for (const std::vector<uint8_t>* block : {&c.block, &bare}) {
      const auto exact = std::make_unique<uint8_t[]>(block->size());
      std::copy(block->begin(), block->end(), exact.get());
      EXPECT_EQ(plugin::ExifOrientation(exact.get(), block->size()), c.orientation);
    }
    EXPECT_EQ(jpeg.Orientation(WriteJpeg(picture, c.block)), c.orientation);
    EXPECT_EQ(png.Orientation(WritePng(picture, bare)), c.orientation);
    EXPECT_EQ(webp.Orientation(WriteWebP(picture, bare)), c.orientation);
  }
}

// Where the block lies: JPEG reads the first APP1 segment that holds EXIF, before the first scan; PNG reads an eXIf
// chunk anywhere before IEND whose CRC holds.
TEST(StoredOrientation, OnlyTheBlockTheFormatPlacesIsRead) {
  const Picture picture = UprightPattern();
  const LoadedPlugin jpeg("jpeg.spi"), png("png.spi");

  std::vector<uint8_t> xmpFirst = WriteJpeg(picture, {'h', 't', 't', 'p', ':', '/', '/', 0});
  const std::vector<uint8_t> exif = OrientationBlock(7);
  std::vector<uint8_t> segment = {0xFF, 0xE1, static_cast<uint8_t>((exif.size() + 2) >> 8),
                                  static_cast<uint8_t>(exif.size() + 2)};
  segment.insert(segment.end(), exif.begin(), exif.end());
  xmpFirst.insert(xmpFirst.begin() + 2 + 12, segment.begin(), segment.end());  // after SOI and the 8-byte APP1
  EXPECT_EQ(jpeg.Orientation(xmpFirst), 7) << "an APP1 without EXIF comes first";
  std::vector<uint8_t> twoBlocks = WriteJpeg(picture, OrientationBlock(3));
  twoBlocks.insert(twoBlocks.begin() + 2, segment.begin(), segment.end());
  EXPECT_EQ(jpeg.Orientation(twoBlocks), 7) << "two EXIF segments: the first counts";
  std::vector<uint8_t> afterScan = WriteJpeg(picture, {});
  afterScan.insert(afterScan.end() - 2, segment.begin(), segment.end());  // before the end-of-picture marker
  EXPECT_EQ(jpeg.Orientation(afterScan), 1) << "EXIF after the scan";

  const std::vector<uint8_t> bare(exif.begin() + 6, exif.end());
  const std::vector<uint8_t> plain = WritePng(picture, {});
  std::vector<uint8_t> afterData(plain.begin(), plain.end() - 12);  // IEND is the last 12 bytes
  AppendPngChunk(afterData, "eXIf", bare);
  std::vector<uint8_t> pastEnd = plain;
  AppendPngChunk(afterData, "IEND", {});
  AppendPngChunk(pastEnd, "eXIf", bare);
  std::vector<uint8_t> badCrc = WritePng(picture, bare);
  badCrc[33 + 8 + bare.size()] ^= 1;
  EXPECT_EQ(png.Orientation(afterData), 7) << "eXIf after the image data";
  EXPECT_EQ(png.Orientation(pastEnd), 1) << "eXIf after IEND";
  EXPECT_EQ(png.Orientation(badCrc), 1) << "eXIf whose CRC is wrong";
}

}  // namespace
}  // namespace quoddle::test
