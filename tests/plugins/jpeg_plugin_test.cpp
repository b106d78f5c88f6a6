// jpeg.spi: the shared plug-in behaviour, every colour space the reader takes (written here with libjpeg), the
// photographs against a plain libjpeg decode, memory, and broken files.
#include <gtest/gtest.h>

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "allocation_log.h"
#include "decode_within.h"
#include "decoded_dib.h"
#include "plugin_contract.h"

namespace quoddle::test {
namespace {

// ---- Files written here -------------------------------------------------------------------------------------

// A 30 × 20 picture of four flat areas, split at x = 16 and y = 8 (whole 8 × 8 blocks, so quality 100 keeps
// them within a level or two), wide enough that 24-bit rows carry padding.
constexpr int kWidth = 30;
// Rows of 24-bit pixels take 90 bytes and are padded to 92. Neither side is a multiple of 8, so
// the last blocks reach past the picture on the right and at the bottom.
constexpr int kHeight = 20;
// The area index is 0 to 3, left to right and then top to bottom: (20, 3) gives 1 + 0 = 1, and
// (20, 10) gives 1 + 2 = 3.
int Area(int x, int y) { return (x >= 16 ? 1 : 0) + (y >= 8 ? 2 : 0); }

constexpr uint8_t kColours[4][3] = {{200, 30, 60}, {20, 180, 90}, {40, 70, 220}, {250, 240, 10}};
constexpr uint8_t kGrays[4] = {30, 100, 170, 240};
// Amounts of cyan, magenta, yellow and black, where 0 is no ink and 255 is full ink. EncodeJpeg
// turns them round for Adobe files, while Expected takes them as they stand here.
constexpr uint8_t kInks[4][4] = {{0, 200, 150, 20}, {180, 0, 120, 40}, {160, 130, 0, 10}, {30, 60, 90, 200}};

// What EncodeJpeg feeds to libjpeg: 1, 3, 4 or 2 samples a pixel, in the order of the names.
enum class Kind { kGray, kColour, kInks, kTwoComponents };

// `kind` picks the samples handed to the encoder, and `stored` the colour space libjpeg converts
// them to in the file, so kInks with JCS_YCCK makes libjpeg convert CMYK to YCCK. The tests fill
// the flags by position: adobe, progressive, arithmetic.
struct Fixture {
  const char* name;
  Kind kind;
  J_COLOR_SPACE stored;
  bool adobe = true;  // inks: an Adobe marker, and the inks stored inverted as Adobe's programs write them
  bool progressive = false;
  bool arithmetic = false;
};

// Writes the four areas as a JPEG in memory. The error manager is libjpeg's standard one, which
// ends the process on a fatal error, so a fixture must hold settings that libjpeg accepts.
std::vector<uint8_t> EncodeJpeg(const Fixture& f, uint8_t densityUnit = 0, uint16_t xDensity = 1,
                                uint16_t yDensity = 1) {
  jpeg_compress_struct c;
  jpeg_error_mgr errors;
  c.err = jpeg_std_error(&errors);
  jpeg_create_compress(&c);
  // A null buffer of size 0 makes jpeg_mem_dest allocate its own with malloc and enlarge it as
  // needed. Both variables must outlive the compression, since libjpeg writes the final address
  // and length into them.
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = kWidth;
  c.image_height = kHeight;
  const int components = f.kind == Kind::kGray ? 1 : f.kind == Kind::kColour ? 3 : f.kind == Kind::kInks ? 4 : 2;
  c.input_components = components;
  c.in_color_space = f.kind == Kind::kGray     ? JCS_GRAYSCALE
                     : f.kind == Kind::kColour ? JCS_RGB
                     : f.kind == Kind::kInks   ? JCS_CMYK
                                               : JCS_UNKNOWN;
  // The defaults depend on in_color_space and input_components, so those are set first. They also
  // choose a stored colour space (YCbCr for RGB input), so the fixture's own is set afterwards.
  jpeg_set_defaults(&c);
  jpeg_set_colorspace(&c, f.stored);
  jpeg_set_quality(&c, 100, TRUE);
  // libjpeg halves the chroma of YCbCr and YCCK both ways by default, and the edge at y = 8 would
  // then run through the middle of a chroma block and blur. With factors of 1, every component
  // keeps full resolution and the edges fall between blocks.
  for (int i = 0; i < components; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
  // jpeg_set_colorspace has already switched the marker on for CMYK, YCCK and RGB. Only inks
  // override it: an RGB file keeps its marker, which tells a reader that the samples are not
  // YCbCr.
  if (f.kind == Kind::kInks) c.write_Adobe_marker = f.adobe;
  c.density_unit = densityUnit;
  c.X_density = xDensity;
  c.Y_density = yDensity;
  // The scan script is built from the stored colour space and the component count, so this has to
  // follow jpeg_set_colorspace.
  if (f.progressive) jpeg_simple_progression(&c);
  c.arith_code = f.arithmetic;
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(kWidth) * components);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const int area = Area(x, y);
      for (int i = 0; i < components; ++i) {
        uint8_t sample = 0;
        if (f.kind == Kind::kGray) sample = kGrays[area];
        if (f.kind == Kind::kColour) sample = kColours[area][i];
        // An ink of 200 is stored as 55 in an Adobe file and as 200 in a plain one. Both must
        // decode to the same picture.
        if (f.kind == Kind::kInks) sample = f.adobe ? 255 - kInks[area][i] : kInks[area][i];
        if (f.kind == Kind::kTwoComponents) sample = kGrays[area];
        row[static_cast<size_t>(x) * components + i] = sample;
      }
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&c, rows, 1);
  }
  // Finishing writes out what is still buffered and sets `out` and `size`, so they are read only
  // after it. Destroying the compressor does not free the buffer, which is left to std::free
  // below.
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::vector<uint8_t> file(out, out + size);
  std::free(out);
  return file;
}

