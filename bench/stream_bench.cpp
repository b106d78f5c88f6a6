// Reading a stream to its end (standard input through a pipe), as `cat big.bmp | quoddle-cli text -` does: the
// bytes arrive 64 KiB a read, and the time must grow with the size alone.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "files/stream_bytes.h"

namespace quoddle {
namespace {

void ReadPipe(benchmark::State& state) {
  const auto size = static_cast<size_t>(state.range(0)) << 20;
  const std::vector<uint8_t> chunk(64 << 10, 0x5a);
  for (auto _ : state) {
    int ends[2];
    if (::pipe(ends) != 0) state.SkipWithError("no pipe");
    std::thread writer([&] {
      for (size_t sent = 0; sent < size; sent += chunk.size()) {
        if (::write(ends[1], chunk.data(), chunk.size()) < 0) break;
      }
      ::close(ends[1]);
    });
    std::vector<uint8_t> bytes;
    ReadStream(ends[0], "-", uint64_t{1} << 30, false, bytes);
    writer.join();
    ::close(ends[0]);
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
// 90 MiB is about the bitmap that took a minute through `cat |` while the buffer was zero-filled for every read.
BENCHMARK(ReadPipe)->Arg(1)->Arg(16)->Arg(90)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quoddle
