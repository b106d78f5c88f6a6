// Times BuildRingSet alone on a picture read from a binary PPM (P6, 8-bit): `ring_ppm FILE [RUNS [reference]]`
// prints the median and the fastest of RUNS builds in milliseconds, after one build that is not counted. bench/peers.sh uses it beside other image
// libraries, on the same decoded pictures.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ring/ring_set.h"
#include "support/literal/ring_set_reference.h"

namespace {

// Reads one header token, skipping white space and # comments.
std::string Token(std::istream& in) {
  std::string token;
  while (in) {
    const int c = in.get();
    if (c == '#') {
      std::string comment;
      std::getline(in, comment);
    } else if (std::isspace(c) || c == EOF) {
      if (!token.empty()) return token;
    } else {
      token += static_cast<char>(c);
    }
  }
  return token;
}

quoddle::Picture ReadPpm(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(std::string(path) + ": cannot open");
  if (Token(in) != "P6") throw std::runtime_error(std::string(path) + ": not a binary PPM (P6)");
  const int width = std::stoi(Token(in));
  const int height = std::stoi(Token(in));
  if (std::stoi(Token(in)) != 255) throw std::runtime_error(std::string(path) + ": only 8-bit PPM is read");
  if (width < 1 || height < 1 || static_cast<int64_t>(width) * height > (int64_t{1} << 28)) {
    throw std::runtime_error(std::string(path) + ": unreasonable size");
  }
  quoddle::Picture picture(width, height);
  std::vector<char> line(3 * static_cast<size_t>(width));
  for (int y = 0; y < height; ++y) {
    if (!in.read(line.data(), static_cast<std::streamsize>(line.size()))) {
      throw std::runtime_error(std::string(path) + ": pixel data ends early");
    }
    uint8_t* row = picture.row(y);
    for (int x = 0; x < width; ++x) {  // PPM is red, green, blue; a Picture row is blue, green, red
      row[3 * x] = static_cast<uint8_t>(line[3 * x + 2]);
      row[3 * x + 1] = static_cast<uint8_t>(line[3 * x + 1]);
      row[3 * x + 2] = static_cast<uint8_t>(line[3 * x]);
    }
  }
  return picture;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: ring_ppm FILE.ppm [RUNS [reference]]\n");
    return 2;
  }
  try {
    const quoddle::Picture source = ReadPpm(argv[1]);
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    const bool reference = argc > 3 && std::strcmp(argv[3], "reference") == 0;
    static quoddle::RingData ring;
    std::vector<double> times;
    for (int run = -1; run < runs; ++run) {  // run -1 warms the caches and is not counted
      const auto start = std::chrono::steady_clock::now();
      const quoddle::Picture last =
          reference ? quoddle::BuildRingSetReference(source, ring) : quoddle::BuildRingSet(source, ring);
      const double elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      if (run >= 0) times.push_back(elapsed);
    }
    std::sort(times.begin(), times.end());
    std::printf("median %.3f ms  fastest %.3f ms  (%d runs, %dx%d)\n", times[times.size() / 2], times.front(), runs,
                source.width(), source.height());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "ring_ppm: %s\n", error.what());
    return 1;
  }
  return 0;
}
