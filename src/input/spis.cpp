// The plug-in list: the single-instance guard and the search of the folder sources.
#include "input/spis.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <system_error>

#include "base/error.h"
#include "input/search_folders.h"

namespace quoddle {

namespace {

// Holds the live list, or null when there is none. Register claims it, and the destructor or a
// failing constructor gives it back.
std::atomic<const TSPIs*> liveList{nullptr};

// The match is case-sensitive and on the ending only: "a.spi" passes, "a.SPI" does not.
bool HasSpiSuffix(const std::string& name) {
  return name.size() >= 4 && name.compare(name.size() - 4, 4, ".spi") == 0;
}

}  // namespace

const char* SearchOptionName(TSPISearchOption option) {
  switch (option) {
    case TSPISearchOption::spsSusieDir: return "spsSusieDir";
    case TSPISearchOption::spsAppDir: return "spsAppDir";
    case TSPISearchOption::spsCurrentDir: return "spsCurrentDir";
    case TSPISearchOption::spsSystemDir: return "spsSystemDir";
    case TSPISearchOption::spsWindowsDir: return "spsWindowsDir";
    case TSPISearchOption::spsAppPluginDir: return "spsAppPluginDir";
  }
  return "?";
}

TSPIs::TSPIs() : TSPIs(DefaultSearchFolders()) {}

// The test and the claim are one atomic step, so of two threads building a list at once one gets
// the exception.
void TSPIs::Register() {
  const TSPIs* none = nullptr;
  if (!liveList.compare_exchange_strong(none, this)) throw ESPIDupCreateSPIs();
}

TSPIs::TSPIs(PluginCatalogue catalogue)
    : folders_(std::move(catalogue.folders)), passedOver_(std::move(catalogue.passedOver)) {
  // Stays outside the try block: when it throws, the guard belongs to another list, and the
  // handler below would clear that list's claim.
  Register();
  try {
    for (SpiDescription& description : catalogue.plugins) plugins_.push_back(MakeSPI(std::move(description)));
  } catch (...) {
    // A constructor that throws gets no destructor call, so the guard has to be lifted here or no
    // list could be made again.
    liveList.store(nullptr);
    throw;
  }
}

// Plug-ins keep their order, so an index means the same plug-in in a list rebuilt from the
// catalogue.
PluginCatalogue TSPIs::Catalogue() const {
  PluginCatalogue catalogue{folders_, {}, passedOver_};
  for (const auto& plugin : plugins_) catalogue.plugins.push_back(plugin->Description());
  return catalogue;
}

TSPIs::TSPIs(std::vector<PluginSearchFolder> folders, const OnSearch& onSearch,
             const std::vector<std::string>& passOver)
    : folders_(std::move(folders)) {
  Register();
  try {
    for (const PluginSearchFolder& folder : folders_) SearchFolder(folder.folder, onSearch, passOver);
  } catch (...) {
    liveList.store(nullptr);
    throw;
  }
}

TSPIs::~TSPIs() {
  // Plug-ins go before the guard is lifted, so a new list never overlaps this one.
  plugins_.clear();
  liveList.store(nullptr);
}

const TSPI& TSPIs::GetPlugins(int32_t index) const {
  if (index < 0 || index >= Count()) throw std::out_of_range("plug-in index " + std::to_string(index));
  return *plugins_[static_cast<size_t>(index)];
}

void TSPIs::SearchFolder(const std::string& folder, const OnSearch& onSearch,
                         const std::vector<std::string>& passOver) {
  namespace fs = std::filesystem;
  std::error_code error;
  std::vector<std::string> names;
  // A missing or unreadable folder simply has no plug-ins.
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
    std::string name = entry->path().filename().string();
    if (HasSpiSuffix(name)) names.push_back(std::move(name));
  }
  // Directory iteration has no defined order; sorting by bytes makes the plug-in indexes
  // repeatable, with "B.spi" ahead of "a.spi".
  std::sort(names.begin(), names.end());

  for (const std::string& name : names) {
    const fs::path path = fs::path(folder) / name;
    // Resolves symbolic links, so a link and its target share one key; if that fails, the path is
    // only tidied as text.
    fs::path full = fs::weakly_canonical(fs::absolute(path, error), error);
    if (error) full = fs::absolute(path, error).lexically_normal();
    const std::string fullPath = full.string();
    // The keys span all folders, so the folder searched first wins. Refused files leave no key and
    // are tried again if found twice.
    if (std::find(loadedKeys_.begin(), loadedKeys_.end(), fullPath) != loadedKeys_.end()) {
      passedOver_.push_back({fullPath, "\"" + fullPath + "\" is already in the list"});
      continue;
    }
    // An exact string comparison: entries must have the resolved form that onSearch is given.
    if (std::find(passOver.begin(), passOver.end(), fullPath) != passOver.end()) {
      passedOver_.push_back({fullPath, "\"" + fullPath + "\" ended the decoding process as it was loaded"});
      continue;
    }
    if (!fs::is_regular_file(full, error)) {
      passedOver_.push_back({fullPath, "\"" + fullPath + "\" is not a regular file"});
      continue;
    }
    if (onSearch) onSearch(fullPath);
    try {
      plugins_.push_back(LoadSPI(fullPath));
      loadedKeys_.push_back(fullPath);
    } catch (const PluginError& refusal) {
      passedOver_.push_back({fullPath, refusal.what()});
    }
  }
}

}  // namespace quoddle