// The red, green and blue each area must come back as: inks over white paper, (255 − ink) · (255 − black) / 255.
std::array<int, 3> Expected(Kind kind, int area) {
  if (kind == Kind::kGray) return {kGrays[area], kGrays[area], kGrays[area]};
  if (kind == Kind::kColour) return {kColours[area][0], kColours[area][1], kColours[area][2]};
  // Adding 127 rounds to the nearest level. Area 0 has inks 0, 200, 150 and black 20: red is (255
  // · 235 + 127) / 255 = 235, green (55 · 235 + 127) / 255 = 51, and blue (105 · 235 + 127) / 255
  // = 97.
  const auto paper = [&](int i) { return ((255 - kInks[area][i]) * (255 - kInks[area][3]) + 127) / 255; };
  return {paper(0), paper(1), paper(2)};
}

// Offset of the first byte of the start-of-frame's height field (FF C0/C1/C2 marker + 2 length + 1 precision).
size_t FrameSizeOffset(const std::vector<uint8_t>& file) {
  // The search starts after the two bytes of the start marker. The bound i + 8 keeps the last byte
  // of the width, which follows the height, inside the file.
  for (size_t i = 2; i + 8 < file.size(); ++i) {
    if (file[i] == 0xFF && file[i + 1] >= 0xC0 && file[i + 1] <= 0xC2) return i + 5;
  }
  // No real offset can be 0, as the smallest is 2 + 5 = 7, so 0 stands for "not found".
  return 0;
}

// Overwrites the size in the frame header, high byte first and height before width: 65500 becomes
// FF DC. `file` is a copy, so the caller's bytes stay as they were, and the compressed data still
// describes only the small picture.
std::vector<uint8_t> WithFrameSize(std::vector<uint8_t> file, uint16_t width, uint16_t height) {
  const size_t at = FrameSizeOffset(file);
  EXPECT_NE(at, 0u);
  file[at] = static_cast<uint8_t>(height >> 8);
  file[at + 1] = static_cast<uint8_t>(height);
  file[at + 2] = static_cast<uint8_t>(width >> 8);
  file[at + 3] = static_cast<uint8_t>(width);
  return file;
}

