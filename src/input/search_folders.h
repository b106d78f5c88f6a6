// Where the plug-in list looks for plug-ins on this system.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "input/spis.h"

namespace quoddle {

// The order in which the sources are searched. spsCurrentDir is left out on purpose: loading *.spi files from
// whatever folder the program happens to start in would run a downloaded file as code.
inline constexpr TSPISearchOption kSearchOrder[] = {
    TSPISearchOption::spsSusieDir,  TSPISearchOption::spsAppPluginDir, TSPISearchOption::spsAppDir,
    TSPISearchOption::spsSystemDir, TSPISearchOption::spsWindowsDir,
};

// Quoddle's installed plug-in folder, found from the running program's own folder (<that folder>/../lib/quoddle/
// plugins for the default layout), wherever the program was installed; "" when that folder cannot be found.
std::string SystemPluginDir();

// The distribution-wide plug-in folder.
inline constexpr const char* kWindowsPluginDir = "/usr/lib/susie-plugins";

// The per-user configuration folder: $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config.
std::optional<std::string> UserConfigDir();

// The value Path of the group [Plug-in] of the INI file at `iniPath`, or nothing when the file, the group or the
// value is missing or the value is empty. Group and key are matched without regard to case.
std::optional<std::string> SusieDirFromIni(const std::string& iniPath);

// The folder of the running executable (/proc/self/exe), or nothing when it cannot be found.
std::optional<std::string> ExecutableDir();

// The real sources in search order; a source that has no folder on this system is left out.
std::vector<PluginSearchFolder> DefaultSearchFolders();

}  // namespace quoddle
