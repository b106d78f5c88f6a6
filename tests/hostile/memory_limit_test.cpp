// Every file under tests/data/ (the corpora and the regression files) is read through ReadPictureFile with all
// shipped plug-ins, each in a child process limited to 1 GiB of address space. A picture or the reader's refusal
// is fine; a crash, a hang (no answer within kTimeBound), running out of memory or any other exception is not.
// A large file that no reader knows is refused from its head, with a few MiB of address space to spare. Pictures
// at the pixel cap, written by the format libraries, decode in each plug-in within its own estimate (GetPictureRows
// under a data limit of the header's decodeBytes), and through the host within 1 GiB.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "input/file_bytes.h"
#include "input/spi_bitmap.h"
#include "picture/alpha.h"
#include "plugins/decode_within.h"
#include "plugins/heif_files.h"
#include "support/cap_pictures.h"
#include "support/jxl_codestream.h"
#include "support/plugin_harness.h"
#include "support/sanitizers.h"
#include "support/temp_folder.h"

namespace quoddle {

namespace test {
// Test names and failures name the picture.
void PrintTo(const CapPicture& picture, std::ostream* out) { *out << picture.name; }
}  // namespace test

namespace {

namespace fs = std::filesystem;

constexpr rlim_t kAddressSpace = rlim_t{1} << 30;
// A bound for hangs, not a speed target: the largest photograph decodes in well under a second.
constexpr unsigned kTimeBound = 60;

enum Outcome { kPicture = 0, kRefused = 1, kOutOfMemory = 2, kOtherException = 3, kNoLimit = 4, kUnknown = 5 };

// The address space the process holds now.
rlim_t AddressSpaceNow() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  unsigned long pages = 0;
  const bool read = statm != nullptr && std::fscanf(statm, "%lu", &pages) == 1;
  if (statm != nullptr) std::fclose(statm);
  return read ? pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) : RLIM_INFINITY;
}

// How reading a file in a child process ended: an Outcome, or what killed the child.
struct ChildEnd {
  int outcome = -1;
  std::string killed;
};

// Runs `call` in a child process whose address space may not pass kAddressSpace, or grow by more than `headroom`
// when it is given; the child exits with what `call` returns.
template <typename Call>
ChildEnd InChild(rlim_t headroom, Call call) {
  const pid_t child = ::fork();
  if (child == 0) {
    const rlim_t bound = headroom != 0 ? AddressSpaceNow() + headroom : kAddressSpace;
    const rlimit limit{bound, bound};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(kNoLimit);
    ::alarm(kTimeBound);
    ::_exit(call());
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return {-1, "could not run a child process"};
  if (WIFSIGNALED(status)) {
    if (WTERMSIG(status) == SIGALRM) return {-1, "no answer within " + std::to_string(kTimeBound) + " s"};
    return {-1, std::string("killed by ") + ::strsignal(WTERMSIG(status))};
  }
  return {WEXITSTATUS(status), {}};
}

// Reads `path` through the host in a child process, limited as InChild says.
ChildEnd ReadInChild(const std::string& path, const TSPIs& plugins, rlim_t headroom = 0) {
  return InChild(headroom, [&] {
    try {
      ReadPictureFile(path, &plugins);
    } catch (const EInvalidGraphic& refusal) {
      return std::strstr(refusal.what(), "no reader knows its format") != nullptr ? kUnknown : kRefused;
    } catch (const Error&) {
      return kRefused;
    } catch (const std::bad_alloc&) {
      return kOutOfMemory;
    } catch (...) {
      return kOtherException;
    }
    return kPicture;
  });
}

// "" when the read delivered a picture or was refused; otherwise what went wrong.
std::string Fault(const ChildEnd& end) {
  switch (end.outcome) {
    case -1: return end.killed;
    case kPicture:
    case kRefused:
    case kUnknown: return {};
    case kOutOfMemory: return "ran out of memory";
    case kOtherException: return "an exception that is not the reader's refusal";
    case kNoLimit: return "could not set the address-space limit";
    default: return "exit status " + std::to_string(end.outcome);
  }
}

const TSPIs& ShippedPlugins() {
  static const TSPIs plugins({{TSPISearchOption::spsAppPluginDir, QUODDLE_PLUGIN_BUILD_DIR}});
  return plugins;
}

TEST(MemoryLimit, EveryTestFileIsReadOrRefusedWithinOneGibibyte) {
  // AddressSanitizer reserves terabytes of address space for its shadow memory, so no limit can be set under it;
  // the tests of this file are left out of the sanitizer build.
  if (test::kAddressSanitizer) GTEST_SKIP() << "an address-space limit cannot be set under AddressSanitizer";
  ASSERT_EQ(ShippedPlugins().Count(), QUODDLE_SHIPPED_PLUGIN_COUNT) << "every shipped plug-in must be built";
  int files = 0;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(QUODDLE_TESTDATA_DIR)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    EXPECT_EQ(Fault(ReadInChild(entry.path().string(), ShippedPlugins())), "") << entry.path().string();
  }
  EXPECT_GT(files, 0) << "no test files under " << QUODDLE_TESTDATA_DIR;
}

