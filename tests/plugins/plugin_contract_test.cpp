// The behaviour every shipped picture plug-in shares: its info strings, recognising its own files and only those,
// decoding every sample to its expected picture, failing cleanly on cut and damaged files, the progress callback,
// and the pixel cap.
#include "plugin_contract.h"

#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <tuple>
#include <utility>

#include "decode_within.h"
#include "decoded_dib.h"
#include "support/temp_folder.h"

namespace quoddle::test {
namespace {

std::vector<uint8_t> ReadData(const std::string& file) {
  std::vector<uint8_t> bytes = ReadBytes(DataPath(file));
  EXPECT_FALSE(bytes.empty()) << file;
  return bytes;
}

// Files of every format the corpora hold, less the ones of `plugin`'s format.
std::vector<std::string> OtherFormatFiles(const PluginUnderTest& plugin) {
  std::vector<std::string> files;
  for (const std::string file : {"bmpsuite/g/pal8.bmp", "pngsuite/png/basn2c08.png", "photos/rocket.jpg",
                                 "photos/coffee.gif", "photos/astronaut.webp", "photos/hubble_deep_field.tif"}) {
    if (std::ranges::none_of(plugin.extensions, [&](const std::string& e) { return file.ends_with(e); })) {
      files.push_back(file);
    }
  }
  return files;
}

// The colours GetPictureHeader told are GetPictureColour's answer for the same file, profile and all; both answers'
// profiles are released.
void ExpectSameColours(void* library, SpiPictureColour& told, const std::vector<uint8_t>& file) {
  const auto call = reinterpret_cast<SpiGetPictureColourFn>(dlsym(library, "GetPictureColour"));
  SpiPictureColour alone{};
  if (call != nullptr) {
    (void)call(reinterpret_cast<const char*>(file.data()), static_cast<int64_t>(file.size()), SPI_INPUT_MEMORY,
               &alone);
  }
  const auto bytes = [](const SpiPictureColour& colour) {
    const auto* first = static_cast<const uint8_t*>(colour.profile);
    return first == nullptr ? std::vector<uint8_t>{} : std::vector<uint8_t>(first, first + colour.profileSize);
  };
  EXPECT_EQ(told.kind, alone.kind);
  EXPECT_EQ(bytes(told), bytes(alone));
  if (told.kind == SPI_COLOUR_CODE_POINTS) {
    EXPECT_EQ(std::tie(told.primaries, told.transfer, told.matrix, told.fullRange),
              std::tie(alone.primaries, alone.transfer, alone.matrix, alone.fullRange));
  }
  if (told.kind == SPI_COLOUR_GAMMA) {
    EXPECT_EQ(told.gamma, alone.gamma);
    EXPECT_TRUE(std::equal(std::begin(told.chromaticities), std::end(told.chromaticities), alone.chromaticities));
  }
  std::free(told.profile);
  std::free(alone.profile);
}

}  // namespace


TEST_P(PluginContract, ReportsImportVersionNameAndOneFormat) {
  EXPECT_EQ(plugin_.Info(0), "00IN");
  EXPECT_FALSE(plugin_.Info(1).empty());
  EXPECT_EQ(plugin_.Info(2), GetParam().masks);
  EXPECT_EQ(plugin_.Info(3), GetParam().description);
  EXPECT_EQ(plugin_.Info(4), "");
  EXPECT_EQ(plugin_.Info(5), "");
  EXPECT_EQ(plugin_.Info(-1), "");
}

TEST_P(PluginContract, RecognisesItsOwnFilesByTheirFirstBytes) {
  const std::vector<Sample> samples = SamplesWithExtension(GetParam().extensions);
  ASSERT_FALSE(samples.empty());
  for (const Sample& sample : samples) EXPECT_TRUE(plugin_.Supports(ReadData(sample.file))) << sample.file;
}

TEST_P(PluginContract, LeavesOtherFormatsToOtherReaders) {
  // A zero-byte file comes as the host hands it over: a zeroed head buffer and a length of 0.
  const std::vector<uint8_t> head(SPI_HEAD_SIZE);
  void* info = nullptr;
  void* bits = nullptr;
  EXPECT_EQ(getPicture_(reinterpret_cast<const char*>(head.data()), 0, SPI_INPUT_MEMORY, &info, &bits, nullptr, 0),
            SPI_UNKNOWN_FORMAT);
  EXPECT_EQ(info, nullptr);
  EXPECT_EQ(bits, nullptr);

  std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {{"2 KB of zeros", head}};
  for (const std::string& file : OtherFormatFiles(GetParam())) files.emplace_back(file, ReadData(file));
  for (const auto& [name, bytes] : files) {
    EXPECT_FALSE(plugin_.Supports(bytes)) << name;
    EXPECT_EQ(DecodeChecked(bytes, name), SPI_UNKNOWN_FORMAT) << name;
    SpiPictureInfo info{};
    EXPECT_EQ(plugin_.PictureInfo(bytes, info), SPI_UNKNOWN_FORMAT) << name;
  }
}

TEST_P(PluginContract, DecodesEverySampleToItsExpectedPicture) {
  for (const Sample& sample : SamplesWithExtension(GetParam().extensions)) {
    SCOPED_TRACE(sample.file);
    const std::vector<uint8_t> file = ReadData(sample.file);
    PluginPicture picture;
    plugin_.Decode(file, picture);
    ASSERT_EQ(picture.result, SPI_SUCCESS);
    const DecodedDib stored = ReadDib(picture);
    ASSERT_EQ(stored.fault, "");
    EXPECT_NE(stored.bitCount, 32) << "alpha is composited over white in the plug-in";
    // The manifest gives the picture as it is shown: the rows as stored, turned as the file says.
    const int32_t orientation = plugin_.Orientation(file);
    ASSERT_GE(orientation, 1);
    ASSERT_LE(orientation, 8);
    const DecodedDib dib = Shown(stored, orientation);
    EXPECT_EQ(dib.width, sample.width);
    EXPECT_EQ(dib.height, sample.height);
    EXPECT_EQ(Checksum(dib.rgb), sample.checksum);

    SpiPictureInfo info{};
    ASSERT_EQ(plugin_.PictureInfo(file, info), SPI_SUCCESS);
    EXPECT_EQ(info.width, stored.width);
    EXPECT_EQ(info.height, stored.height);
    std::free(info.info);
  }
}

// GetPictureHeader gives, from the header alone, GetPicture's sides and GetPictureOrientation's orientation, and an
// estimate that holds: GetPictureRows decodes in a fresh process whose data may grow by decodeBytes and no more.
TEST_P(PluginContract, TellsItsHeaderAndDecodesWithinItsEstimate) {
  std::vector<std::string> files = GetParam().wholeFiles;
  for (const Sample& sample : SamplesWithExtension(GetParam().extensions)) files.push_back(sample.file);
  for (const std::string& name : files) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> file = ReadData(name);
    SpiPictureHeader header{};
    ASSERT_EQ(PictureHeaderOf(handle_, file, header), SPI_SUCCESS);
    PluginPicture picture;
    plugin_.Decode(file, picture);
    ASSERT_EQ(picture.result, SPI_SUCCESS);
    EXPECT_EQ(header.width, picture.header().biWidth);
    EXPECT_EQ(header.height, picture.header().biHeight);
    EXPECT_EQ(header.orientation, plugin_.Orientation(file));
    EXPECT_NE(header.streams, 0);
    EXPECT_GT(header.decodeBytes, 0U);
    ExpectSameColours(handle_, header.colour, file);
    EXPECT_EQ(FileDecodesWithinEstimate(GetParam().library, DataPath(name)), "");
  }
}

