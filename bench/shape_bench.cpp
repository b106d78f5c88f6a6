// The shapes that cost the most per pixel, at the limits the engine admits them to: the ring set of strips 1 to
// 511 pixels wide up to the height limit (every row is enlarged or reduced to all 33 widths), of rows up to the
// pixel cap, the text picture and the HTML page at the text-row limit, and how long a refusal takes; a 12 MP
// photograph for scale. Every picture is noise, made once for each shape. Run by bench/shapes.sh, which reports
// the fastest of a few repetitions; `shape_bench --benchmark_filter=Ring/w:2/` runs one shape.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "picture/picture.h"
#include "picture/pixel_cap.h"
#include "resample/pixel_lanes.h"
#include "ring/ring_set.h"
#include "textpic/html_picture.h"
#include "textpic/text_file.h"
#include "textpic/text_picture.h"

namespace quoddle {
namespace {

// One picture at a time is kept: the tallest strips take hundreds of MiB.
const Picture& Noise(int32_t width, int32_t height) {
  static std::pair<int32_t, int32_t> shape{0, 0};
  static std::unique_ptr<Picture> picture;
  if (!picture || shape != std::pair{width, height}) {
    picture.reset();
    picture = std::make_unique<Picture>(width, height);
    shape = {width, height};
    std::mt19937 random(static_cast<uint32_t>(width * 31 + height));
    for (int32_t y = 0; y < height; ++y) {
      uint8_t* row = picture->row(y);
      for (int32_t x = 0; x < 3 * width; ++x) row[x] = static_cast<uint8_t>(random());
    }
  }
  return *picture;
}

// The fastest of the repetitions (--benchmark_repetitions=N) is the figure least disturbed by other work on the
// machine.
double Fastest(const std::vector<double>& times) { return *std::min_element(times.begin(), times.end()); }

void Ring(benchmark::State& state) {
  const Picture& source = Noise(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
  const auto ring = std::make_unique<RingData>();
  for (auto _ : state) {
    benchmark::DoNotOptimize(BuildRingSet(source, *ring));
    benchmark::DoNotOptimize(ring->data());
  }
  state.SetItemsProcessed(state.iterations() * source.width() * source.height());
}

void RingShapes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"w", "h"});
  // Strips: all copy (1), all linear (2, 3), linear and cubic (8, 64), all reduced (65 and wider), at a quarter of
  // the height limit and at the limit; the widest strip the pixel cap lets reach the limit.
  for (const int64_t width : {1, 2, 3, 8, 64, 65, 255}) {
    for (const int64_t height : {kMaxRingSourceHeight / 4, kMaxRingSourceHeight}) b->Args({width, height});
  }
  b->Args({kMaxPicturePixels / kMaxRingSourceHeight - 1, kMaxRingSourceHeight});
  // Wide pictures at the pixel cap: rows longer than the int32_t running sums hold, the longest they hold, and the
  // cap's own example; then a 12 MP photograph for scale.
  b->Args({kMaxPicturePixels, 1});
  b->Args({kMaxPicturePixels / 8, 8});
  b->Args({kMaxSummedSide, kMaxPicturePixels / kMaxSummedSide});
  b->Args({16384, 8192});
  b->Args({4000, 3000});
}

// Refusals of a strip one row past the ring set's height limit and of one at the pixel cap, as a ring set or as a
// text picture; the figure is the time it takes to say no.
template <bool kText>
void Refused(benchmark::State& state) {
  const Picture& source = Noise(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
  const auto ring = std::make_unique<RingData>();
  for (auto _ : state) {
    try {
      if (kText) {
        benchmark::DoNotOptimize(MakeTextPicture(source, MakeGrayChars()));
      } else {
        benchmark::DoNotOptimize(BuildRingSet(source, *ring));
      }
      state.SkipWithError("not refused");
    } catch (const Error& refused) {
      benchmark::DoNotOptimize(refused.what());
    }
  }
}
BENCHMARK(Refused<false>)->Name("RingRefused")->ArgNames({"w", "h"})->Args({1, kMaxRingSourceHeight + 1})
    ->Args({1, kMaxPicturePixels})->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", Fastest);
BENCHMARK(Refused<true>)->Name("TextRefused")->ArgNames({"w", "h"})->Args({1, kMaxPicturePixels})
    ->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", Fastest);

BENCHMARK(Ring)->Apply(RingShapes)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", Fastest);

// The text picture (its lines joined as the file holds them) and the HTML page of a noise picture 80 pixels wide
// and `rows` high, which has as many text rows: every cell a colour of its own, the HTML page's worst case.
template <bool kHtml>
void Text(benchmark::State& state) {
  const auto rows = static_cast<int32_t>(state.range(0));
  const Picture& source = Noise(kTextColumns, rows);
  const GrayCharTable table = MakeGrayChars();
  size_t bytes = 0;
  for (auto _ : state) {
    const TextPicture picture = MakeTextPicture(source, table);
    const std::string text = kHtml ? MakeHtmlPage("noise", picture) : JoinLines(picture.lines);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["MiB"] = static_cast<double>(bytes) / (1 << 20);
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(Text<false>)->Name("TextPicture")->ArgName("rows")->Arg(kMaxTextRows / 4)->Arg(kMaxTextRows)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", Fastest);
BENCHMARK(Text<true>)->Name("HtmlPage")->ArgName("rows")->Arg(kMaxTextRows / 4)->Arg(kMaxTextRows)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", Fastest);

}  // namespace
}  // namespace quoddle
