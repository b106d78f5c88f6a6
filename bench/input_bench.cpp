// Opening pictures as the program does (file → plug-in → Picture), and opening the 12 MP photo and building its ring
// set, end to end.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "input/spi_bitmap.h"
#include "input/spis.h"
#include "ring/ring_set.h"

namespace quoddle {
namespace {

// Each iteration opens its file anew through ReadPictureFile, so reading, decoding and the release
// of the Picture are all timed. The plug-in set is shared by the benchmarks and outlives their
// loops.
const std::string kPhotos = QUODDLE_TESTDATA_DIR "/photos/";

const TSPIs& ShippedPlugins() {
  // Built by the first call, which comes from inside a timed loop; later calls return the same
  // set.
  static const TSPIs plugins({{TSPISearchOption::spsAppPluginDir, QUODDLE_PLUGIN_BUILD_DIR}});
  return plugins;
}

void OpenPicture(benchmark::State& state, const std::string& file) {
  int64_t pixels = 0;
  for (auto _ : state) {
    const Picture picture = ReadPictureFile(kPhotos + file, &ShippedPlugins());
    benchmark::DoNotOptimize(picture.row(0));
    // The size is known only once the file is open; widening first keeps the product in 64 bits.
    pixels = int64_t{picture.width()} * picture.height();
  }
  state.SetItemsProcessed(state.iterations() * pixels);
}
BENCHMARK_CAPTURE(OpenPicture, jpeg_12MP, std::string("retina-4000x3000.jpg"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpenPicture, png, std::string("chelsea.png"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpenPicture, tiff, std::string("hubble_deep_field.tif"))->Unit(benchmark::kMillisecond);

void OpenAndRing12MP(benchmark::State& state) {
  // Allocated once, outside the timing; BuildRingSet refills it on each iteration.
  const auto ring = std::make_unique<RingData>();
  for (auto _ : state) {
    const Picture picture = ReadPictureFile(kPhotos + "retina-4000x3000.jpg", &ShippedPlugins());
    benchmark::DoNotOptimize(BuildRingSet(picture, *ring));
  }
  state.SetItemsProcessed(state.iterations() * 4000 * 3000);
}
BENCHMARK(OpenAndRing12MP)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quoddle