// A file whose head is followed by nothing but zeros to 1 GiB (a download cut short into a file made at its full size
// leaves one) is read no further than its first 64 MiB (decode_within makes the rest unreadable), within the
// plug-in's estimate: a signature followed by zeros is refused, a whole file so followed decodes, and one cut inside
// its coded data is refused where a marker, chunk or strip must follow (JPEG, PNG, TIFF, HEVC's NAL units) or
// decoded where zeros are coded data to its decoder (GIF's LZW codes, WebP's and AV1's).
TEST_P(PluginContract, AHeadFollowedByAGibibyteOfZerosIsRefusedFromTheHead) {
  constexpr off_t kFileBytes = off_t{1} << 30;
  constexpr uint64_t kReadable = uint64_t{64} << 20;
  const TempFolder temp;
  const std::string path = temp / "zeros";
  for (const std::string& name : GetParam().wholeFiles) {
    const std::vector<uint8_t> file = ReadData(name);
    const size_t n = file.size();
    for (const size_t head : {size_t{16}, n / 3, n / 2, 2 * n / 3, n}) {
      WriteFile(path, std::string(file.begin(), file.begin() + static_cast<ptrdiff_t>(head)));
      ASSERT_EQ(::truncate(path.c_str(), kFileBytes), 0);
      const int32_t outcome = DecodeWithin(GetParam().library, path, kReadable);
      const std::string what = name + ", its first " + std::to_string(head) + " bytes: " + DecodeOutcome(outcome);
      const bool refused = outcome == SPI_BROKEN_DATA || outcome == SPI_UNKNOWN_FORMAT;
      if (head == n) {
        EXPECT_EQ(outcome, SPI_SUCCESS) << what;
      } else if (head == 16) {
        EXPECT_TRUE(refused) << what;
      } else {
        EXPECT_TRUE(refused || outcome == SPI_SUCCESS) << what;
      }
    }
  }
}

