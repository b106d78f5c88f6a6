// decode_within PLUGIN FILE [READABLE]: one decode held to the plug-in's own estimate, in a fresh process, as the
// host's decoding process runs it. Maps FILE read-only, as the host hands files over, asks the plug-in's
// GetPictureHeader for decodeBytes, limits the process's data (RLIMIT_DATA: every private writable mapping, touched
// or not) to what it holds then plus decodeBytes, and decodes the file through GetPictureRows. A fresh process holds
// no freed memory of earlier work that the decode could reuse unseen. With READABLE, only the file's first READABLE
// bytes (whole pages) may be read at all: a read past them ends the process with SIGSEGV. Under AddressSanitizer,
// whose allocator holds far more than any decode needs, the data is not limited.
//
// The exit status is the SPI code of the header when GetPictureHeader refuses the file, else the decode's (0:
// decoded); or 100 and more when the decode could not be run: 100 usage, 101 file, 102 plug-in, 104 limit.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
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

// The file mapped read-only, its pages from `readable` on made unreadable; null when it cannot be mapped.
const char* MapFile(const char* path, int64_t& size, uint64_t readable) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  struct stat about {};
  if (fd < 0 || ::fstat(fd, &about) != 0 || about.st_size == 0) return nullptr;
  size = about.st_size;
  void* mapped = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (mapped == MAP_FAILED) return nullptr;
  const auto page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
  if (readable >= static_cast<uint64_t>(size)) return static_cast<const char*>(mapped);
  const uint64_t from = (readable + page - 1) / page * page;
  if (from < static_cast<uint64_t>(size) &&
      ::mprotect(static_cast<char*>(mapped) + from, static_cast<size_t>(size) - from, PROT_NONE) != 0) {
    return nullptr;
  }
  return static_cast<const char*>(mapped);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) return 100;
  int64_t size = 0;
  const char* file = MapFile(argv[2], size, argc == 4 ? std::strtoull(argv[3], nullptr, 10) : UINT64_MAX);
  if (file == nullptr) return 101;
  void* plugin = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (plugin == nullptr) return 102;
  const auto header = reinterpret_cast<SpiGetPictureHeaderFn>(::dlsym(plugin, "GetPictureHeader"));
  const auto rows = reinterpret_cast<SpiGetPictureRowsFn>(::dlsym(plugin, "GetPictureRows"));
  if (header == nullptr || rows == nullptr) return 102;
  SpiPictureHeader about{};
  if (const int32_t refused = header(file, size, SPI_INPUT_MEMORY, &about); refused != SPI_SUCCESS) return refused;
  std::free(about.colour.profile);  // the host's, as is the rest of the header
#if !defined(__SANITIZE_ADDRESS__)  // whose allocator holds freed blocks and red zones far beyond any estimate
  const rlim_t bound = DataBytes() + about.decodeBytes;
  const rlimit data{bound, bound};
  if (::setrlimit(RLIMIT_DATA, &data) != 0) return 104;
#endif
  return rows(file, size, SPI_INPUT_MEMORY, Start, Strip, nullptr, 0);
}