// The file with its last scan repeated `repeats` more times before the end marker, as a hostile progressive
// file does to keep a decoder busy: every repeat walks the whole picture again.
std::vector<uint8_t> WithRepeatedLastScan(const std::vector<uint8_t>& file, int repeats) {
  size_t lastScan = 0;
  for (size_t i = 0; i + 1 < file.size(); ++i) {
    if (file[i] == 0xFF && file[i + 1] == 0xDA) lastScan = i;  // entropy data never holds FF DA
  }
  // The repeated piece runs from the last start-of-scan marker up to the end marker. Tables
  // defined before that scan stay in force, so they need not be repeated with it.
  const auto scan = file.begin() + static_cast<std::ptrdiff_t>(lastScan);
  // Relies on the file ending in FF D9, as libjpeg's own output does.
  const auto end = file.end() - 2;  // the end marker
  std::vector<uint8_t> out(file.begin(), end);
  for (int i = 0; i < repeats; ++i) out.insert(out.end(), scan, end);
  out.insert(out.end(), end, file.end());
  return out;
}

// A gray file whose frame claims 65500 × 65500 over the few rows of data of a small picture.
std::vector<uint8_t> HugeJpeg() {
  return WithFrameSize(EncodeJpeg({"gray", Kind::kGray, JCS_GRAYSCALE}), 65500, 65500);
}

const PluginUnderTest kPlugin{"jpeg.spi", "*.jpg;*.jpeg;*.jpe;*.jfif", "JPEG file", {".jpg"}, {"photos/rocket.jpg"},
                              HugeJpeg};
INSTANTIATE_TEST_SUITE_P(Shipped, PluginContract, ::testing::Values(kPlugin), PluginName);

// Loaded at the first call and then shared by the tests below.
const LoadedPlugin& Jpeg() {
  static const LoadedPlugin plugin("jpeg.spi");
  return plugin;
}

// ---- A plain libjpeg decode to compare the photographs with -------------------------------------------------

// The picture as libjpeg gives it in RGB: width, height, and the rows top to bottom.
struct Reference {
  int32_t width = 0;
  int32_t height = 0;
  // Three bytes a pixel, with no padding between rows.
  std::vector<uint8_t> rgb;
};

