// The plugins command: what the plug-in search found, the open filter it gives, and what it passed over.
//
// Everything a plug-in or the file system names is printed through PrintableName, so no plug-in string and no
// file name can send control sequences to the terminal.
#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "decoding/decoder_process.h"
#include "decoding/decoder_server.h"
#include "input/open_filter.h"
#include "input/search_folders.h"
#include "input/spis.h"
#include "picture/printable_text.h"

namespace quoddle::cli {

namespace {

void PrintLine(const char* label, const std::string& text) {
  std::printf("%s%s\n", label, PrintableName(text).c_str());
}

// The list the decoding process's search finds. The verbose listing names each file before the process loads it,
// flushed, so that a file that ends the process as it loads is named (the search then passes it over).
PluginCatalogue Searched(bool verbose) {
  std::vector<TSPISearchFolder> folders = DefaultSearchFolders();
  if (verbose) {
    std::printf("Folders searched:\n");
    for (const TSPISearchFolder& folder : folders) {
      std::printf("  %-16s %s\n", SearchOptionName(folder.source), PrintableName(folder.folder).c_str());
    }
  }
  DecoderProcess decoder({DecoderProgram(), std::move(folders), std::chrono::seconds(60), &ServeForked});
  if (!verbose) return decoder.Catalogue();
  return decoder.Catalogue([](const std::string& path) {
    PrintLine("Loading ", path);
    (void)std::fflush(stdout);
  });
}

}  // namespace

int RunPlugins(bool verbose) {
  const TSPIs plugins(Searched(verbose));
  std::printf("Plug-ins: %d\n", plugins.Count());
  for (int32_t i = 0; i < plugins.Count(); ++i) {
    const TSPI& plugin = plugins.GetPlugins(i);
    PrintLine("  ", plugin.Path());
    std::printf("    version %s", PrintableName(plugin.Version()).c_str());
    if (!plugin.Name().empty()) std::printf(", %s", PrintableName(plugin.Name()).c_str());
    std::printf("\n");
    for (size_t k = 0; k < plugin.GetExtNames().size(); ++k) {
      std::printf("    %s: %s\n", PrintableName(plugin.GetFileTypes()[k]).c_str(),
                  PrintableName(plugin.GetExtNames()[k]).c_str());
    }
  }
  PrintLine("Open filter: ", BuildOpenFilter(plugins));
  if (verbose) {
    std::printf("Passed over: %zu\n", plugins.PassedOver().size());
    for (const TSPIPassedOver& passed : plugins.PassedOver()) PrintLine("  ", passed.reason);
  }
  return kExitDone;
}

}  // namespace quoddle::cli
