// A plug-in's decode held to its own estimate: decode_within (decode_within_main.cpp) runs GetPictureRows in a fresh
// process whose data may grow by no more than the decodeBytes GetPictureHeader gave, the limit (RLIMIT_DATA) the
// host's decoding process runs under, over the file mapped read-only as the host hands it over. (Under
// AddressSanitizer the data is not limited.)
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <string>
#include <vector>

#include "input/spi_api.h"
#include "support/plugin_harness.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

namespace quoddle::test {

// GetPictureHeader of `file` through the loaded plug-in `library`; SPI_NOT_IMPLEMENTED without the export.
inline int32_t PictureHeaderOf(void* library, const std::vector<uint8_t>& file, SpiPictureHeader& header) {
  const auto call = reinterpret_cast<SpiGetPictureHeaderFn>(::dlsym(library, "GetPictureHeader"));
  if (call == nullptr) return SPI_NOT_IMPLEMENTED;
  return call(reinterpret_cast<const char*>(file.data()), static_cast<int64_t>(file.size()), SPI_INPUT_MEMORY, &header);
}

// The outcome of decode_within on the file at `path` through the shipped plug-in `plugin` ("tiff.spi"), reading at
// most its first `readable` bytes (all of it when 0): the SPI code the header or the decode answered, or a negative
// number when the decode could not run (-100 - its status) or was killed (minus the signal).
inline int32_t DecodeWithin(const std::string& plugin, const std::string& path, uint64_t readable = 0) {
  std::vector<std::string> args = {PluginPath(plugin), path};
  if (readable != 0) args.push_back(std::to_string(readable));
  const ProgramRun run = RunProgram(std::string(QUODDLE_BIN_DIR) + "/decode_within", args, {});
  if (run.status < 0) return -run.signal;
  return run.status >= 100 && run.status < 255 ? -100 - run.status : static_cast<int8_t>(run.status);
}

// What a DecodeWithin outcome means, for a failure's message.
inline std::string DecodeOutcome(int32_t outcome) {
  if (outcome <= -100) return "decode_within could not run (status " + std::to_string(-outcome - 100) + ")";
  if (outcome < 0 && outcome != SPI_NOT_IMPLEMENTED) return "killed by signal " + std::to_string(-outcome);
  return "answered " + std::to_string(outcome);
}

// "" when the shipped plug-in `plugin` decodes the file at `path` within its own estimate; otherwise what went wrong.
inline std::string FileDecodesWithinEstimate(const std::string& plugin, const std::string& path) {
  const int32_t outcome = DecodeWithin(plugin, path);
  return outcome == SPI_SUCCESS ? "" : "the decode within its estimate " + DecodeOutcome(outcome);
}

// The same for a file in memory.
inline std::string DecodesWithinEstimate(const std::string& plugin, const std::vector<uint8_t>& file) {
  const TempFolder temp;
  const std::string path = temp / "picture";
  WriteFile(path, std::string(file.begin(), file.end()));
  return FileDecodesWithinEstimate(plugin, path);
}

}  // namespace quoddle::test
