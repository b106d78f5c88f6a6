// The plugins command: what the plug-in search found, the open filter it gives, and what it passed over.
#include <cstdio>

#include "cli/commands.h"
#include "input/open_filter.h"
#include "input/spis.h"

namespace quoddle::cli {

int RunPlugins(bool verbose) {
  const TSPIs plugins;
  if (verbose) {
    std::printf("Folders searched:\n");
    for (const TSPISearchFolder& folder : plugins.SearchedFolders()) {
      std::printf("  %-16s %s\n", SearchOptionName(folder.source), folder.folder.c_str());
    }
  }
  std::printf("Plug-ins: %d\n", plugins.Count());
  for (int32_t i = 0; i < plugins.Count(); ++i) {
    const TSPI& plugin = plugins.GetPlugins(i);
    std::printf("  %s\n    version %s", plugin.Path().c_str(), plugin.Version().c_str());
    if (!plugin.Name().empty()) std::printf(", %s", plugin.Name().c_str());
    std::printf("\n");
    for (size_t k = 0; k < plugin.GetExtNames().size(); ++k) {
      std::printf("    %s: %s\n", plugin.GetFileTypes()[k].c_str(), plugin.GetExtNames()[k].c_str());
    }
  }
  std::printf("Open filter: %s\n", BuildOpenFilter(plugins).c_str());
  if (verbose) {
    std::printf("Passed over: %zu\n", plugins.PassedOver().size());
    for (const TSPIPassedOver& passed : plugins.PassedOver()) std::printf("  %s\n", passed.reason.c_str());
  }
  return kExitDone;
}

}  // namespace quoddle::cli
