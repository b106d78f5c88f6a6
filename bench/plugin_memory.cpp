// Each shipped plug-in's memory against its own estimate: for each picture, the decodeBytes GetPictureHeader gives,
// what GetPictureRows needs (the smallest growth of the data limit, RLIMIT_DATA, over the data the process holds
// before the call, at which the decode still succeeds, found by bisection to 1 MiB), and the growth of its peak
// resident set with no limit. The decoding process the host runs pictures in is limited the same way, and schedules
// pictures by the estimate, so a need above it stops a decode part-way.
//
//   plugin_memory [FOLDER] [NAME...]    the pictures at the pixel cap (tests/support/cap_pictures.h), written into
//                                       FOLDER once and kept (default /tmp/quoddle-cap); NAME picks some of them
//   plugin_memory --files FILE...       any files, each read by the shipped plug-in that takes it
//
// Each measurement runs in a child process of its own, the file already in memory. Not a test: run it by hand.
#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "input/spi_api.h"
#include "peak_memory.h"
#include "support/cap_pictures.h"

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kMiB = uint64_t{1} << 20;
constexpr const char* kPlugins[] = {"jpeg.spi", "png.spi",  "gif.spi",  "webp.spi",
                                    "tiff.spi", "heif.spi", "avif.spi", "jxl.spi"};

using quoddle::bench::ResetPeakResidentSet;
using quoddle::bench::StatusKiB;

struct Plugin {
  void* library = nullptr;
  SpiIsSupportedFn isSupported = nullptr;
  SpiGetPictureHeaderFn header = nullptr;
  SpiGetPictureRowsFn rows = nullptr;
};

