// Placing the host's test plug-ins into folders, and reading back what they count.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>

#include "support/temp_folder.h"

namespace quoddle::test {

// The built test plug-in `name` ("t_good24"). Those that crash or end the process ("fault_…") have a folder of
// their own.
inline std::string TestPluginFile(const std::string& name) {
  const bool fault = name.rfind("fault_", 0) == 0;
  return std::string(fault ? QUODDLE_FAULT_PLUGIN_DIR : QUODDLE_TEST_PLUGIN_DIR) + "/" + name + ".spi";
}

// Copies each test plug-in into `folder` under its own name, or under `as` when given.
struct Placed {
  Placed(std::string plugin, std::string fileName = {}) : name(std::move(plugin)), as(std::move(fileName)) {}
  std::string name;
  std::string as;
};
inline void PlacePlugins(const std::string& folder, std::initializer_list<Placed> plugins) {
  std::filesystem::create_directories(folder);
  for (const Placed& plugin : plugins) {
    const std::string target = folder + "/" + (plugin.as.empty() ? plugin.name + ".spi" : plugin.as);
    std::filesystem::copy_file(TestPluginFile(plugin.name), target,
                               std::filesystem::copy_options::overwrite_existing);
  }
}

// A test picture file that every test plug-in without TP_SUPPORT_ALL recognises by its first four bytes.
inline const std::string kTestPictureBytes = "QTST test picture";

// Sets an environment variable for the life of the object, putting back the earlier value afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, hadOld_ = true;
    ::setenv(name, value.c_str(), 1);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    if (hadOld_) ::setenv(name_, old_.c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::string old_;
  bool hadOld_ = false;
};

}  // namespace quoddle::test