// Decodes with libjpeg's default settings apart from the RGB output. As in EncodeJpeg, a fatal
// error ends the process, so it is meant for whole, valid files.
Reference ReferenceDecode(const std::vector<uint8_t>& file) {
  jpeg_decompress_struct d;
  jpeg_error_mgr errors;
  d.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, file.data(), file.size());
  jpeg_read_header(&d, TRUE);
  // jpeg_read_header picks a default output colour space and jpeg_start_decompress acts on it, so
  // the change must come between the two. The output size is read after the start, which settles
  // it.
  d.out_color_space = JCS_RGB;
  jpeg_start_decompress(&d);
  Reference reference{static_cast<int32_t>(d.output_width), static_cast<int32_t>(d.output_height), {}};
  reference.rgb.resize(size_t{d.output_width} * d.output_height * 3);
  while (d.output_scanline < d.output_height) {
    // output_scanline goes up as rows are read, so it both places the next row in the buffer and
    // ends the loop.
    JSAMPROW rows[1] = {reference.rgb.data() + size_t{d.output_scanline} * d.output_width * 3};
    jpeg_read_scanlines(&d, rows, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return reference;
}

// ---- Tests ----------------------------------------------------------------------------------------------------

TEST(JpegPlugin, TheStartMarkerAloneIsNoJpeg) {
  EXPECT_FALSE(Jpeg().Supports({0xFF, 0xD8}));  // zeros after it
  EXPECT_EQ(DecodeResult(Jpeg(), {0xFF, 0xD8}), SPI_UNKNOWN_FORMAT);
  EXPECT_TRUE(Jpeg().Supports(ReadBytes(DataPath("photos/retina-4000x3000.jpg"))));
}

// Equality to the byte, not a tolerance: both sides decode the same file, so a different inverse
// transform or chroma upsampling would show up here.
TEST(JpegPlugin, PhotographsMatchAPlainLibjpegDecode) {
  for (const char* name : {"photos/rocket.jpg", "photos/retina-4000x3000.jpg"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> file = ReadBytes(DataPath(name));
    PluginPicture picture;
    Jpeg().Decode(file, picture);
    ASSERT_EQ(picture.result, SPI_SUCCESS);
    const DecodedDib dib = ReadDib(picture);
    ASSERT_EQ(dib.fault, "");
    const Reference reference = ReferenceDecode(file);
    EXPECT_EQ(dib.bitCount, 24);
    ASSERT_EQ(dib.width, reference.width);
    ASSERT_EQ(dib.height, reference.height);
    EXPECT_TRUE(dib.rgb == reference.rgb);

    SpiPictureInfo info{};
    EXPECT_EQ(Jpeg().PictureInfo(file, info), SPI_SUCCESS);
    EXPECT_EQ(info.width, dib.width);
    EXPECT_EQ(info.height, dib.height);
    EXPECT_EQ(info.colorDepth, 24);
    EXPECT_EQ(info.info, nullptr);
  }
}

TEST(JpegPlugin, EveryColourSpaceDecodesToItsColours) {
  // The first flag after the colour space is `adobe`, which has no effect on gray and colour
  // files; it is spelled out there only to reach `progressive` and `arithmetic` behind it.
  const Fixture fixtures[] = {
      {"gray", Kind::kGray, JCS_GRAYSCALE},
      {"gray progressive", Kind::kGray, JCS_GRAYSCALE, true, true},
      {"YCbCr", Kind::kColour, JCS_YCbCr},
      {"YCbCr progressive", Kind::kColour, JCS_YCbCr, true, true},
      {"YCbCr arithmetic", Kind::kColour, JCS_YCbCr, true, false, true},
      {"RGB (Adobe transform 0)", Kind::kColour, JCS_RGB},
      {"CMYK, Adobe inverted", Kind::kInks, JCS_CMYK, true},
      {"CMYK, plain", Kind::kInks, JCS_CMYK, false},
      {"CMYK, Adobe inverted, progressive", Kind::kInks, JCS_CMYK, true, true},
      {"YCCK, Adobe inverted", Kind::kInks, JCS_YCCK, true},
  };
  for (const Fixture& f : fixtures) {
    SCOPED_TRACE(f.name);
    const std::vector<uint8_t> file = EncodeJpeg(f);
    PluginPicture picture;
    Jpeg().Decode(file, picture);
    ASSERT_EQ(picture.result, SPI_SUCCESS);
    const DecodedDib dib = ReadDib(picture);
    ASSERT_EQ(dib.fault, "");
    ASSERT_EQ(dib.width, kWidth);
    ASSERT_EQ(dib.height, kHeight);
    EXPECT_EQ(dib.bitCount, f.kind == Kind::kGray ? 8 : 24);
    EXPECT_FALSE(dib.indexPastTable);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const std::array<int, 3> want = Expected(f.kind, Area(x, y));
        const uint8_t* got = dib.Pixel(x, y);
        for (int c = 0; c < 3; ++c) {
          // Three levels leave room for rounding in the transform, the quantisation and the colour
          // conversion. FAIL leaves the test at the first wrong pixel, so a wrong colour space
          // does not report all 600.
          if (std::abs(got[c] - want[c]) > 3) {
            FAIL() << "pixel " << x << ',' << y << " channel " << c << " is " << int{got[c]} << ", not " << want[c];
          }
        }
      }
    }

    SpiPictureInfo info{};
    EXPECT_EQ(Jpeg().PictureInfo(file, info), SPI_SUCCESS);
    EXPECT_EQ(info.width, kWidth);
    EXPECT_EQ(info.height, kHeight);
    EXPECT_EQ(info.colorDepth, f.kind == Kind::kGray ? 8 : 24);
  }
}