Plugin Load(const std::string& name) {
  Plugin plugin;
  plugin.library = ::dlopen((std::string(QUODDLE_PLUGIN_BUILD_DIR) + "/" + name).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (plugin.library == nullptr) return plugin;
  plugin.isSupported = reinterpret_cast<SpiIsSupportedFn>(::dlsym(plugin.library, "IsSupported"));
  plugin.header = reinterpret_cast<SpiGetPictureHeaderFn>(::dlsym(plugin.library, "GetPictureHeader"));
  plugin.rows = reinterpret_cast<SpiGetPictureRowsFn>(::dlsym(plugin.library, "GetPictureRows"));
  return plugin;
}

int32_t TakeStart(const void*, int64_t, intptr_t) { return 0; }
int32_t TakeStrip(const SpiRowStrip* strip, intptr_t user) {
  *reinterpret_cast<unsigned*>(user) += *static_cast<const unsigned char*>(strip->rows);
  return 0;
}

// What one decode in a child process gave: its SPI code (-100 when the child died), its peak and its time.
struct Decoded {
  int32_t result = -100;
  double peakMiB = 0;  // growth of the peak resident set over the resident set before the call
  double seconds = 0;
};

// GetPictureRows in a child process whose data may grow by `limit` bytes (0: no limit).
Decoded DecodeInChild(const Plugin& plugin, const std::vector<char>& file, uint64_t limit) {
  int channel[2];
  if (::pipe(channel) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    if (limit != 0) {
      const rlim_t bound = static_cast<rlim_t>(StatusKiB("VmData")) * 1024 + limit;
      const rlimit data{bound, bound};
      if (::setrlimit(RLIMIT_DATA, &data) != 0) ::_exit(1);
    }
    ResetPeakResidentSet();
    const long before = StatusKiB("VmRSS");
    unsigned sum = 0;
    const auto start = std::chrono::steady_clock::now();
    const int32_t result = plugin.rows(file.data(), static_cast<int64_t>(file.size()), SPI_INPUT_MEMORY, TakeStart,
                                       TakeStrip, nullptr, reinterpret_cast<intptr_t>(&sum));
    const Decoded out{result, static_cast<double>(StatusKiB("VmHWM") - before) / 1024,
                      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
    ::_exit(::write(channel[1], &out, sizeof out) == static_cast<ssize_t>(sizeof out) ? 0 : 1);
  }
  ::close(channel[1]);
  Decoded out;
  const bool got = child > 0 && ::read(channel[0], &out, sizeof out) == static_cast<ssize_t>(sizeof out);
  ::close(channel[0]);
  int status = 0;
  if (child > 0) ::waitpid(child, &status, 0);
  return got ? out : Decoded{};
}

// The smallest data limit, to 1 MiB, at which the decode succeeds: above `estimate` when the estimate falls short.
uint64_t NeedOf(const Plugin& plugin, const std::vector<char>& file, uint64_t estimate) {
  uint64_t low = 0;
  uint64_t high = estimate + 16 * kMiB;
  while (high < (uint64_t{64} << 30) && DecodeInChild(plugin, file, high).result != SPI_SUCCESS) {
    low = high;
    high *= 2;
  }
  while (high - low > kMiB) {
    const uint64_t middle = low + (high - low) / 2;
    (DecodeInChild(plugin, file, middle).result == SPI_SUCCESS ? high : low) = middle;
  }
  return high;
}

std::vector<char> ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void Measure(const std::string& path, const char* pluginName) {
  const std::vector<char> file = ReadWhole(path);
  const Plugin plugin = Load(pluginName);
  SpiPictureHeader header{};
  if (plugin.header == nullptr ||
      plugin.header(file.data(), static_cast<int64_t>(file.size()), SPI_INPUT_MEMORY, &header) != SPI_SUCCESS) {
    std::printf("| %s | %s | no header |\n", fs::path(path).filename().c_str(), pluginName);
    return;
  }
  std::free(header.colour.profile);
  const Decoded free = DecodeInChild(plugin, file, 0);
  std::string need = "-";
  std::string within = "-";
  if (free.result == SPI_SUCCESS) {
    const uint64_t needed = NeedOf(plugin, file, header.decodeBytes);
    need = std::to_string(needed / kMiB);
    within = needed <= header.decodeBytes ? "yes" : "NO";
  }
  std::printf("| %-26s | %-9s | %5d x %-5d | %8.1f | %6d | %8.1f | %8s | %6s | %8.1f | %6.2f |\n",
              fs::path(path).filename().c_str(), pluginName, header.width, header.height,
              static_cast<double>(file.size()) / kMiB, free.result, static_cast<double>(header.decodeBytes) / kMiB,
              need.c_str(), within.c_str(), free.peakMiB, free.seconds);
  std::fflush(stdout);
}

// The shipped plug-in whose IsSupported takes the file's head.
const char* PluginFor(const std::string& path) {
  std::vector<char> head = ReadWhole(path);
  head.resize(SPI_HEAD_SIZE);
  for (const char* name : kPlugins) {
    const Plugin plugin = Load(name);
    if (plugin.isSupported != nullptr && plugin.isSupported(nullptr, head.data()) != 0) return name;
  }
  return nullptr;
}

bool Wanted(const char* name, int argc, char** argv) {
  if (argc <= 2) return true;
  for (int i = 2; i < argc; ++i) {
    if (std::strstr(name, argv[i]) != nullptr) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::printf("| %-26s | %-9s | %13s | %8s | %6s | %8s | %8s | %6s | %8s | %6s |\n", "picture", "plug-in", "sides",
              "file MiB", "result", "estimate", "need MiB", "within", "peak RSS", "s");
  std::printf("|%s|\n",
              "----------------------------|-----------|---------------|----------|--------|----------|"
              "----------|--------|----------|-------");
  if (argc > 1 && std::strcmp(argv[1], "--files") == 0) {
    for (int i = 2; i < argc; ++i) {
      if (const char* plugin = PluginFor(argv[i])) {
        Measure(argv[i], plugin);
      } else {
        std::printf("| %s | no plug-in reads it |\n", argv[i]);
      }
    }
    return 0;
  }
  const fs::path folder = argc > 1 ? argv[1] : "/tmp/quoddle-cap";
  fs::create_directories(folder);
  for (const quoddle::test::CapPicture& picture : quoddle::test::CapPictures()) {
    if (!Wanted(picture.name, argc, argv)) continue;
    const std::string path = folder / picture.name;
    if (!fs::exists(path)) {
      const std::string failure = quoddle::test::WriteCapPicture(picture, path);
      if (!failure.empty()) {
        std::printf("| %s | cannot be written: %s |\n", picture.name, failure.c_str());
        fs::remove(path);
        continue;
      }
    }
    Measure(path, picture.plugin);
  }
  return 0;
}
