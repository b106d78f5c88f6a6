// DIB decoder benchmarks: a 12 MP bitmap at each common depth, and an RLE8 stream, decoded from memory.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "bitmap/bmp_file.h"
#include "bitmap/dib.h"

namespace quoddle {
namespace {

// Header and pixel bytes are built once, before the timed loop, which then holds just DecodeDib
// and the release of its Picture. The bytes must match what the header declares: Rle8Stream for
// compression 1, a block of whole padded rows of random bytes for the rest. Fixed seeds repeat the
// same bytes on each run, so timings can be compared.
constexpr int32_t kWidth = 4000;
constexpr int32_t kHeight = 3000;

void Put32(std::vector<uint8_t>& out, uint32_t value) {
  // Low byte first, whatever the host's byte order: 40 becomes 28 00 00 00 in hex.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A 40-byte info header, then three masks for bit fields or a 256-entry gray colour table for 8 bits.
std::vector<uint8_t> Header(uint16_t bits, uint32_t compression) {
  std::vector<uint8_t> out;
  Put32(out, 40);
  Put32(out, kWidth);
  Put32(out, kHeight);
  // Two 16-bit fields share this word, planes (1) in the low half and the depth above: 24 bits
  // gives 0x00180001.
  Put32(out, 1u | uint32_t{bits} << 16);
  for (uint32_t field : {compression, 0u, 0u, 0u, 0u, 0u}) Put32(out, field);
  if (compression == 3) {
    for (uint32_t mask : {0xF800u, 0x07E0u, 0x001Fu}) Put32(out, mask);
  }
  if (bits == 8) {
    // The product repeats i in blue, green and red and leaves the fourth byte 0: entry 255 is
    // 0x00FFFFFF.
    for (uint32_t i = 0; i < 256; ++i) Put32(out, i * 0x010101);
  }
  return out;
}

std::vector<uint8_t> RandomBytes(size_t count) {
  std::vector<uint8_t> out(count);
  std::mt19937 random(1);
  for (auto& byte : out) byte = static_cast<uint8_t>(random());
  return out;
}

// Runs of 1 to 16 pixels, each row closed by an end-of-line code.
std::vector<uint8_t> Rle8Stream() {
  std::vector<uint8_t> out;
  std::mt19937 random(2);
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth;) {
      // Cut at the row's end: at x = 3990 a draw of 16 becomes 10. The run is at least 1, since a
      // count of 0 would start an escape code.
      const auto run = static_cast<uint8_t>(std::min<int32_t>(1 + random() % 16, kWidth - x));
      out.push_back(run);
      out.push_back(static_cast<uint8_t>(random()));
      x += run;
    }
    out.push_back(0);
    out.push_back(0);
  }
  return out;
}

void Decode(benchmark::State& state, uint16_t bits, uint32_t compression, FourthByte fourthByte) {
  const std::vector<uint8_t> header = Header(bits, compression);
  // Rows are padded to whole 32-bit words: at 24 bits, 96000 bits make 3000 words, 12000 bytes.
  const size_t stride = (size_t{kWidth} * bits + 31) / 32 * 4;
  const std::vector<uint8_t> pixels = compression == 1 ? Rle8Stream() : RandomBytes(stride * kHeight);
  for (auto _ : state) {
    Picture picture = DecodeDib(header, pixels, fourthByte);
    benchmark::DoNotOptimize(picture.row(0));
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

BENCHMARK_CAPTURE(Decode, Rgb24 / 12MP, 24, 0, FourthByte::kIgnored)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Decode, Bgrx32 / 12MP, 32, 0, FourthByte::kIgnored)->Unit(benchmark::kMillisecond);
// Differs from Bgrx32 in the treatment of the fourth byte alone, so the gap between the two is the
// cost of alpha.
BENCHMARK_CAPTURE(Decode, Bgra32 / 12MP, 32, 0, FourthByte::kStraightAlpha)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Decode, Pal8 / 12MP, 8, 0, FourthByte::kIgnored)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Decode, Fields565 / 12MP, 16, 3, FourthByte::kIgnored)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Decode, Rle8 / 12MP, 8, 1, FourthByte::kIgnored)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quoddle
