// The colour conversion's two costs: making a picture's table (Little CMS, once a picture) and applying it to the
// rows (every pixel), for each of the table's shapes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "colour/colour_conversion.h"
#include "colour/colour_table.h"

namespace quoddle {
namespace {

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

ColourDescription AdobeRgb() {
  ColourDescription description;
  description.kind = ColourDescription::Kind::kIcc;
  description.profile = ReadBytes(QUODDLE_TESTDATA_DIR "/colour/adobe-rgb.icc");
  return description;
}

ColourDescription DisplayP3CodePoints() {
  ColourDescription description;
  description.kind = ColourDescription::Kind::kCodePoints;
  description.primaries = 12;
  description.transfer = 13;
  description.matrix = 6;
  return description;
}

void MakeTable(benchmark::State& state, const ColourDescription& description) {
  for (auto _ : state) benchmark::DoNotOptimize(ConversionFor(description));
}
BENCHMARK_CAPTURE(MakeTable, adobe_rgb_profile, AdobeRgb())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MakeTable, display_p3_code_points, DisplayP3CodePoints())->Unit(benchmark::kMillisecond);

using RowLoop = void (ColourTable::*)(const uint8_t*, uint8_t*, int32_t) const;

// A 4000-pixel row of noise around a slow ramp, as a photo's rows vary; or of noise alone, every colour as likely,
// the worst a picture can do to the caches the look-ups go through.
std::vector<uint8_t> Row(int32_t width, bool photoLike) {
  std::vector<uint8_t> row(size_t{3} * static_cast<size_t>(width));
  std::mt19937 noise(7);
  for (size_t i = 0; i < row.size(); ++i) {
    row[i] = static_cast<uint8_t>(photoLike ? (i / 48 + noise() % 24) & 0xFF : noise());
  }
  return row;
}

// The row converted out of place again and again, by Apply or by the plain loop it is held to (ApplyPlainly).
void ApplyTable(benchmark::State& state, const ColourDescription& description, bool photoLike, RowLoop loop) {
  const ColourConversion conversion = ConversionFor(description);
  if (!conversion.table) {
    state.SkipWithError("the description converts nothing");
    return;
  }
  constexpr int32_t kWidth = 4000;
  const std::vector<uint8_t> original = Row(kWidth, photoLike);
  std::vector<uint8_t> row(original.size());
  for (auto _ : state) {
    ((*conversion.table).*loop)(original.data(), row.data(), kWidth);
    benchmark::DoNotOptimize(row.data());
  }
  state.SetItemsProcessed(state.iterations() * kWidth);
}
BENCHMARK_CAPTURE(ApplyTable, separable_adobe_rgb, AdobeRgb(), true, &ColourTable::Apply);
BENCHMARK_CAPTURE(ApplyTable, separable_display_p3, DisplayP3CodePoints(), true, &ColourTable::Apply);
BENCHMARK_CAPTURE(ApplyTable, separable_adobe_rgb_any_colour, AdobeRgb(), false, &ColourTable::Apply);
BENCHMARK_CAPTURE(ApplyTable, separable_adobe_rgb_plainly, AdobeRgb(), true, &ColourTable::ApplyPlainly);
BENCHMARK_CAPTURE(ApplyTable, separable_adobe_rgb_any_colour_plainly, AdobeRgb(), false, &ColourTable::ApplyPlainly);

}  // namespace
}  // namespace quoddle
