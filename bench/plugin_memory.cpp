// Peak memory of each shipped plug-in decoding a picture at the pixel cap, and of the whole read through the host.
//
// The pictures (tests/support/cap_pictures.h) are written once into FOLDER and kept there for later runs. Each
// measurement runs in a child process of its own: the file is read into memory, the peak resident set is reset
// to the current one (/proc/self/clear_refs), and the growth of the peak (VmHWM) over the resident set just before
// the call is what the decode took. "plug-in" calls GetPicture alone, as the host does, the file already in memory;
// "host" is ReadPictureFile with every shipped plug-in, the file read included. A last row reads a 1 GiB file of
// zeros that no reader knows. The bound is the one each plug-in keeps: the 24-bit picture (rows padded to 4 bytes)
// plus 64 MiB. Not a test: run `plugin_memory [FOLDER] [NAME...]` by hand (FOLDER defaults to /tmp/quoddle-cap).
#include <dlfcn.h>
#include <sys/stat.h>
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
#include "input/spi_bitmap.h"
#include "input/spis.h"
#include "peak_memory.h"
#include "support/cap_pictures.h"

namespace {

namespace fs = std::filesystem;
using quoddle::test::CapPicture;

constexpr double kMiB = 1 << 20;

using quoddle::bench::ResetPeakResidentSet;
using quoddle::bench::StatusKiB;

// What a child reports back through its pipe.
struct Measured {
  int result = -100;     // SPI code for a plug-in, 0 or 1 (refused) for the host
  double peakMiB = 0;    // growth of the peak resident set over the resident set before the call
  double seconds = 0;
  char reason[200] = {};  // the host's refusal
};

// Runs `call` in a child with the peak reset just before it.
template <typename Prepare, typename Call>
Measured InChild(Prepare prepare, Call call) {
  int channel[2];
  if (::pipe(channel) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    auto prepared = prepare();
    Measured out;
    ResetPeakResidentSet();
    const long before = StatusKiB("VmRSS");
    const auto start = std::chrono::steady_clock::now();
    out.result = call(prepared, out);
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    out.peakMiB = static_cast<double>(StatusKiB("VmHWM") - before) / 1024;
    const bool sent = ::write(channel[1], &out, sizeof out) == static_cast<ssize_t>(sizeof out);
    ::_exit(sent ? 0 : 1);
  }
  ::close(channel[1]);
  Measured out;
  const bool got = child > 0 && ::read(channel[0], &out, sizeof out) == static_cast<ssize_t>(sizeof out);
  ::close(channel[0]);
  int status = 0;
  if (child > 0) ::waitpid(child, &status, 0);
  if (!got) std::snprintf(out.reason, sizeof out.reason, "the child ended without an answer (status %d)", status);
  return out;
}

std::vector<char> ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

Measured PluginPeak(const CapPicture& picture, const std::string& path) {
  return InChild([&] { return ReadWhole(path); },
                 [&](const std::vector<char>& bytes, Measured&) {
                   void* library = ::dlopen((std::string(QUODDLE_PLUGIN_BUILD_DIR) + "/" + picture.plugin).c_str(),
                                            RTLD_NOW | RTLD_LOCAL);
                   if (library == nullptr) return -101;
                   const auto getPicture = reinterpret_cast<SpiGetPictureFn>(::dlsym(library, "GetPicture"));
                   void* info = nullptr;
                   void* bits = nullptr;
                   return getPicture(bytes.data(), static_cast<int64_t>(bytes.size()), SPI_INPUT_MEMORY, &info,
                                     &bits, nullptr, 0);
                 });
}

Measured HostPeak(const std::string& path) {
  const quoddle::TSPIs plugins({{quoddle::TSPISearchOption::spsAppPluginDir, QUODDLE_PLUGIN_BUILD_DIR}});
  return InChild([] { return 0; },
                 [&](int, Measured& out) {
                   try {
                     const quoddle::Picture picture = quoddle::ReadPictureFile(path, &plugins);
                     return picture.empty() ? 1 : 0;
                   } catch (const std::exception& refusal) {
                     std::snprintf(out.reason, sizeof out.reason, "%s", refusal.what());
                     return 1;
                   }
                 });
}

const char* Meaning(int result) {
  switch (result) {
    case SPI_SUCCESS: return "decoded";
    case SPI_UNKNOWN_FORMAT: return "unknown format";
    case SPI_BROKEN_DATA: return "broken data";
    case SPI_NO_MEMORY: return "refused: memory";
    default: return "failed";
  }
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
  const fs::path folder = argc > 1 ? argv[1] : "/tmp/quoddle-cap";
  fs::create_directories(folder);
  std::printf("%-26s %-12s %8s  %-16s %10s %10s %10s %7s  %10s %7s\n", "picture", "size", "file MiB", "plug-in",
              "peak MiB", "bound MiB", "within", "s", "host MiB", "s");
  for (const CapPicture& picture : quoddle::test::CapPictures()) {
    if (!Wanted(picture.name, argc, argv)) continue;
    const std::string path = folder / picture.name;
    if (!fs::exists(path)) {
      const auto start = std::chrono::steady_clock::now();
      const std::string failure = quoddle::test::WriteCapPicture(picture, path);
      if (!failure.empty()) {
        std::printf("%-26s cannot be written: %s\n", picture.name, failure.c_str());
        fs::remove(path);
        continue;
      }
      std::fprintf(stderr, "wrote %s in %.1f s\n", picture.name,
                   std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    const double stride = static_cast<double>((int64_t{picture.width} * 3 + 3) / 4 * 4);
    const double bound = stride * picture.height / kMiB + 64;
    const Measured plugin = PluginPeak(picture, path);
    const Measured host = HostPeak(path);
    std::printf("%-26s %5dx%-6d %8.1f  %-16s %10.1f %10.1f %10s %7.2f  %10.1f %7.2f%s%s\n", picture.name,
                picture.width, picture.height, static_cast<double>(fs::file_size(path)) / kMiB,
                Meaning(plugin.result), plugin.peakMiB, bound, plugin.peakMiB <= bound ? "yes" : "NO",
                plugin.seconds, host.peakMiB, host.seconds, host.reason[0] != '\0' ? "  host: " : "", host.reason);
  }
  if (Wanted("zeros", argc, argv)) {
    const std::string zeros = folder / "zeros-1GiB.bin";
    if (::truncate(zeros.c_str(), off_t{1} << 30) != 0) {
      std::ofstream{zeros};
      if (::truncate(zeros.c_str(), off_t{1} << 30) != 0) return 1;
    }
    const Measured host = HostPeak(zeros);
    std::printf("%-26s %12s %8.1f  %-16s %10s %10s %10s %7s  %10.1f %7.3f  host: %s\n", "zeros-1GiB.bin", "-", 1024.0,
                "-", "-", "-", "-", "-", host.peakMiB, host.seconds, host.reason);
  }
  return 0;
}
