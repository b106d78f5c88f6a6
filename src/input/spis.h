// TSPIs: the one plug-in list of the process, filled once by a search of its folder sources for *.spi files, or made
// from the catalogue of a search that another process (the decoding process) made.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "input/spi.h"

namespace quoddle {

// A second live plug-in list: the process has exactly one.
class ESPIDupCreateSPIs : public std::logic_error {
 public:
  ESPIDupCreateSPIs() : std::logic_error("there is already a plug-in list in this process") {}
};

// The folder sources, in the order of their members; the search visits them in another order (SearchOrder).
enum class TSPISearchOption { spsSusieDir, spsAppDir, spsCurrentDir, spsSystemDir, spsWindowsDir, spsAppPluginDir };

const char* SearchOptionName(TSPISearchOption option);

struct PluginSearchFolder {
  TSPISearchOption source;
  std::string folder;
};

// A file of a searched folder that did not become a plug-in, and why.
struct PassedOverPlugin {
  std::string path;
  std::string reason;  // names the file
};

// What a search found: the folders it looked in, the plug-ins in the order it loaded them, and what it passed over.
struct PluginCatalogue {
  std::vector<PluginSearchFolder> folders;
  std::vector<SpiDescription> plugins;
  std::vector<PassedOverPlugin> passedOver;
};

class TSPIs {
 public:
  // Searches the real sources (DefaultSearchFolders).
  TSPIs();
  // Called with each file's full path just before the search loads it, so a listing can name the file whose
  // loading never returns.
  using OnSearch = std::function<void(const std::string& path)>;

  // Searches exactly `folders`, in the order given, telling `onSearch` (when set) of each file it loads, and passing
  // over the files of `passOver` (full paths: plug-ins that ended an earlier process as they loaded). Raises
  // ESPIDupCreateSPIs when another list is alive.
  explicit TSPIs(std::vector<PluginSearchFolder> folders, const OnSearch& onSearch = {},
                 const std::vector<std::string>& passOver = {});
  // The list a search in another process found: the plug-ins described, none of them loaded here. Raises
  // ESPIDupCreateSPIs when another list is alive.
  explicit TSPIs(PluginCatalogue catalogue);
  TSPIs(const TSPIs&) = delete;
  TSPIs& operator=(const TSPIs&) = delete;
  ~TSPIs();

  // The plug-ins in the order the search loaded them.
  int32_t Count() const noexcept { return static_cast<int32_t>(plugins_.size()); }
  // Index 0 … Count() − 1; any other index is a caller's mistake (std::out_of_range).
  const TSPI& GetPlugins(int32_t index) const;

  const std::vector<PluginSearchFolder>& SearchedFolders() const noexcept { return folders_; }
  const std::vector<PassedOverPlugin>& PassedOver() const noexcept { return passedOver_; }

  // What the list holds, to be handed to another process.
  PluginCatalogue Catalogue() const;

 private:
  void Register();
  void SearchFolder(const std::string& folder, const OnSearch& onSearch, const std::vector<std::string>& passOver);

  std::vector<PluginSearchFolder> folders_;
  std::vector<std::unique_ptr<TSPI>> plugins_;
  std::vector<std::string> loadedKeys_;  // the canonical path of each plug-in, for skipping a file found twice
  std::vector<PassedOverPlugin> passedOver_;
};

}  // namespace quoddle
