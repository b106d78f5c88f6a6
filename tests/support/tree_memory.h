// Runs a program and watches the memory of it and of every process it started, summed as proportional set sizes
// (PSS: a page that several of them share counts once in all), sampled every few milliseconds until it ends.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/run_program.h"

extern char** environ;  // NOLINT(readability-redundant-declaration): posix_spawn wants it

namespace quoddle::test {

// The PSS of process `pid` in bytes, 0 once it is gone.
inline uint64_t PssOf(pid_t pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string key;
  uint64_t kib = 0;
  std::string unit;
  while (rollup >> key) {
    if (key == "Pss:" && rollup >> kib >> unit) return kib * 1024;
    rollup.ignore(1 << 12, '\n');
  }
  return 0;
}

// The children of `pid`, started by any of its threads.
inline std::vector<pid_t> ChildrenOf(pid_t pid) {
  std::vector<pid_t> children;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream list(task.path() / "children");
    pid_t child = 0;
    while (list >> child) children.push_back(child);
  }
  return children;
}

struct WatchedRun {
  ProgramRun run;
  uint64_t peakBytes = 0;  // the largest sum of the PSS of the program and its children seen
};

// Runs `program` with `args` and `env` on top of this process's environment, standard input from /dev/null and its
// output captured in files of `folder`.
inline WatchedRun RunWatchingMemory(const std::string& program, const std::vector<std::string>& args,
                                    const std::vector<std::pair<std::string, std::string>>& env,
                                    const std::filesystem::path& folder) {
  const std::string out = folder / "watched.out", err = folder / "watched.err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> line{program};
  line.insert(line.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& part : line) argv.push_back(part.data());
  argv.push_back(nullptr);
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) entries.emplace_back(*entry);
  for (const auto& [name, value] : env) entries.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  WatchedRun watched;
  if (::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) return watched;
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    uint64_t sum = PssOf(pid);
    for (const pid_t child : ChildrenOf(pid)) sum += PssOf(child);
    watched.peakBytes = std::max(watched.peakBytes, sum);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  watched.run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  watched.run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  std::stringstream outText, errText;
  outText << std::ifstream(out).rdbuf();
  errText << std::ifstream(err).rdbuf();
  watched.run.out = outText.str();
  watched.run.err = errText.str();
  return watched;
}

}  // namespace quoddle::test
