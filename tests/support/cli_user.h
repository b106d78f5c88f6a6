// A user of quoddle-cli in a test: a susie.ini pointing at a folder of test plug-ins, a folder for the user's
// files, and runs of the batch tool with that configuration.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/temp_folder.h"
#include "support/test_plugins.h"

namespace quoddle::test {

// A user whose susie.ini points at a folder holding the given test plug-ins, and a place for the user's files.
class User {
 public:
  explicit User(std::initializer_list<Placed> plugins) {
    PlacePlugins(temp_ / "spi", plugins);
    WriteFile(temp_ / "config/susie/susie.ini", "[Plug-in]\nPath=" + (temp_ / "spi") + "\n");
  }
  ProgramRun Run(const std::vector<std::string>& args, bool onTerminal = false) const {
    return RunProgram(std::string(QUODDLE_BIN_DIR) + "/quoddle-cli", args, {{"XDG_CONFIG_HOME", temp_ / "config"}},
                      onTerminal);
  }
  // As Run, with the standard streams led elsewhere.
  ProgramRun RunWith(const std::vector<std::string>& args, const StandardStreams& streams) const {
    return RunProgram(std::string(QUODDLE_BIN_DIR) + "/quoddle-cli", args, {{"XDG_CONFIG_HOME", temp_ / "config"}},
                      streams);
  }
  // As Run, for a run that crashes: the signal reaches quoddle-cli's own handler even in a sanitizer build.
  ProgramRun RunCrashing(const std::vector<std::string>& args) const {
    return RunProgram(std::string(QUODDLE_BIN_DIR) + "/quoddle-cli", args,
                      {{"XDG_CONFIG_HOME", temp_ / "config"}, ProgramHandlesCrashes()});
  }
  // As Run, but killed after `seconds`, for a run that must not wait on anything: it then has status 137.
  ProgramRun RunWithin(int seconds, const std::vector<std::string>& args) const {
    std::vector<std::string> all = {"-s", "KILL", std::to_string(seconds),
                                    std::string(QUODDLE_BIN_DIR) + "/quoddle-cli"};
    all.insert(all.end(), args.begin(), args.end());
    return RunProgram("/usr/bin/timeout", all, {{"XDG_CONFIG_HOME", temp_ / "config"}});
  }
  std::string File(const std::string& name, const std::string& bytes = kTestPictureBytes) const {
    const std::string path = temp_ / name;
    WriteFile(path, bytes);
    return path;
  }
  std::string operator/(const std::string& name) const { return temp_ / name; }
  // The folder `name`, made if missing.
  std::string Folder(const std::string& name) const {
    std::filesystem::create_directories(temp_ / name);
    return temp_ / name;
  }
  std::string SpiFolder() const { return temp_ / "spi"; }

 private:
  TempFolder temp_;
};

// The lines of `text`, each without its line feed.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// Every file below `folder`, by its path inside it, with its bytes.
inline std::map<std::string, std::string> Tree(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    files[std::filesystem::relative(entry.path(), folder).string()] = ReadFile(entry.path());
  }
  return files;
}

}  // namespace quoddle::test
