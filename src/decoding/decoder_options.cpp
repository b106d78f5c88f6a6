// The decoding process's command line, as the tool writes it and the process reads it back.
#include <cstdlib>
#include <cstring>
#include <string>

#include "decoding/decoder_server.h"

namespace quoddle {

namespace {

// Carries DecoderOptions across a command line: DecoderCommandLine writes them as arguments and
// ParseDecoderOptions reads them back, appending repeated folders and passed-over paths in order.
// A folder's source travels as its SearchOptionName and is looked up among the sources listed
// here, so one missing from this list is refused on reading.
constexpr TSPISearchOption kSources[] = {TSPISearchOption::spsSusieDir,   TSPISearchOption::spsAppDir,
                                         TSPISearchOption::spsCurrentDir, TSPISearchOption::spsSystemDir,
                                         TSPISearchOption::spsWindowsDir, TSPISearchOption::spsAppPluginDir};

bool SourceNamed(const char* name, TSPISearchOption& source) {
  for (const TSPISearchOption candidate : kSources) {
    if (std::strcmp(SearchOptionName(candidate), name) == 0) {
      source = candidate;
      return true;
    }
  }
  return false;
}

}  // namespace

// On false, `options` may already hold what came before the refused argument. A flag without all
// its values matches no branch and is refused as unknown.
bool ParseDecoderOptions(int argc, char** argv, DecoderOptions& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--socket" && i + 1 < argc) {
      char* end = nullptr;
      const long socket = std::strtol(argv[++i], &end, 10);
      // Descriptors 0 to 2 are the standard streams, so the lowest taken is 3.
      if (*end != '\0' || socket < 3 || socket > 1024) return false;
      options.socket = static_cast<int>(socket);
    } else if (option == "--folder" && i + 2 < argc) {
      TSPISearchOption source{};
      if (!SourceNamed(argv[i + 1], source)) return false;
      options.folders.push_back({source, argv[i + 2]});
      // With the flag at 3, its values are at 4 and 5; the loop's own step then reaches 6.
      i += 2;
    } else if (option == "--pass-over" && i + 1 < argc) {
      options.passOver.emplace_back(argv[++i]);
    } else {
      return false;
    }
  }
  return true;
}

std::vector<std::string> DecoderCommandLine(const std::string& program, const DecoderOptions& options) {
  std::vector<std::string> line{program, "--socket", std::to_string(options.socket)};
  for (const PluginSearchFolder& folder : options.folders) {
    line.insert(line.end(), {"--folder", SearchOptionName(folder.source), folder.folder});
  }
  for (const std::string& path : options.passOver) line.insert(line.end(), {"--pass-over", path});
  return line;
}

}  // namespace quoddle
