// The plugins command: what the plug-in search found, the open filter it gives, and what it passed over.
//
// Everything a plug-in or the file system names is printed through PrintableName, so no plug-in string and no
// file name can send control sequences to the terminal.
#include <algorithm>
#include <string>

#include "base/printable_text.h"
#include "cli/commands.h"
#include "cli/standard_output.h"
#include "decoding/decoder_process.h"
#include "decoding/decoder_server.h"
#include "input/open_filter.h"
#include "input/search_folders.h"
#include "input/spis.h"

namespace quoddle::cli {

namespace {

void PrintLine(StandardOutputText& out, const std::string& label, const std::string& text) {
  out.Write(label + PrintableName(text) + "\n");
}

// The list the decoding process's search finds. The verbose listing names each file before the process loads it,
// written at once, so that a file that ends the process as it loads is named (the search then passes it over).
PluginCatalogue Searched(bool verbose, StandardOutputText& out) {
  std::vector<PluginSearchFolder> folders = DefaultSearchFolders();
  if (verbose) {
    out.Write("Folders searched:\n");
    for (const PluginSearchFolder& folder : folders) {
      std::string source = SearchOptionName(folder.source);
      source.resize(std::max<size_t>(source.size(), 16), ' ');
      PrintLine(out, "  " + source + " ", folder.folder);
    }
  }
  DecoderProcess decoder({DecoderProgram(), std::move(folders), std::chrono::seconds(60), &ServeForked});
  if (!verbose) return decoder.Catalogue();
  return decoder.Catalogue([&out](const std::string& path) { PrintLine(out, "Loading ", path); });
}

}  // namespace

int RunPlugins(bool verbose) {
  StandardOutputText out;
  const TSPIs plugins(Searched(verbose, out));
  out.Write("Plug-ins: " + std::to_string(plugins.Count()) + "\n");
  for (int32_t i = 0; i < plugins.Count(); ++i) {
    const TSPI& plugin = plugins.GetPlugins(i);
    PrintLine(out, "  ", plugin.Path());
    std::string line = "    version " + PrintableName(plugin.Version());
    if (!plugin.Name().empty()) line += ", " + PrintableName(plugin.Name());
    out.Write(line + "\n");
    for (size_t k = 0; k < plugin.GetExtNames().size(); ++k) {
      out.Write("    " + PrintableName(plugin.GetFileTypes()[k]) + ": " + PrintableName(plugin.GetExtNames()[k]) +
                "\n");
    }
  }
  PrintLine(out, "Open filter: ", BuildOpenFilter(plugins));
  if (verbose) {
    out.Write("Passed over: " + std::to_string(plugins.PassedOver().size()) + "\n");
    for (const PassedOverPlugin& passed : plugins.PassedOver()) PrintLine(out, "  ", passed.reason);
  }
  return out.Finish(kExitDone);
}

}  // namespace quoddle::cli