// GetPictureHeader reads what GetPicture reads, clears its output and refuses what GetPicture refuses.
TEST_P(PluginContract, TellsNoHeaderOfOtherInputs) {
  const std::vector<uint8_t> head(SPI_HEAD_SIZE);
  SpiPictureHeader header{1, 1, 1, 1, 1, {}};
  EXPECT_EQ(PictureHeaderOf(handle_, head, header), SPI_UNKNOWN_FORMAT);
  EXPECT_EQ(header.width, 0);
  EXPECT_EQ(header.decodeBytes, 0U);
  EXPECT_EQ(PictureHeaderOf(handle_, GetParam().hugeHeader(), header), SPI_BROKEN_DATA);
  const auto call = reinterpret_cast<SpiGetPictureHeaderFn>(dlsym(handle_, "GetPictureHeader"));
  const std::string path = DataPath(GetParam().wholeFiles.front());
  EXPECT_EQ(call(path.c_str(), 0, SPI_INPUT_FILE, &header), SPI_NOT_IMPLEMENTED);
  EXPECT_EQ(call(nullptr, 0, SPI_INPUT_MEMORY, nullptr), SPI_INTERNAL_ERROR);
  EXPECT_EQ(call(nullptr, 0, SPI_INPUT_MEMORY, &header), SPI_BROKEN_DATA);
}

// GetPictureOrientation answers from the same input as GetPicture: 1 on entry, SPI_NOT_IMPLEMENTED for file input,
// SPI_UNKNOWN_FORMAT for another format's file.
TEST_P(PluginContract, ReportsTheStoredOrientationOfItsOwnFilesOnly) {
  const auto getOrientation =
      reinterpret_cast<SpiGetPictureOrientationFn>(dlsym(handle_, "GetPictureOrientation"));
  ASSERT_NE(getOrientation, nullptr);
  const std::string path = DataPath(GetParam().wholeFiles.front());
  int32_t orientation = 0;
  EXPECT_EQ(getOrientation(path.c_str(), 0, SPI_INPUT_FILE, &orientation), SPI_NOT_IMPLEMENTED);
  EXPECT_EQ(orientation, SPI_ORIENTATION_AS_STORED);
  EXPECT_EQ(getOrientation(nullptr, 0, SPI_INPUT_MEMORY, nullptr), SPI_INTERNAL_ERROR);
  for (const std::string& file : OtherFormatFiles(GetParam())) EXPECT_EQ(plugin_.Orientation(ReadData(file)), -1);
  for (const std::string& file : GetParam().wholeFiles) {
    const int32_t stored = plugin_.Orientation(ReadData(file));
    EXPECT_TRUE(stored >= 1 && stored <= 8) << file << ": " << stored;
  }
}