TEST(JpegPlugin, PictureInfoGivesTheDensityInDotsPerInch) {
  struct Case {
    uint8_t unit;
    uint16_t x, y;
    uint16_t wantX, wantY;
  };
  const Fixture colour{"YCbCr", Kind::kColour, JCS_YCbCr};
  // Unit 1 is dots per inch and passes through. Unit 2 is dots per centimetre: 100 · 2.54 = 254,
  // and 40 · 2.54 = 101.6 rounds to 102. Unit 0 gives only a pixel aspect ratio, so no density is
  // reported. The two axes differ so that swapping them would fail.
  for (const Case& c : {Case{1, 72, 150, 72, 150}, Case{2, 100, 40, 254, 102}, Case{0, 2, 1, 0, 0}}) {
    SpiPictureInfo info{};
    ASSERT_EQ(Jpeg().PictureInfo(EncodeJpeg(colour, c.unit, c.x, c.y), info), SPI_SUCCESS);
    EXPECT_EQ(info.xDensity, c.wantX) << "unit " << int{c.unit};
    EXPECT_EQ(info.yDensity, c.wantY) << "unit " << int{c.unit};
  }
}

TEST(JpegPlugin, FilesWithoutAPictureAreBrokenData) {
  EXPECT_EQ(DecodeResult(Jpeg(), EncodeJpeg({"two components", Kind::kTwoComponents, JCS_UNKNOWN})),
            SPI_BROKEN_DATA);
  const std::vector<uint8_t> gray = EncodeJpeg({"gray", Kind::kGray, JCS_GRAYSCALE});
  // libjpeg refuses to write an empty picture, so the zero is patched into the header of a good
  // file.
  EXPECT_EQ(DecodeResult(Jpeg(), WithFrameSize(gray, 0, kHeight)), SPI_BROKEN_DATA);
  EXPECT_EQ(DecodeResult(Jpeg(), WithFrameSize(gray, kWidth, 0)), SPI_BROKEN_DATA);
}

TEST(JpegPlugin, ATwelveMegapixelFileMakesOnePictureSizedAllocation) {
  if (!kAllocationsWatched) GTEST_SKIP() << "AddressSanitizer owns the allocator";
  const std::vector<uint8_t> file = ReadBytes(DataPath("photos/retina-4000x3000.jpg"));
  // A row of 4000 · 3 = 12000 bytes needs no padding, so the block is exactly 36,000,000 bytes.
  // Watching from an eighth of that, 4,500,000 bytes, also catches a sizeable partial copy of the
  // picture.
  constexpr size_t kPixelBlock = size_t{4000} * 3 * 3000;
  PluginPicture picture;
  const AllocationLog log = WatchAllocations(kPixelBlock / 8, [&] { Jpeg().Decode(file, picture); });
  ASSERT_EQ(picture.result, SPI_SUCCESS);
  EXPECT_EQ(log.large, 1u);
  EXPECT_EQ(log.largest, kPixelBlock);
}

TEST(JpegPlugin, PicturesBeyondThePixelCapAreRefusedBeforeAnyLargeAllocation) {
  const std::vector<uint8_t> gray = EncodeJpeg({"gray", Kind::kGray, JCS_GRAYSCALE});
  // The cap is 2^27 = 134,217,728 pixels, which is 16384 x 8192. The first size is one row over
  // it, and 65535 x 2049 = 134,281,215 is just over it at the greatest width a JPEG can state.
  // 65500 x 65500 does not fit a signed 32-bit product.
  for (const auto& [width, height] : {std::pair{16384, 8193}, std::pair{65500, 65500}, std::pair{65535, 2049}}) {
    const std::vector<uint8_t> file =
        WithFrameSize(gray, static_cast<uint16_t>(width), static_cast<uint16_t>(height));
    const AllocationLog log = WatchAllocations(size_t{1} << 20, [&] {
      EXPECT_EQ(DecodeResult(Jpeg(), file), SPI_BROKEN_DATA) << width << " x " << height;
    });
    EXPECT_EQ(log.large, 0u) << width << " x " << height;
  }
  // The header alone is still described.
  SpiPictureInfo info{};
  EXPECT_EQ(Jpeg().PictureInfo(WithFrameSize(gray, 65500, 65500), info), SPI_SUCCESS);
  EXPECT_EQ(info.width, 65500);
}

