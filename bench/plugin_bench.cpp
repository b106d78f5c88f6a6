// Plug-in benchmarks: the photographs decoded through the shipped plug-ins' exports, as the host calls them
// (the file already in memory, the DIB handed back and released).
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "input/spi_api.h"

namespace {

// The plug-in's C exports are looked up with dlsym and called directly, so the loop times the
// decode and the release of its two blocks, without the host's code. Decode loads the plug-in and
// the file first and skips the benchmark when either is missing; a failed load shows as a null
// getPicture.
struct Plugin {
  void* handle = nullptr;
  SpiGetPictureFn getPicture = nullptr;
  SpiFreeFn release = nullptr;

  explicit Plugin(const char* name)
      : handle(dlopen((std::string(QUODDLE_PLUGIN_BUILD_DIR) + "/" + name).c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (handle == nullptr) return;
    getPicture = reinterpret_cast<SpiGetPictureFn>(dlsym(handle, "GetPicture"));
    release = reinterpret_cast<SpiFreeFn>(dlsym(handle, "SpiFree"));
  }
};

std::vector<char> ReadFile(const char* name) {
  std::ifstream in(std::string(QUODDLE_TESTDATA_DIR) + "/" + name, std::ios::binary);
  // A file that cannot be opened yields an empty vector, which Decode reports as missing.
  return {std::istreambuf_iterator<char>(in), {}};
}

void Decode(benchmark::State& state, const char* plugin, const char* file) {
  const Plugin spi(plugin);
  const std::vector<char> bytes = ReadFile(file);
  if (spi.getPicture == nullptr || bytes.empty()) {
    state.SkipWithError("plug-in or file missing");
    return;
  }
  int64_t pixels = 0;
  for (auto _ : state) {
    void* info = nullptr;
    void* bits = nullptr;
    const int32_t result = spi.getPicture(bytes.data(), static_cast<int64_t>(bytes.size()), SPI_INPUT_MEMORY, &info,
                                          &bits, nullptr, 0);
    if (result != SPI_SUCCESS) {
      state.SkipWithError("decode failed");
      // SkipWithError does not leave the loop by itself, and after a failure there is no header to
      // read.
      break;
    }
    benchmark::DoNotOptimize(bits);
    const auto* header = static_cast<const SpiBitmapInfoHeader*>(info);
    // Read before the release below, since header points into the info block.
    pixels = int64_t{header->biWidth} * header->biHeight;
    // Both blocks come from the plug-in, so they go back through its own SpiFree, on every
    // iteration, or memory would grow with the run.
    spi.release(info);
    spi.release(bits);
  }
  state.SetItemsProcessed(state.iterations() * pixels);
}

BENCHMARK_CAPTURE(Decode, JpegRetina12MP, "jpeg.spi", "photos/retina-4000x3000.jpg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Decode, JpegRocket, "jpeg.spi", "photos/rocket.jpg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Decode, PngChelsea, "png.spi", "photos/chelsea.png")->Unit(benchmark::kMillisecond);

}  // namespace