TEST_P(PluginContract, ReadsFromMemoryOnly) {
  const std::string path = DataPath(GetParam().wholeFiles.front());
  int sentinel = 0;
  void* info = &sentinel;
  void* bits = &sentinel;
  EXPECT_EQ(getPicture_(path.c_str(), 0, SPI_INPUT_FILE, &info, &bits, nullptr, 0), SPI_NOT_IMPLEMENTED);
  EXPECT_EQ(info, nullptr);
  EXPECT_EQ(bits, nullptr);
  SpiPictureInfo pictureInfo{};
  EXPECT_EQ(getInfo_(path.c_str(), 0, SPI_INPUT_FILE, &pictureInfo), SPI_NOT_IMPLEMENTED);
}

TEST_P(PluginContract, CutFilesFailAsUnknownOrBroken) {
  for (const std::string& name : GetParam().wholeFiles) {
    const std::vector<uint8_t> file = ReadData(name);
    const size_t n = file.size();
    for (const size_t cut : {size_t{0}, size_t{1}, size_t{5}, size_t{11}, size_t{20}, size_t{40}, size_t{100}, n / 3,
                             n / 2, 2 * n / 3}) {
      if (cut >= n) continue;
      const std::vector<uint8_t> head(file.begin(), file.begin() + static_cast<ptrdiff_t>(cut));
      const std::string what = name + " cut to " + std::to_string(cut) + " bytes";
      const int32_t result = DecodeChecked(head, what);
      EXPECT_TRUE(result == SPI_UNKNOWN_FORMAT || result == SPI_BROKEN_DATA) << what << ": " << result;
      SpiPictureInfo info{};
      if (plugin_.PictureInfo(head, info) == SPI_SUCCESS) std::free(info.info);
    }
  }
}

namespace {

// Standard error led into a temporary file while the object lives: what a plug-in and its libraries print.
class PrintedToStderr {
 public:
  PrintedToStderr() : file_(std::tmpfile()), saved_(::dup(2)) {
    std::fflush(stderr);
    if (file_ != nullptr) ::dup2(::fileno(file_), 2);
  }
  PrintedToStderr(const PrintedToStderr&) = delete;
  PrintedToStderr& operator=(const PrintedToStderr&) = delete;
  ~PrintedToStderr() {
    Restore();
    if (file_ != nullptr) std::fclose(file_);
  }

  std::string Text() {
    Restore();
    std::string text;
    if (file_ == nullptr) return "(no temporary file)";
    std::rewind(file_);
    for (int c = std::fgetc(file_); c != EOF; c = std::fgetc(file_)) text.push_back(static_cast<char>(c));
    return text;
  }

 private:
  void Restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    saved_ = -1;
  }

  std::FILE* file_;
  int saved_;
};

}  // namespace