// Reading the 1 GiB file whole would take 1 GiB; from its head it takes next to nothing. The file is sparse, so it
// costs no disk, and it is refused whether or not its name promises a format a plug-in reads.
TEST(MemoryLimit, AGibibyteFileNoReaderKnowsIsRefusedFromItsHead) {
  if (test::kAddressSanitizer) GTEST_SKIP() << "an address-space limit cannot be set under AddressSanitizer";
  const test::TempFolder temp;
  for (const char* name : {"zeros.png", "zeros.bin"}) {
    const std::string path = temp / name;
    std::FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(kMaxPictureFileBytes)), 0);
    const ChildEnd end = ReadInChild(path, ShippedPlugins(), rlim_t{16} << 20);
    EXPECT_EQ(end.outcome, kUnknown) << name << ": " << Fault(end);
  }
}

// ---- Pictures at the pixel cap ---------------------------------------------------------------------------------

// Pixel x of a row of an 8-bit (through `palette`) or 24-bit DIB, as blue, green, red.
const uint8_t* RowPixel(const uint8_t* row, int32_t x, uint16_t bitCount, const uint8_t* palette) {
  return bitCount == 24 ? row + 3 * static_cast<size_t>(x) : palette + 4 * size_t{row[x]};
}

// Whether row y of the picture is the pattern shown over white; only the top rows, a middle row and the bottom
// row are compared, and only the size of lossy formats counts.
bool RowMatchesPattern(const test::CapPicture& picture, int32_t y, const uint8_t* row, uint16_t bitCount,
                       const uint8_t* palette) {
  if (!picture.exact || (y > 2 && y != picture.height / 2 + 1 && y != picture.height - 1)) return true;
  for (int32_t x = 0; x < picture.width; ++x) {
    const test::PatternPixel p = test::PatternAt(picture.format, x, y);
    const uint8_t* got = RowPixel(row, x, bitCount, palette);
    if (got[0] != OverWhite(p.b, p.a) || got[1] != OverWhite(p.g, p.a) || got[2] != OverWhite(p.r, p.a)) return false;
  }
  return true;
}

// The rows GetPictureRows hands over, checked against the pattern as they come. A row that differs stops the
// decode.
struct StreamedPattern {
  const test::CapPicture* picture = nullptr;
  uint16_t bitCount = 0;
  std::array<uint8_t, 1024> palette{};
};

int32_t StartPattern(const void* info, int64_t size, intptr_t user) {
  auto& check = *reinterpret_cast<StreamedPattern*>(user);
  const auto& header = *static_cast<const SpiBitmapInfoHeader*>(info);
  check.bitCount = header.biBitCount;
  const auto paletteBytes = static_cast<size_t>(size) - sizeof header;
  std::memcpy(check.palette.data(), static_cast<const uint8_t*>(info) + sizeof header,
              std::min(paletteBytes, check.palette.size()));
  return header.biWidth == check.picture->width && header.biHeight == check.picture->height ? 0 : 1;
}

int32_t CheckPatternStrip(const SpiRowStrip* strip, intptr_t user) {
  const auto& check = *reinterpret_cast<const StreamedPattern*>(user);
  for (int32_t i = 0; i < strip->count; ++i) {
    const auto* row = static_cast<const uint8_t*>(strip->rows) + i * strip->stride;
    if (!RowMatchesPattern(*check.picture, strip->top + i, row, check.bitCount, check.palette.data())) return 1;
  }
  return 0;
}

class AtTheCap : public ::testing::TestWithParam<test::CapPicture> {};