TEST(JpegPlugin, RunningOutOfMemoryIsReported) {
  if (!kAllocationsWatched) GTEST_SKIP() << "AddressSanitizer reserves its address space up front";
  // 16384 × 8192 gray needs a 128 MiB pixel block; the decode gets 32 MiB.
  const std::vector<uint8_t> file = WithFrameSize(EncodeJpeg({"gray", Kind::kGray, JCS_GRAYSCALE}), 16384, 8192);
  // EXPECT_EXIT runs the statement in a child process, so the memory limit does not touch the
  // other tests, and the result of the decode comes back as the exit code. The size is exactly at
  // the pixel cap, so it is memory that stops this decode, not the cap.
  EXPECT_EXIT(ExitWithinAddressSpace(32 << 20, [&] { return DecodeResult(Jpeg(), file); }),
              ::testing::ExitedWithCode(SPI_NO_MEMORY), "");
}

// A file of several scans keeps every coefficient (2 bytes a sample) until its last scan, and the header's estimate
// counts them: at 6000 x 6000, full-resolution colour holds 216 MB of them, and gray at 4000 x 4000 32 MB; a file of
// one scan holds a few rows. The files claim that size over a few rows of data, so they decode, and turn out broken.
TEST(JpegPlugin, TheEstimateCountsTheCoefficientsOfAFileOfSeveralScans) {
  const struct {
    const char* name;
    Fixture fixture;
    uint16_t side;
    uint64_t coefficients;
  } cases[] = {
      {"colour, 6000 x 6000", {"YCbCr", Kind::kColour, JCS_YCbCr, true, true}, 6000, 216'000'000},
      {"gray, 4000 x 4000", {"gray", Kind::kGray, JCS_GRAYSCALE, true, true}, 4000, 32'000'000},
      {"colour in one scan, 4000 x 4000", {"YCbCr", Kind::kColour, JCS_YCbCr}, 4000, 0},
  };
  void* library = ::dlopen(PluginPath("jpeg.spi").c_str(), RTLD_NOW | RTLD_LOCAL);
  for (const auto& c : cases) {
    const std::vector<uint8_t> file = WithFrameSize(EncodeJpeg(c.fixture), c.side, c.side);
    SpiPictureHeader header{};
    ASSERT_EQ(PictureHeaderOf(library, file, header), SPI_SUCCESS) << c.name;
    EXPECT_GE(header.decodeBytes, c.coefficients) << c.name;
    // The 8 MiB above the coefficients is room for row buffers and the like. It also gives the
    // one-scan case its meaning: counting coefficients there would add 4000 · 4000 · 3 · 2 =
    // 96,000,000 bytes and break this bound.
    EXPECT_LE(header.decodeBytes, c.coefficients + (uint64_t{8} << 20)) << c.name;
    EXPECT_EQ(DecodeResult(Jpeg(), file), SPI_BROKEN_DATA) << c.name;
  }
  ::dlclose(library);
}

TEST(JpegPlugin, AFileWithHundredsOfScansIsRefused) {
  const std::vector<uint8_t> progressive = EncodeJpeg({"gray", Kind::kGray, JCS_GRAYSCALE, true, true});
  // Twenty repeats must still decode, so the limit on scans has to leave room for files with more
  // of them than usual.
  EXPECT_EQ(DecodeResult(Jpeg(), WithRepeatedLastScan(progressive, 20)), SPI_SUCCESS);
  EXPECT_EQ(DecodeResult(Jpeg(), WithRepeatedLastScan(progressive, 600)), SPI_BROKEN_DATA);
}

