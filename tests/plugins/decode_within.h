// A plug-in's decode held to its own estimate: GetPictureRows run in a child process whose data may grow by no more
// than the decodeBytes GetPictureHeader gave. The limit is RLIMIT_DATA, the one the host's decoding process runs
// under: it counts every private writable mapping (the heap, each large block, thread stacks), whether or not the
// pages were touched. Address limits mean nothing under AddressSanitizer, so callers skip there.
#pragma once

#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "input/spi_api.h"
#include "support/plugin_harness.h"
#include "support/sanitizers.h"

namespace quoddle::test {

// What StreamWithinData returns when the child was killed or could not set its limit: no SPI code.
inline constexpr int32_t kDecodeKilled = -100;

// GetPictureHeader of `file` through the loaded plug-in `library`; SPI_NOT_IMPLEMENTED without the export.
inline int32_t PictureHeaderOf(void* library, const std::vector<uint8_t>& file, SpiPictureHeader& header) {
  const auto call = reinterpret_cast<SpiGetPictureHeaderFn>(::dlsym(library, "GetPictureHeader"));
  if (call == nullptr) return SPI_NOT_IMPLEMENTED;
  return call(reinterpret_cast<const char*>(file.data()), static_cast<int64_t>(file.size()), SPI_INPUT_MEMORY, &header);
}

// The data this process holds (VmData), in bytes.
inline uint64_t DataBytesNow() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return 0;
  char line[256];
  unsigned long kib = 0;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::sscanf(line, "VmData: %lu kB", &kib) == 1) break;
  }
  std::fclose(status);
  return uint64_t{kib} << 10;
}

inline int32_t StartNothing(const void*, int64_t, intptr_t) { return 0; }
inline int32_t TouchStrip(const SpiRowStrip* strip, intptr_t) {
  volatile uint8_t first = *static_cast<const uint8_t*>(strip->rows);
  (void)first;
  return 0;
}

// GetPictureRows of `file` in a child process whose data may grow by `headroom` bytes, its header and strips given
// to `start` and `rows` (which must not allocate: they run under the limit too). Returns the child's SPI code, or
// kDecodeKilled.
inline int32_t StreamWithinData(void* library, const std::vector<uint8_t>& file, uint64_t headroom,
                                SpiRowsStartFn start = StartNothing, SpiRowStripFn rows = TouchStrip,
                                intptr_t user = 0) {
  const auto call = reinterpret_cast<SpiGetPictureRowsFn>(::dlsym(library, "GetPictureRows"));
  if (call == nullptr) return SPI_NOT_IMPLEMENTED;
  const pid_t child = ::fork();
  if (child == 0) {
    const rlim_t bound = DataBytesNow() + headroom;
    const rlimit data{bound, bound};
    if (::setrlimit(RLIMIT_DATA, &data) != 0) ::_exit(255);
    const int32_t result = call(reinterpret_cast<const char*>(file.data()), static_cast<int64_t>(file.size()),
                                SPI_INPUT_MEMORY, start, rows, nullptr, user);
    ::_exit(result >= 0 && result < 100 ? result : 254);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) >= 100) {
    return kDecodeKilled;
  }
  return WEXITSTATUS(status);
}

// "" when GetPictureHeader reads `file` through the shipped plug-in `plugin` ("tiff.spi") and GetPictureRows then
// decodes it within the header's decodeBytes; otherwise what went wrong. Under AddressSanitizer only the header is
// read.
inline std::string DecodesWithinEstimate(const std::string& plugin, const std::vector<uint8_t>& file) {
  void* library = ::dlopen(PluginPath(plugin).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return "cannot load " + plugin;
  SpiPictureHeader header{};
  std::string fault;
  if (const int32_t result = PictureHeaderOf(library, file, header); result != SPI_SUCCESS) {
    fault = "GetPictureHeader answered " + std::to_string(result);
  } else if (const int32_t decoded =
                 kAddressSanitizer ? SPI_SUCCESS : StreamWithinData(library, file, header.decodeBytes);
             decoded != SPI_SUCCESS) {
    fault = "GetPictureRows within the estimate of " + std::to_string(header.decodeBytes) + " bytes answered " +
            std::to_string(decoded);
  }
  ::dlclose(library);
  return fault;
}

}  // namespace quoddle::test