TEST_P(AtTheCap, EachPluginDecodesWithinItsEstimateAndTheHostWithinOneGibibyte) {
  if (test::kAddressSanitizer) GTEST_SKIP() << "an address-space limit cannot be set under AddressSanitizer";
  const test::CapPicture& picture = GetParam();
  const test::TempFolder temp;
  const std::string path = temp / picture.name;
  ASSERT_EQ(test::WriteCapPicture(picture, path), "");
  EXPECT_EQ(test::FileDecodesWithinEstimate(picture.plugin, path), "") << picture.plugin;

  const std::vector<uint8_t> file = test::ReadBytes(path);
  void* library = ::dlopen(test::PluginPath(picture.plugin).c_str(), RTLD_NOW | RTLD_LOCAL);
  SpiPictureHeader header{};
  ASSERT_EQ(test::PictureHeaderOf(library, file, header), SPI_SUCCESS);
  EXPECT_EQ(header.width, picture.width);
  EXPECT_EQ(header.height, picture.height);
  const auto rows = reinterpret_cast<SpiGetPictureRowsFn>(::dlsym(library, "GetPictureRows"));
  StreamedPattern check;
  check.picture = &picture;
  EXPECT_EQ(rows(reinterpret_cast<const char*>(file.data()), static_cast<int64_t>(file.size()), SPI_INPUT_MEMORY,
                 StartPattern, CheckPatternStrip, nullptr, reinterpret_cast<intptr_t>(&check)),
            SPI_SUCCESS)
      << picture.plugin << ": the rows are not the pattern";
  ::dlclose(library);
  // The host reads the picture whole beside the decode: the 24-bit picture and the decode fit 1 GiB for every kind
  // but WebP with alpha, whose library holds its alpha plane and the plug-in the 32-bit canvas.
  if (picture.format == test::CapFormat::kWebPLossyAlpha) return;
  const ChildEnd read = ReadInChild(path, ShippedPlugins());
  EXPECT_EQ(read.outcome, kPicture) << Fault(read);
}

std::string CapName(const testing::TestParamInfo<test::CapPicture>& info) {
  std::string name = info.param.name;
  std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(Shipped, AtTheCap, ::testing::ValuesIn(test::CapPictures()), CapName);

// A JPEG XL header claiming a picture at the cap with no frame after it is refused from its frame headers, before
// libjxl takes the frame's buffers, and as a refusal through the host. (Nothing writes a whole one in reasonable time
// and memory: the encoder holds several floats a pixel.)
TEST(MemoryLimit, AJpegXlHeaderAtTheCapIsRefusedBeforeDecoding) {
  if (test::kAddressSanitizer) GTEST_SKIP() << "an address-space limit cannot be set under AddressSanitizer";
  const test::TempFolder temp;
  const std::string path = temp / "cap.jxl";
  const std::vector<uint8_t> file = test::JxlHeaderOnly(test::kCapWidth, test::kCapHeight);
  test::WriteFile(path, std::string(file.begin(), file.end()));
  const test::LoadedPlugin plugin("jxl.spi");
  ASSERT_TRUE(plugin.loaded());
  const ChildEnd decoded = InChild(rlim_t{64} << 20, [&] {
    test::PluginPicture out;
    plugin.Decode(file, out);
    return out.result;
  });
  EXPECT_EQ(decoded.outcome, SPI_BROKEN_DATA) << decoded.killed;
  const ChildEnd read = ReadInChild(path, ShippedPlugins());
  EXPECT_EQ(read.outcome, kRefused) << Fault(read);
}

// Small samples whose headers (ispe, and the grid's sides and tiles) claim 16384 x 8192 are refused as broken
// within a few MiB: libheif decodes the coded data, which is the sample's size, not the size the header claims.
// (Encoding a whole picture at the cap would take minutes.)
TEST(MemoryLimit, HeifAndAvifHeadersAtTheCapAreRefusedBeforeDecoding) {
  if (test::kAddressSanitizer) GTEST_SKIP() << "an address-space limit cannot be set under AddressSanitizer";
  const test::TempFolder temp;
  for (const auto& [sample, plugin] : {std::pair{"formats/heif/lossy.heic", "heif.spi"},
                                       std::pair{"formats/avif/alpha.avif", "avif.spi"}}) {
    const std::vector<uint8_t> file = test::WithSides(sample, 45, 33, 16384, 8192);
    const test::LoadedPlugin loaded(plugin);
    const ChildEnd decoded = InChild(rlim_t{64} << 20, [&] {
      test::PluginPicture out;
      loaded.Decode(file, out);
      return out.result;
    });
    EXPECT_EQ(decoded.outcome, SPI_BROKEN_DATA) << sample << decoded.killed;
    const std::string path = temp / (std::string("cap") + (std::string(sample).ends_with(".heic") ? ".heic" : ".avif"));
    test::WriteFile(path, std::string(file.begin(), file.end()));
    const ChildEnd read = ReadInChild(path, ShippedPlugins());
    EXPECT_EQ(read.outcome, kRefused) << sample << Fault(read);
  }
}

}  // namespace
}  // namespace quoddle
