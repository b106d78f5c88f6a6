// The decoding process seen from the batch tool: the memory budget, the pictures refused from their header alone,
// and what is said when no plug-in was found.
#include <gtest/gtest.h>
#include <tiffio.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/sanitizers.h"
#include "support/temp_folder.h"
#include "support/tree_memory.h"

namespace quoddle {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kMiB = uint64_t{1} << 20;
const std::string kCli = std::string(QUODDLE_BIN_DIR) + "/quoddle-cli";
const std::string kPhoto = std::string(QUODDLE_TESTDATA_DIR) + "/photos/retina-4000x3000.jpg";

// An empty configuration: the shipped plug-ins beside the program are found, and nothing else.
std::vector<std::pair<std::string, std::string>> Session(const test::TempFolder& temp) {
  return {{"XDG_CONFIG_HOME", temp / "config"}};
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A 2048 x 1536 photo-like HEIC (gradients under a fine texture), encoded by heif-enc from a Y4M frame.
std::string MakeHeic(const test::TempFolder& temp) {
  constexpr int kWidth = 2048, kHeight = 1536;
  const std::string frame = temp / "frame.y4m", heic = temp / "photo.heic";
  std::ofstream out(frame, std::ios::binary);
  out << "YUV4MPEG2 W" << kWidth << " H" << kHeight << " F25:1 Ip A1:1 C420jpeg\nFRAME\n";
  std::string plane(size_t{kWidth} * kHeight, '\0');
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const double light = 128 + 90 * std::sin(x / 170.0) * std::cos(y / 130.0) + 20 * std::sin((x * y) / 900.0);
      plane[static_cast<size_t>(y) * kWidth + x] = static_cast<char>(std::clamp(light, 0.0, 255.0));
    }
  }
  out << plane;
  std::string chroma(size_t{kWidth / 2} * (kHeight / 2), '\0');
  for (size_t i = 0; i < chroma.size(); ++i) chroma[i] = static_cast<char>(100 + (i / (kWidth / 2)) % 60);
  out << chroma << std::string(chroma.rbegin(), chroma.rend());
  out.close();
  const test::ProgramRun encoded = test::RunProgram("/usr/bin/heif-enc", {"-q", "50", "-o", heic, frame}, {});
  EXPECT_EQ(encoded.status, 0) << encoded.err;
  return heic;
}

// The "needs about N MiB" of a refusal, in bytes; 0 when the message gives none.
uint64_t NeededBytes(const std::string& message) {
  std::smatch match;
  if (!std::regex_search(message, match, std::regex(R"(needs about ([0-9.]+) (MiB|GiB))"))) return 0;
  return static_cast<uint64_t>(std::stod(match[1]) * (match[2] == "GiB" ? 1024.0 : 1.0) * kMiB);
}

TEST(DecodingProcess, APictureThatCannotFitTheBudgetIsRefusedFromItsHeader) {
  const test::TempFolder temp;
  const test::ProgramRun run =
      test::RunProgram(kCli, {"ring", kPhoto, "-o", temp / "x.rin", "--max-memory", "8M"}, Session(temp));
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(std::regex_match(run.err, std::regex("quoddle-cli: \"" + kPhoto +
                                                   "\": decoding needs about [0-9.]+ MiB, more than the 8.0 MiB "
                                                   "memory budget \\(--max-memory\\)\n")))
      << run.err;
  EXPECT_FALSE(fs::exists(temp / "x.rin"));
}

