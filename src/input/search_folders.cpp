// Finding the plug-in folders: the per-user INI file, the executable's folders, the installed plug-in folder beside
// them and the distribution's fixed folder.
#include "input/search_folders.h"

#include <ini.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace quoddle {

namespace {

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

struct IniSearch {
  std::optional<std::string> path;
};

int OnIniValue(void* user, const char* section, const char* name, const char* value) {
  auto& search = *static_cast<IniSearch*>(user);
  // The first Path of the group counts, as with the INI reader of the system the file comes from.
  if (!search.path && SameIgnoringCase(section, "Plug-in") && SameIgnoringCase(name, "Path")) {
    search.path = value;
  }
  return 1;
}

}  // namespace


std::optional<std::string> UserConfigDir() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative value is to be ignored, as the XDG base-directory rules say.
  if (xdg != nullptr && xdg[0] == '/') return std::string(xdg);
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') {
    const passwd* entry = ::getpwuid(::getuid());
    home = entry != nullptr ? entry->pw_dir : nullptr;
  }
  if (home == nullptr || home[0] != '/') return std::nullopt;
  return std::string(home) + "/.config";
}

std::optional<std::string> SusieDirFromIni(const std::string& iniPath) {
  IniSearch search;
  // A file that cannot be opened gives -1, a malformed line its number; either way the lines read count.
  ::ini_parse(iniPath.c_str(), &OnIniValue, &search);
  if (!search.path || search.path->empty()) return std::nullopt;
  std::filesystem::path folder(*search.path);
  // A relative Path is taken from the INI file's own folder, never from the current folder.
  if (folder.is_relative()) folder = std::filesystem::path(iniPath).parent_path() / folder;
  return folder.lexically_normal().string();
}

std::optional<std::string> ExecutableDir() {
  std::error_code error;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || !executable.has_parent_path()) return std::nullopt;
  return executable.parent_path().string();
}

std::string SystemPluginDir() {
  const std::optional<std::string> programs = ExecutableDir();
  if (!programs) return {};
  return (std::filesystem::path(*programs) / QUODDLE_PLUGINS_FROM_PROGRAMS).lexically_normal().string();
}

std::vector<PluginSearchFolder> DefaultSearchFolders() {
  const std::optional<std::string> configDir = UserConfigDir();
  const std::optional<std::string> executableDir = ExecutableDir();
  std::vector<PluginSearchFolder> folders;
  for (const TSPISearchOption source : kSearchOrder) {
    std::optional<std::string> folder;
    switch (source) {
      case TSPISearchOption::spsSusieDir:
        if (configDir) folder = SusieDirFromIni(*configDir + "/susie/susie.ini");
        break;
      case TSPISearchOption::spsAppPluginDir:
        if (executableDir) folder = *executableDir + "/SusiePlugin";
        break;
      case TSPISearchOption::spsAppDir:
        folder = executableDir;
        break;
      case TSPISearchOption::spsSystemDir:
        if (executableDir) folder = SystemPluginDir();
        break;
      case TSPISearchOption::spsWindowsDir:
        folder = kWindowsPluginDir;
        break;
      case TSPISearchOption::spsCurrentDir:
        break;
    }
    if (folder) folders.push_back({source, std::move(*folder)});
  }
  return folders;
}

}  // namespace quoddle
