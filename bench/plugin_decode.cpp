// One picture decoded by one plug-in and nothing else: the decode a run of quoddle-cli is measured against
// (bench/peers/end_to_end.sh). Reads the file into memory, loads the plug-in and takes the rows as the batch tool
// does, in strips (GetPictureRows) where the plug-in streams them and whole (GetPicture) otherwise, and drops them.
//
//   plugin_decode PLUGIN.spi FILE      exit status 0 when the plug-in read the picture
#include <dlfcn.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "input/spi_api.h"

namespace {

int32_t TakeHeader(const void*, int64_t, intptr_t) { return 0; }

// Touches one byte of each row, so that the strip is really read.
int32_t TakeStrip(const SpiRowStrip* strip, intptr_t user) {
  auto* sum = reinterpret_cast<unsigned*>(user);
  const auto* row = static_cast<const unsigned char*>(strip->rows);
  for (int32_t y = 0; y < strip->count; ++y, row += strip->stride) *sum += row[0];
  return 0;
}

int Decode(void* plugin, const std::vector<char>& file) {
  const auto size = static_cast<int64_t>(file.size());
  if (const auto rows = reinterpret_cast<SpiGetPictureRowsFn>(dlsym(plugin, "GetPictureRows"))) {
    unsigned sum = 0;
    const int32_t result =
        rows(file.data(), size, SPI_INPUT_MEMORY, TakeHeader, TakeStrip, nullptr, reinterpret_cast<intptr_t>(&sum));
    return result == SPI_SUCCESS ? 0 : 1;
  }
  const auto picture = reinterpret_cast<SpiGetPictureFn>(dlsym(plugin, "GetPicture"));
  const auto release = reinterpret_cast<SpiFreeFn>(dlsym(plugin, "SpiFree"));
  void* info = nullptr;
  void* bits = nullptr;
  if (picture == nullptr || picture(file.data(), size, SPI_INPUT_MEMORY, &info, &bits, nullptr, 0) != SPI_SUCCESS) {
    return 1;
  }
  release(info);
  release(bits);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: plugin_decode PLUGIN.spi FILE\n");
    return 2;
  }
  std::ifstream in(argv[2], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "plugin_decode: cannot open %s\n", argv[2]);
    return 2;
  }
  const std::vector<char> file{std::istreambuf_iterator<char>(in), {}};
  void* plugin = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (plugin == nullptr) {
    std::fprintf(stderr, "plugin_decode: %s\n", dlerror());
    return 2;
  }
  const int status = Decode(plugin, file);
  if (status != 0) std::fprintf(stderr, "plugin_decode: %s did not read %s\n", argv[1], argv[2]);
  return status;
}
