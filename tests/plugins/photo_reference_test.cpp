// A photo as each format's own encoder writes it (heif-enc, avifenc, cjxl, cwebp), read through its plug-in: the
// ring set lies within a mean difference of 0.5 and a largest one of 8 of the ring set of the format's reference
// decoder's picture (heif-convert for HEIF and AVIF, djxl for JPEG XL, dwebp for WebP), read through png.spi, and a
// lossless file's ring set is that one exactly. The photo is tests/data/photos/chelsea.png (451 x 300: an odd width,
// chroma planes of a rounded-up half), and a 16-bit copy of it for 10-bit HEIF; bench/photos.sh does the same with
// full-size photos.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "input/spi_bitmap.h"
#include "ring/ring_set.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

namespace quoddle {
namespace {

const TSPIs& ShippedPlugins() {
  static const TSPIs plugins({{TSPISearchOption::spsAppPluginDir, QUODDLE_PLUGIN_BUILD_DIR}});
  return plugins;
}

// The ring set of the picture at `path`, read through the shipped plug-ins.
RingData RingOf(const std::string& path) {
  RingData ring{};
  BuildRingSet(ReadPictureFile(path, &ShippedPlugins()), ring);
  return ring;
}

// `picture` as an RGB PNG of 8-bit samples, or of 16-bit ones (each v written as v · 257) when `deep`, with no
// colour profile (the photo's own carries an sRGB profile libpng refuses to write again, as heif-convert would).
void WritePng(const Picture& picture, const std::string& path, bool deep) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  ASSERT_EQ(setjmp(png_jmpbuf(png)), 0);
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width()), static_cast<png_uint_32>(picture.height()),
               deep ? 16 : 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const size_t sampleBytes = deep ? 2 : 1;
  std::vector<uint8_t> row(static_cast<size_t>(picture.width()) * 3 * sampleBytes);
  for (int32_t y = 0; y < picture.height(); ++y) {
    const uint8_t* bgr = picture.row(y);
    for (size_t i = 0; i < row.size(); ++i) row[i] = bgr[i / sampleBytes / 3 * 3 + 2 - i / sampleBytes % 3];
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

struct Coding {
  const char* name;
  const char* extension;
  std::vector<std::string> encode;     // the encoder and its arguments: IN is the photo, OUT the file
  std::vector<std::string> reference;  // the reference decoder: IN is the file, OUT its PNG
  bool deep;                           // the encoder takes the 16-bit photo
  bool lossless;
};

// `words` with IN and OUT replaced by the paths.
std::vector<std::string> Filled(std::vector<std::string> words, const std::string& in, const std::string& out) {
  for (std::string& word : words) word = word == "IN" ? in : word == "OUT" ? out : word;
  return words;
}

TEST(PhotoReference, EachEncodersPhotoGivesTheRingSetOfItsReferenceDecodersPicture) {
  const Coding codings[] = {
      {"HEIF, 8 bits 4:2:0",
       ".heic",
       {"heif-enc", "-q", "80", "-o", "OUT", "IN"},
       {"heif-convert", "IN", "OUT"},
       false,
       false},
      {"HEIF, 10 bits",
       ".heic",
       {"heif-enc", "-q", "80", "-b", "10", "-o", "OUT", "IN"},
       {"heif-convert", "IN", "OUT"},
       true,
       false},
      {"AVIF, 8 bits 4:2:0",
       ".avif",
       {"avifenc", "-j", "1", "-s", "9", "-y", "420", "IN", "OUT"},
       {"heif-convert", "IN", "OUT"},
       false,
       false},
      {"JPEG XL, lossy", ".jxl", {"cjxl", "--quiet", "IN", "OUT"}, {"djxl", "IN", "OUT"}, false, false},
      {"JPEG XL, lossless", ".jxl", {"cjxl", "--quiet", "-d", "0", "IN", "OUT"}, {"djxl", "IN", "OUT"}, false, true},
      {"WebP, lossy",
       ".webp",
       {"cwebp", "-quiet", "-q", "80", "IN", "-o", "OUT"},
       {"dwebp", "IN", "-o", "OUT"},
       false,
       false},
      {"WebP, lossless",
       ".webp",
       {"cwebp", "-quiet", "-lossless", "IN", "-o", "OUT"},
       {"dwebp", "IN", "-o", "OUT"},
       false,
       true},
  };
  const test::TempFolder temp;
  const Picture chelsea = ReadPictureFile(std::string(QUODDLE_TESTDATA_DIR) + "/photos/chelsea.png", &ShippedPlugins());
  const std::string photo = temp / "chelsea.png";
  const std::string deepPhoto = temp / "chelsea-16.png";
  WritePng(chelsea, photo, false);
  WritePng(chelsea, deepPhoto, true);
  for (const Coding& coding : codings) {
    SCOPED_TRACE(coding.name);
    const std::string file = temp / (std::string("photo") + coding.extension);
    const std::string png = temp / "reference.png";
    const std::vector<std::string> encode = Filled(coding.encode, coding.deep ? deepPhoto : photo, file);
    const test::ProgramRun encoded = test::RunProgram("/usr/bin/" + encode[0], {encode.begin() + 1, encode.end()}, {});
    ASSERT_EQ(encoded.status, 0) << encode[0] << " (scripts/packages.sh, TEST_PACKAGES) failed: " << encoded.err;
    const std::vector<std::string> decode = Filled(coding.reference, file, png);
    const test::ProgramRun decoded = test::RunProgram("/usr/bin/" + decode[0], {decode.begin() + 1, decode.end()}, {});
    ASSERT_EQ(decoded.status, 0) << decode[0] << " failed: " << decoded.err;

    RingData read{}, reference{};
    ASSERT_NO_THROW(read = RingOf(file));
    ASSERT_NO_THROW(reference = RingOf(png));
    uint64_t total = 0;
    int largest = 0;
    for (size_t i = 0; i < read.size(); ++i) {
      const int difference = std::abs(int{read[i]} - int{reference[i]});
      total += static_cast<uint64_t>(difference);
      largest = std::max(largest, difference);
    }
    const double mean = static_cast<double>(total) / static_cast<double>(read.size());
    EXPECT_LE(mean, coding.lossless ? 0.0 : 0.5);
    EXPECT_LE(largest, coding.lossless ? 0 : 8);
  }
}

}  // namespace
}  // namespace quoddle