// Damaged files decode or are refused, and the plug-in's libraries print nothing meanwhile: a failure is the tool's
// one line. Three libraries print whatever is asked of them, with no setting to quiet them: libjxl, whose failures
// print lines of their own (Debian builds it so); libde265 under libheif, which prints the faults of an SPS; and dav1d
// under libheif, whose log and checks of its input libheif 1.15 gives no way to set.
TEST_P(PluginContract, DamagedFilesDecodeOrFailCleanly) {
  const std::string& library = GetParam().library;
  const bool quiet = library != "jxl.spi" && library != "heif.spi" && library != "avif.spi";
  PrintedToStderr printed;
  std::vector<std::string> files = GetParam().wholeFiles;
  for (const Sample& sample : SamplesWithExtension(GetParam().extensions)) files.push_back(sample.file);
  std::mt19937 random(20240501);
  for (const std::string& name : files) {
    const std::vector<uint8_t> file = ReadData(name);
    for (int variant = 0; variant < 40; ++variant) {
      std::vector<uint8_t> damaged = file;
      // The signature stays, so that the damage reaches the decoder.
      std::uniform_int_distribution<size_t> position(12, damaged.size() - 1);
      const int changes = 1 + variant % 4;
      for (int i = 0; i < changes; ++i) damaged[position(random)] = static_cast<uint8_t>(random());
      const std::string what = name + " damaged, variant " + std::to_string(variant);
      const int32_t result = DecodeChecked(damaged, what);
      // A damaged header may also claim a picture larger than the memory there is to decode it.
      EXPECT_TRUE(result == SPI_SUCCESS || result == SPI_BROKEN_DATA || result == SPI_NO_MEMORY)
          << what << ": " << result;
      SpiPictureInfo info{};
      if (plugin_.PictureInfo(damaged, info) == SPI_SUCCESS) std::free(info.info);
    }
  }
  const std::string text = printed.Text();
  if (quiet) {
    EXPECT_EQ(text, "");
  }
}

namespace {

struct ProgressLog {
  std::vector<std::pair<int32_t, int32_t>> calls;
  size_t stopAt = SIZE_MAX;  // the call (counted from 1) that asks to stop
};

int32_t LogProgress(int32_t num, int32_t denom, intptr_t user) {
  auto* log = reinterpret_cast<ProgressLog*>(user);
  log->calls.emplace_back(num, denom);
  return log->calls.size() == log->stopAt ? 1 : 0;
}

// Decodes with every progress call logged in `log`, checking the outcome's shape as DecodeResult does.
int32_t DecodeLogged(const LoadedPlugin& plugin, const std::vector<uint8_t>& file, ProgressLog& log) {
  return DecodeResult(plugin, file, "", LogProgress, reinterpret_cast<intptr_t>(&log));
}

}  // namespace

TEST_P(PluginContract, ProgressRunsFromZeroToTheEnd) {
  for (const std::string& name : GetParam().wholeFiles) {
    SCOPED_TRACE(name);
    ProgressLog log;
    ASSERT_EQ(DecodeLogged(plugin_, ReadData(name), log), SPI_SUCCESS);
    ASSERT_GE(log.calls.size(), 2u);
    EXPECT_EQ(log.calls.front().first, 0);
    EXPECT_GT(log.calls.front().second, 0);
    EXPECT_EQ(log.calls.back().first, log.calls.back().second);
    for (size_t i = 1; i < log.calls.size(); ++i) {
      EXPECT_LE(log.calls[i - 1].first, log.calls[i].first) << "call " << i;
      EXPECT_EQ(log.calls[i].second, log.calls.front().second) << "call " << i;
    }
  }
}

// A stopped decode hands back nothing (DecodeLogged checks) and makes no call after the one that stopped it.
TEST_P(PluginContract, StoppingFromTheProgressCallbackReleasesEverything) {
  for (const std::string& name : GetParam().wholeFiles) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> file = ReadData(name);
    ProgressLog full;
    DecodeLogged(plugin_, file, full);
    for (const size_t stopAt : {size_t{1}, (full.calls.size() + 1) / 2, full.calls.size()}) {
      ProgressLog log;
      log.stopAt = stopAt;
      EXPECT_EQ(DecodeLogged(plugin_, file, log), SPI_ABORTED) << "stopped at call " << stopAt;
      EXPECT_EQ(log.calls.size(), stopAt) << "stopped at call " << stopAt;
    }
  }
}

