// Runs a built program with some environment variables set, capturing its exit status, stdout and stderr.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "support/temp_folder.h"

namespace quoddle::test {

struct ProgramRun {
  int status = -1;  // the exit status, or -1 when the program did not exit normally
  int signal = 0;   // the signal that ended the program, or 0 when it exited
  std::string out;
  std::string err;
};

// The environment entry that leaves the fatal signals to the program under test even in a sanitizer build
// (AddressSanitizer would otherwise handle SIGSEGV, SIGBUS and SIGFPE first); every other option stays as set.
inline std::pair<std::string, std::string> ProgramHandlesCrashes() {
  const char* options = std::getenv("ASAN_OPTIONS");
  const std::string kept = options != nullptr ? options : "";
  return {"ASAN_OPTIONS", kept + ":handle_segv=0:handle_sigbus=0:handle_sigfpe=0"};
}

// Runs `program` with `args`; `env` is set on top of this process's environment. With `stderrOnTerminal`, the
// program's stderr is a pseudo-terminal whose output is captured instead of a file.
inline ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                             const std::vector<std::pair<std::string, std::string>>& env = {},
                             bool stderrOnTerminal = false) {
  TempFolder capture;
  const std::string outPath = capture / "out", errPath = capture / "err";
  int terminal = -1;
  std::string terminalName;
  if (stderrOnTerminal) {
    terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0) return {};
    terminalName = ::ptsname(terminal);
  }
  const pid_t child = ::fork();
  if (child == 0) {
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = stderrOnTerminal ? ::open(terminalName.c_str(), O_WRONLY | O_NOCTTY)
                                     : ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int in = ::open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || in < 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
    // A program that dies of a signal on purpose leaves no core file behind.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ProgramRun run;
  int status = 0;
  if (child > 0 && ::waitpid(child, &status, 0) == child) {
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  }
  run.out = ReadFile(outPath);
  if (stderrOnTerminal) {
    char buffer[4096];
    ssize_t got;
    // The child is gone, so the read ends with EIO once the terminal's buffer is drained.
    while ((got = ::read(terminal, buffer, sizeof buffer)) > 0) run.err.append(buffer, static_cast<size_t>(got));
    ::close(terminal);
  } else {
    run.err = ReadFile(errPath);
  }
  return run;
}

}  // namespace quoddle::test
