// Engine benchmarks: the ring set (fused and literal) from 1 MP and 12 MP pictures, and each resampling kernel on
// 12 MP.
#include <benchmark/benchmark.h>

#include <random>

#include "picture/picture.h"
#include "resample/enlarge.h"
#include "ring/ring_set.h"
#include "support/literal/enlarge_passes.h"
#include "support/literal/reduce.h"
#include "support/literal/ring_set_reference.h"

namespace quoddle {
namespace {

// Source pictures are made in memory from a fixed seed and shared by the benchmarks, which keeps
// file reading and decoding out of the timings. The function under test is a template argument, so
// both ring builders run through one loop and the four kernels through another. Outputs passed by
// reference are made before the loop and written again on each iteration. Rates count source
// pixels, whatever the size of the result.
Picture Synthetic(int32_t width, int32_t height) {
  Picture picture(width, height);
  std::mt19937 random(1);
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = picture.row(y);
    // A ramp of 7 per byte and 3 per row, with noise in the low four bits, wrapping at 256: x =
    // 40, y = 10 gives 310, noise 5 turns it into 307, stored as 51.
    for (int32_t x = 0; x < 3 * width; ++x) row[x] = static_cast<uint8_t>((x * 7 + y * 3) ^ (random() & 15));
  }
  return picture;
}

const Picture& Megapixels(int32_t megapixels) {
  // Both pictures are built on the first call, whichever is asked for; callers fetch their
  // reference before the timed loop, so this cost is not measured.
  static const Picture one = Synthetic(1155, 866);
  static const Picture twelve = Synthetic(4000, 3000);
  return megapixels == 1 ? one : twelve;
}

template <Picture (*Build)(const Picture&, RingData&)>
void RingSet(benchmark::State& state) {
  const Picture& source = Megapixels(static_cast<int32_t>(state.range(0)));
  RingData ring;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Build(source, ring));
    benchmark::DoNotOptimize(ring.data());
  }
  state.SetItemsProcessed(state.iterations() * source.width() * source.height());
}
BENCHMARK(RingSet<BuildRingSet>)->Name("RingSet")->Arg(1)->Arg(12)->Unit(benchmark::kMillisecond);
BENCHMARK(RingSet<BuildRingSetReference>)->Name("RingSetReference")->Arg(1)->Arg(12)->Unit(benchmark::kMillisecond);

// Each kernel on the 12 MP picture, to the given new side along its axis.
template <void (*Kernel)(const Picture&, Picture&, const ResizeProgress&), bool kAlongWidth>
void KernelOn12MP(benchmark::State& state) {
  const Picture& source = Megapixels(12);
  const auto side = static_cast<int32_t>(state.range(0));
  // The other side must stay the source's: ReduceWidth to 65 fills 65 x 3000, ReduceHeight to 65
  // fills 4000 x 65. kAlongWidth therefore has to match the kernel's axis.
  Picture destination(kAlongWidth ? side : source.width(), kAlongWidth ? source.height() : side);
  for (auto _ : state) {
    Kernel(source, destination, {});
    benchmark::DoNotOptimize(destination.row(0));
  }
  state.SetItemsProcessed(state.iterations() * source.width() * source.height());
}
BENCHMARK(KernelOn12MP<ReduceWidth, true>)->Name("ReduceWidth/12MP")->Arg(65)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(KernelOn12MP<ReduceHeight, false>)->Name("ReduceHeight/12MP")->Arg(65)->Arg(1500)->Unit(benchmark::kMillisecond);
BENCHMARK(KernelOn12MP<EnlargeWidth, true>)->Name("EnlargeWidth/12MP")->Arg(4500)->Unit(benchmark::kMillisecond);
BENCHMARK(KernelOn12MP<EnlargeHeight, false>)->Name("EnlargeHeight/12MP")->Arg(3500)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quoddle