namespace {

// The bytes of address space this process holds now.
uint64_t AddressSpaceBytes() {
  std::ifstream statm("/proc/self/statm");
  uint64_t pages = 0;
  statm >> pages;
  return pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

// Runs GetPicture in a child process whose address space may grow by only 64 MiB, so that a picture-sized
// allocation fails there instead of quietly reserving memory. Returns the result, or -100 when the child crashed.
int32_t DecodeInTightAddressSpace(const LoadedPlugin& plugin, const std::vector<uint8_t>& file) {
  const pid_t child = fork();
  if (child == 0) {
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = AddressSpaceBytes() + (uint64_t{64} << 20);
    setrlimit(RLIMIT_AS, &limit);
    PluginPicture picture;
    plugin.Decode(file, picture);
    _exit(picture.result + 1);  // -1 … 8 as 0 … 9
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) - 1 : -100;
}

}  // namespace

TEST_P(PluginContract, PixelCapRefusesAHugeHeaderBeforeAllocating) {
  const std::vector<uint8_t> file = GetParam().hugeHeader();
  EXPECT_TRUE(plugin_.Supports(file));
  EXPECT_EQ(DecodeInTightAddressSpace(plugin_, file), SPI_BROKEN_DATA);
  EXPECT_EQ(DecodeChecked(file, "huge header"), SPI_BROKEN_DATA);
}

}  // namespace quoddle::test