// Four photos, four jobs, a budget for two of them at once: the memory of the tool and its decoding processes never
// goes past it, and the ring files are those of one job.
TEST(DecodingProcess, ManyJobsStayWithinTheBudgetAndWriteWhatOneJobWrites) {
  const test::TempFolder temp;
  const std::string heic = MakeHeic(temp);
  std::vector<std::string> photos;
  for (int i = 0; i < 4; ++i) {
    photos.push_back(temp / ("p" + std::to_string(i) + ".heic"));
    fs::copy_file(heic, photos.back());
  }
  // What one photo needs, the tool's own part included, as the refusal tells it.
  const test::ProgramRun refused =
      test::RunProgram(kCli, {"ring", photos[0], "-o", temp / "x.rin", "--max-memory", "1M"}, Session(temp));
  const uint64_t one = NeededBytes(refused.err);
  ASSERT_GT(one, 16 * kMiB) << refused.err;
  const uint64_t budget = 2 * one - 16 * kMiB;  // two decodes, one tool
  fs::create_directories(temp / "one");
  fs::create_directories(temp / "four");
  std::vector<std::string> alone = {"ring", "-j", "1", "-d", temp / "one"};
  alone.insert(alone.end(), photos.begin(), photos.end());
  ASSERT_EQ(test::RunProgram(kCli, alone, Session(temp)).status, 0);
  std::vector<std::string> together = {"ring", "-j", "4", "-d", temp / "four", "--max-memory",
                                       std::to_string(budget)};
  together.insert(together.end(), photos.begin(), photos.end());
  const test::WatchedRun watched = test::RunWatchingMemory(kCli, together, Session(temp), temp.path());
  ASSERT_EQ(watched.run.status, 0) << watched.run.err;
  // AddressSanitizer's shadow and quarantine are memory the budget does not plan for.
  if (!test::kAddressSanitizer) {
    EXPECT_LE(watched.peakBytes, budget) << "peak " << watched.peakBytes / kMiB << " MiB, budget " << budget / kMiB;
  }
  for (int i = 0; i < 4; ++i) {
    const std::string ring = "p" + std::to_string(i) + ".rin";
    EXPECT_EQ(ReadFile(temp / ("four/" + ring)), ReadFile(temp / ("one/" + ring))) << ring;
  }
}

// A strip two pixels wide and 50,000,000 tall in a few hundred kilobytes of deflated zeros: its header gives its
// sides, and the ring set's limit of 262,144 rows refuses it before a row is decoded.
TEST(DecodingProcess, AStripTallerThanTheRingSetsLimitIsRefusedFromItsHeader) {
  const test::TempFolder temp;
  const std::string path = temp / "strip.tif";
  constexpr uint32_t kHeight = 50'000'000, kStripRows = 65536;
  TIFF* tiff = TIFFOpen(path.c_str(), "w8");
  ASSERT_NE(tiff, nullptr);
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 2);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kHeight);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, kStripRows);
  const std::vector<uint8_t> zeros(size_t{6} * kStripRows, 0);
  std::vector<uint8_t> packed(compressBound(zeros.size()));
  uLongf packedSize = packed.size();
  ASSERT_EQ(compress2(packed.data(), &packedSize, zeros.data(), zeros.size(), 9), Z_OK);
  for (uint32_t strip = 0; strip < (kHeight + kStripRows - 1) / kStripRows; ++strip) {
    ASSERT_GE(TIFFWriteRawStrip(tiff, strip, packed.data(), static_cast<tmsize_t>(packedSize)), 0);
  }
  TIFFClose(tiff);
  const test::WatchedRun watched =
      test::RunWatchingMemory(kCli, {"ring", path, "-o", temp / "strip.rin"}, Session(temp), temp.path());
  EXPECT_EQ(watched.run.status, 1);
  EXPECT_NE(watched.run.err.find("262144"), std::string::npos) << watched.run.err;
  if (!test::kAddressSanitizer) {
    EXPECT_LT(watched.peakBytes, 64 * kMiB);
  }
}

// A program with no plug-in anywhere it looks reads bitmaps, and says so of any other picture.
TEST(DecodingProcess, WithoutAnyPluginAPictureThatIsNoBitmapSaysSo) {
  const test::TempFolder temp;
  fs::create_directories(temp / "bin");
  for (const char* program : {"quoddle-cli", "quoddle-decoder"}) {
    fs::copy_file(std::string(QUODDLE_BIN_DIR) + "/" + program, temp / ("bin/" + std::string(program)));
  }
  const std::string png = std::string(QUODDLE_TESTDATA_DIR) + "/photos/chelsea.png";
  const test::ProgramRun run = test::RunProgram(temp / "bin/quoddle-cli", {"ring", png, "-o", temp / "x.rin"},
                                                Session(temp));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("cannot read \"" + png + "\": no plug-ins were found; searched: " + temp / "bin"),
            std::string::npos)
      << run.err;
  const std::string bitmap = std::string(QUODDLE_TESTDATA_DIR) + "/photos/chelsea-rgb24.bmp";
  EXPECT_EQ(test::RunProgram(temp / "bin/quoddle-cli", {"ring", bitmap, "-o", temp / "y.rin"}, Session(temp)).status,
            0);
}

}  // namespace
}  // namespace quoddle
