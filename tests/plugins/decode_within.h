// A plug-in's decode held to its own estimate: decode_within (decode_within_main.cpp) runs GetPictureRows in a fresh
// process whose data may grow by no more than the decodeBytes GetPictureHeader gave, the limit (RLIMIT_DATA) the
// host's decoding process runs under. Data limits mean nothing under AddressSanitizer, which reserves its shadow
// memory up front, so there only the header is read.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <string>
#include <vector>

#include "input/spi_api.h"
#include "support/plugin_harness.h"
#include "support/run_program.h"
#include "support/sanitizers.h"
#include "support/temp_folder.h"

namespace quoddle::test {

// GetPictureHeader of `file` through the loaded plug-in `library`; SPI_NOT_IMPLEMENTED without the export.
inline int32_t PictureHeaderOf(void* library, const std::vector<uint8_t>& file, SpiPictureHeader& header) {
  const auto call = reinterpret_cast<SpiGetPictureHeaderFn>(::dlsym(library, "GetPictureHeader"));
  if (call == nullptr) return SPI_NOT_IMPLEMENTED;
  return call(reinterpret_cast<const char*>(file.data()), static_cast<int64_t>(file.size()), SPI_INPUT_MEMORY, &header);
}

// "" when the shipped plug-in `plugin` ("tiff.spi") decodes the file at `path` within its own estimate; otherwise
// what went wrong.
inline std::string FileDecodesWithinEstimate(const std::string& plugin, const std::string& path) {
  if (kAddressSanitizer) return "";
  const ProgramRun run = RunProgram(std::string(QUODDLE_BIN_DIR) + "/decode_within", {PluginPath(plugin), path}, {});
  if (run.status == SPI_SUCCESS) return "";
  if (run.status >= 100) return "decode_within could not run the decode (status " + std::to_string(run.status) + ")";
  if (run.status < 0) return "the decode was killed by signal " + std::to_string(run.signal);
  return "GetPictureRows within the estimate answered " + std::to_string(run.status);
}

// The same for a file in memory.
inline std::string DecodesWithinEstimate(const std::string& plugin, const std::vector<uint8_t>& file) {
  const TempFolder temp;
  const std::string path = temp / "picture";
  WriteFile(path, std::string(file.begin(), file.end()));
  return FileDecodesWithinEstimate(plugin, path);
}

}  // namespace quoddle::test