TEST(JpegPlugin, TruncatedFilesAreBrokenData) {
  const std::vector<uint8_t> rocket = ReadBytes(DataPath("photos/rocket.jpg"));
  const std::vector<uint8_t> progressive = EncodeJpeg({"YCbCr", Kind::kColour, JCS_YCbCr, true, true});
  // The cuts run from inside the first markers to 16 bytes before the end. The last one loses only
  // 14 bytes of data besides the end marker, and must still be reported rather than shown with a
  // damaged edge.
  for (size_t length : {size_t{3}, size_t{20}, size_t{700}, size_t{1030}, size_t{2000}, rocket.size() / 2,
                        rocket.size() - 16}) {
    EXPECT_EQ(DecodeResult(Jpeg(), Truncated(rocket, length)), SPI_BROKEN_DATA) << "rocket cut at " << length;
  }
  // A cut progressive file can lose whole later scans and still give a complete but coarse
  // picture, which must not pass for success.
  for (size_t length : {progressive.size() / 3, progressive.size() * 2 / 3}) {
    EXPECT_EQ(DecodeResult(Jpeg(), Truncated(progressive, length)), SPI_BROKEN_DATA)
        << "progressive file cut at " << length;
  }
  SpiPictureInfo info{};
  EXPECT_EQ(Jpeg().PictureInfo(Truncated(rocket, 700), info), SPI_BROKEN_DATA);
  // A failed call leaves the zeroed structure without a width.
  EXPECT_EQ(info.width, 0);
}

TEST(JpegPlugin, AFileLackingOnlyItsEndMarkerDecodesWhole) {
  const std::vector<uint8_t> rocket = ReadBytes(DataPath("photos/rocket.jpg"));
  PluginPicture whole, cut;
  Jpeg().Decode(rocket, whole);
  // Drops just the two bytes FF D9. All picture data is there, so the result must equal the whole
  // file's, unlike the cut of 16 bytes in the test above.
  Jpeg().Decode(Truncated(rocket, rocket.size() - 2), cut);
  ASSERT_EQ(cut.result, SPI_SUCCESS);
  const DecodedDib decoded = ReadDib(cut);
  EXPECT_EQ(decoded.fault, "");
  EXPECT_TRUE(decoded.rgb == ReadDib(whole).rgb);
}

TEST(JpegPlugin, CorruptBytesNeverCrash) {
  const std::vector<uint8_t> rocket = ReadBytes(DataPath("photos/rocket.jpg"));
  const std::vector<uint8_t> progressive = EncodeJpeg({"YCbCr", Kind::kColour, JCS_YCbCr, true, true});
  for (const std::vector<uint8_t>* original : {&rocket, &progressive}) {
    const size_t size = original->size();
    // Every third byte is tried up to 1100, then about 150 places over the file's length. The
    // larger step applies only when size exceeds 1100, so size / 150 is at least 7 and the loop
    // moves on.
    for (size_t at = 0; at < size; at += at < 1100 ? 3 : size / 150) {
      // 0xFF inverts the whole byte and 0x10 flips a single bit.
      for (uint8_t mask : {uint8_t{0xFF}, uint8_t{0x10}}) {
        std::vector<uint8_t> file = *original;
        file[at] ^= mask;
        const int32_t result = DecodeResult(Jpeg(), file);
        // Success is allowed, since a changed byte may still leave a decodable file. Any other
        // code, such as running out of memory, fails the test.
        EXPECT_TRUE(result == SPI_SUCCESS || result == SPI_BROKEN_DATA || result == SPI_UNKNOWN_FORMAT)
            << "byte " << at << " ^ " << int{mask} << " gave " << result;
      }
    }
  }
}

}  // namespace
}  // namespace quoddle::test
