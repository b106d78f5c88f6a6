// decode_within PLUGIN FILE: one decode held to the plug-in's own estimate, in a fresh process, as the host's
// decoding process runs it. Reads FILE into a block of its own size, asks the plug-in's GetPictureHeader for
// decodeBytes, limits the process's data (RLIMIT_DATA: every private writable mapping, touched or not) to what it
// holds then plus decodeBytes, and decodes the file through GetPictureRows. A fresh process holds no freed memory
// of earlier work that the decode could reuse unseen. The exit status is the decode's SPI code (0: decoded), or
// 100 and more when the decode could not be run: 100 usage, 101 file, 102 plug-in, 103 header, 104 limit.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "input/spi_api.h"

namespace {

int32_t Start(const void*, int64_t, intptr_t) { return 0; }
int32_t Strip(const SpiRowStrip* strip, intptr_t) {
  volatile uint8_t first = *static_cast<const uint8_t*>(strip->rows);
  (void)first;
  return 0;
}

// The data this process holds (VmData), in bytes; 0 when /proc cannot say.
uint64_t DataBytes() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return 0;
  char line[256];
  unsigned long kib = 0;
  while (std::fgets(line, sizeof line, status) != nullptr && std::sscanf(line, "VmData: %lu kB", &kib) != 1) {
  }
  std::fclose(status);
  return uint64_t{kib} << 10;
}

// The file in a block of exactly its size; null when it cannot be read.
char* ReadFile(const char* path, int64_t& size) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  struct stat about {};
  if (fd < 0 || ::fstat(fd, &about) != 0) return nullptr;
  size = about.st_size;
  auto* bytes = static_cast<char*>(std::malloc(static_cast<size_t>(size) + 1));
  int64_t done = 0;
  while (bytes != nullptr && done < size) {
    const ssize_t got = ::read(fd, bytes + done, static_cast<size_t>(size - done));
    if (got <= 0) break;
    done += got;
  }
  ::close(fd);
  return done == size ? bytes : nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 100;
  int64_t size = 0;
  const char* file = ReadFile(argv[2], size);
  if (file == nullptr) return 101;
  void* plugin = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (plugin == nullptr) return 102;
  const auto header = reinterpret_cast<SpiGetPictureHeaderFn>(::dlsym(plugin, "GetPictureHeader"));
  const auto rows = reinterpret_cast<SpiGetPictureRowsFn>(::dlsym(plugin, "GetPictureRows"));
  SpiPictureHeader about{};
  if (header == nullptr || rows == nullptr || header(file, size, SPI_INPUT_MEMORY, &about) != SPI_SUCCESS) return 103;
  const rlim_t bound = DataBytes() + about.decodeBytes;
  const rlimit data{bound, bound};
  if (::setrlimit(RLIMIT_DATA, &data) != 0) return 104;
  return rows(file, size, SPI_INPUT_MEMORY, Start, Strip, nullptr, 0);
}