namespace quoddle::test {
namespace {

// What one GetPictureRows call handed over: the info block, and every row's pixels top down.
struct StreamLog {
  std::vector<uint8_t> info;
  std::vector<std::vector<uint8_t>> rows;
  int starts = 0;
  std::string fault;      // the first breach of the interface's order
  size_t stopAtStrip = SIZE_MAX;  // the strip (counted from 1) whose call asks to stop
  size_t strips = 0;
  bool stopAtStart = false;
};

StreamLog& LogOf(intptr_t user) { return *reinterpret_cast<StreamLog*>(user); }

int32_t LogStart(const void* info, int64_t size, intptr_t user) {
  StreamLog& log = LogOf(user);
  if (++log.starts != 1 && log.fault.empty()) log.fault = "started twice";
  const auto* bytes = static_cast<const uint8_t*>(info);
  log.info.assign(bytes, bytes + size);
  return log.stopAtStart ? 1 : 0;
}

int32_t LogStrip(const SpiRowStrip* strip, intptr_t user) {
  StreamLog& log = LogOf(user);
  if (log.fault.empty() && (log.starts != 1 || strip->top != static_cast<int32_t>(log.rows.size()) ||
                            strip->count < 1)) {
    log.fault = "strip from row " + std::to_string(strip->top) + " of " + std::to_string(strip->count) +
                " rows after " + std::to_string(log.rows.size()) + " rows";
  }
  const auto& header = *reinterpret_cast<const SpiBitmapInfoHeader*>(log.info.data());
  const size_t rowBytes = static_cast<size_t>(header.biWidth) * header.biBitCount / 8;
  for (int32_t i = 0; i < strip->count; ++i) {
    const auto* row = static_cast<const uint8_t*>(strip->rows) + i * strip->stride;
    log.rows.emplace_back(row, row + rowBytes);
  }
  return ++log.strips == log.stopAtStrip ? 1 : 0;
}

}  // namespace

TEST_P(PluginContract, StreamsTheRowsOfGetPictureTopDownAndStopsWhenAsked) {
  const auto getRows = reinterpret_cast<SpiGetPictureRowsFn>(dlsym(handle_, "GetPictureRows"));
  ASSERT_NE(getRows, nullptr);
  for (const std::string& name : GetParam().wholeFiles) {
    const std::vector<uint8_t> file = ReadData(name);
    PluginPicture whole;
    plugin_.Decode(file, whole);
    ASSERT_EQ(whole.result, SPI_SUCCESS) << name;
    const SpiBitmapInfoHeader& header = whole.header();
    const auto* bits = static_cast<const uint8_t*>(whole.bits);
    const auto stride = static_cast<size_t>((int64_t{header.biWidth} * header.biBitCount + 31) / 32 * 4);
    const size_t infoBytes = sizeof header + 4 * size_t{header.biBitCount == 8 ? header.biClrUsed : 0};
    const auto stream = [&](StreamLog& log) {
      return getRows(reinterpret_cast<const char*>(file.data()), static_cast<int64_t>(file.size()), SPI_INPUT_MEMORY,
                     LogStart, LogStrip, nullptr, reinterpret_cast<intptr_t>(&log));
    };

    StreamLog log;
    ASSERT_EQ(stream(log), SPI_SUCCESS) << name;
    EXPECT_EQ(log.fault, "") << name;
    ASSERT_EQ(log.info, std::vector<uint8_t>(static_cast<const uint8_t*>(whole.info),
                                             static_cast<const uint8_t*>(whole.info) + infoBytes))
        << name;
    ASSERT_EQ(log.rows.size(), static_cast<size_t>(header.biHeight)) << name;
    for (int32_t y = 0; y < header.biHeight; ++y) {
      const uint8_t* stored = bits + static_cast<size_t>(header.biHeight - 1 - y) * stride;  // bottom-up
      ASSERT_TRUE(std::equal(log.rows[y].begin(), log.rows[y].end(), stored)) << name << ", row " << y;
    }

    StreamLog stopped;
    stopped.stopAtStrip = 1;
    EXPECT_EQ(stream(stopped), SPI_ABORTED) << name;
    EXPECT_EQ(stopped.strips, 1U) << name;
    StreamLog refused;
    refused.stopAtStart = true;
    EXPECT_EQ(stream(refused), SPI_ABORTED) << name;
    EXPECT_EQ(refused.strips, 0U) << name;
  }
}

// The plug-in the host loads is a front that needs none of the format's libraries: it tells its own files from
// others without loading its decoder (decoders/ beside it), loads that on the first file it reads, and without it
// fails every read cleanly. Copies in a folder of their own keep the test apart from the decoder this process
// loaded from the build folder.
TEST_P(PluginContract, LoadsItsDecoderOnlyToReadAFile) {
  const std::string& library = GetParam().library;
  const std::string decoderName = library.substr(0, library.find('.')) + ".so";
  const TempFolder folder;
  std::filesystem::create_directories(folder / "whole/decoders");
  std::filesystem::create_directories(folder / "alone");
  std::filesystem::copy_file(PluginPath(library), folder / ("whole/" + library));
  std::filesystem::copy_file(PluginPath("decoders/" + decoderName), folder / ("whole/decoders/" + decoderName));
  std::filesystem::copy_file(PluginPath(library), folder / ("alone/" + library));
  const std::string decoder = folder / ("whole/decoders/" + decoderName);
  const std::vector<uint8_t> file = ReadData(GetParam().wholeFiles.front());
  const auto isLoaded = [&] {
    void* handle = dlopen(decoder.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) dlclose(handle);
    return handle != nullptr;
  };

  const LoadedPlugin whole(folder / ("whole/" + library));
  ASSERT_TRUE(whole.loaded()) << dlerror();
  EXPECT_TRUE(whole.Supports(file));
  EXPECT_FALSE(isLoaded()) << "IsSupported loaded the decoder";
  EXPECT_EQ(DecodeResult(whole, file), SPI_SUCCESS);
  EXPECT_TRUE(isLoaded());

  const LoadedPlugin alone(folder / ("alone/" + library));
  ASSERT_TRUE(alone.loaded()) << dlerror();
  EXPECT_TRUE(alone.Supports(file));
  EXPECT_EQ(DecodeResult(alone, file, "without its decoder"), SPI_INTERNAL_ERROR);
  SpiPictureInfo info{};
  EXPECT_EQ(alone.PictureInfo(file, info), SPI_INTERNAL_ERROR);
}

}  // namespace quoddle::test
