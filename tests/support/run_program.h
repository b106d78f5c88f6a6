// Runs a built program with some environment variables set, capturing its exit status, stdout and stderr.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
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

// Where a program's standard streams lead.
struct StandardStreams {
  std::string in = "/dev/null";  // the file standard input reads
  std::string out;               // a file standard output is appended to (ProgramRun::out stays empty); "" captures it
  bool outOnTerminal = false;    // standard output on a pseudo-terminal, captured into ProgramRun::out
  bool errOnTerminal = false;    // stderr on a pseudo-terminal, captured into ProgramRun::err
  int closed = -1;               // a descriptor among 0, 1 and 2 that the program starts without (`2>&-`)
  std::string err;               // a file stderr is appended to (ProgramRun::err stays empty); "" captures it
};

// Runs `program` with `args`; `env` is set on top of this process's environment.
inline ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                             const std::vector<std::pair<std::string, std::string>>& env,
                             const StandardStreams& streams) {
  TempFolder capture;
  const std::string outPath = streams.out.empty() ? capture / "out" : streams.out;
  const std::string errPath = streams.err.empty() ? capture / "err" : streams.err;
  int terminal = -1;
  std::string terminalName;
  if (streams.outOnTerminal || streams.errOnTerminal) {
    terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0) return {};
    terminalName = ::ptsname(terminal);
  }
  // Held open here until the child is gone: the terminal then reads as ended (EIO) only after the child's output.
  const int held = terminal >= 0 ? ::open(terminalName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
  const pid_t child = ::fork();
  if (child == 0) {
    const int outFlags = O_WRONLY | O_CREAT | (streams.out.empty() ? O_TRUNC : O_APPEND);
    const int out = streams.outOnTerminal ? ::open(terminalName.c_str(), O_WRONLY | O_NOCTTY)
                                          : ::open(outPath.c_str(), outFlags, 0600);
    const int errFlags = O_WRONLY | O_CREAT | (streams.err.empty() ? O_TRUNC : O_APPEND);
    const int err = streams.errOnTerminal ? ::open(terminalName.c_str(), O_WRONLY | O_NOCTTY)
                                          : ::open(errPath.c_str(), errFlags, 0600);
    const int in = ::open(streams.in.c_str(), O_RDONLY);
    if (out < 0 || err < 0 || in < 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    for (const int opened : {in, out, err}) {
      if (opened > 2) ::close(opened);
    }
    if (streams.closed >= 0) ::close(streams.closed);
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
  // The terminal is drained while the child runs, so that a child writing more than its buffer holds goes on.
  std::string shown;
  std::thread drain;
  if (terminal >= 0) {
    drain = std::thread([terminal, &shown] {
      char buffer[4096];
      ssize_t got;
      while ((got = ::read(terminal, buffer, sizeof buffer)) > 0) shown.append(buffer, static_cast<size_t>(got));
    });
  }
  ProgramRun run;
  int status = 0;
  if (child > 0 && ::waitpid(child, &status, 0) == child) {
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  }
  if (!streams.outOnTerminal && streams.out.empty()) run.out = ReadFile(outPath);
  if (!streams.errOnTerminal && streams.err.empty()) run.err = ReadFile(errPath);
  if (terminal >= 0) {
    ::close(held);
    drain.join();
    ::close(terminal);
    (streams.errOnTerminal ? run.err : run.out) = shown;
  }
  return run;
}

// As above, with standard input from /dev/null and the output captured; with `stderrOnTerminal`, the program's
// stderr is a pseudo-terminal whose output is captured instead of a file.
inline ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                             const std::vector<std::pair<std::string, std::string>>& env = {},
                             bool stderrOnTerminal = false) {
  StandardStreams streams;
  streams.errOnTerminal = stderrOnTerminal;
  return RunProgram(program, args, env, streams);
}

}  // namespace quoddle::test
