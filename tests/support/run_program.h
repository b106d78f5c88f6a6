// Runs a built program with some environment variables set, capturing its exit status, stdout and stderr.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/temp_folder.h"

extern char** environ;  // NOLINT(readability-redundant-declaration): execve wants it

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

// What the child of RunProgram does between fork and exec, made before the fork.
struct ChildPlan {
  std::string program;
  std::vector<std::string> words;  // the arguments, then the environment's entries
  std::vector<char*> argv, envp;   // into `words`
  std::string in, out, err;        // the paths the standard streams open
  int outFlags = 0, errFlags = 0;
  int closed = -1;
};

inline ChildPlan PlanChild(const std::string& program, const std::vector<std::string>& args,
                           const std::vector<std::pair<std::string, std::string>>& env,
                           const StandardStreams& streams, const std::string& outPath, const std::string& errPath,
                           const std::string& terminalName) {
  ChildPlan plan;
  plan.program = program;
  plan.in = streams.in;
  plan.out = streams.outOnTerminal ? terminalName : outPath;
  plan.err = streams.errOnTerminal ? terminalName : errPath;
  const auto flags = [](bool terminal, bool captured) {
    return terminal ? O_WRONLY | O_NOCTTY : O_WRONLY | O_CREAT | (captured ? O_TRUNC : O_APPEND);
  };
  plan.outFlags = flags(streams.outOnTerminal, streams.out.empty());
  plan.errFlags = flags(streams.errOnTerminal, streams.err.empty());
  plan.closed = streams.closed;
  plan.words.push_back(program);
  plan.words.insert(plan.words.end(), args.begin(), args.end());
  const size_t argCount = plan.words.size();
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    const bool replaced = std::any_of(env.begin(), env.end(), [&](const auto& set) { return set.first == name; });
    if (!replaced) plan.words.push_back(text);
  }
  for (const auto& [name, value] : env) plan.words.push_back(name + "=" + value);
  for (size_t i = 0; i < plan.words.size(); ++i) {
    (i < argCount ? plan.argv : plan.envp).push_back(plan.words[i].data());
  }
  plan.argv.push_back(nullptr);
  plan.envp.push_back(nullptr);
  return plan;
}

// The child's part: only calls that are safe after fork.
[[noreturn]] inline void RunChild(const ChildPlan& plan) {
  const int out = ::open(plan.out.c_str(), plan.outFlags, 0600);
  const int err = ::open(plan.err.c_str(), plan.errFlags, 0600);
  const int in = ::open(plan.in.c_str(), O_RDONLY);
  if (out < 0 || err < 0 || in < 0) ::_exit(127);
  ::dup2(in, 0);
  ::dup2(out, 1);
  ::dup2(err, 2);
  for (const int opened : {in, out, err}) {
    if (opened > 2) ::close(opened);
  }
  if (plan.closed >= 0) ::close(plan.closed);
  // A program that dies of a signal on purpose leaves no core file behind.
  const rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  ::execve(plan.program.c_str(), plan.argv.data(), plan.envp.data());
  ::_exit(127);
}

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
  // Everything the child needs is made here: the child of a process with threads (the tests run programs from several
  // at once) may call only what is safe after fork, and an allocation there can wait for ever on a lock that another
  // thread held as the process forked.
  const ChildPlan plan = PlanChild(program, args, env, streams, outPath, errPath, terminalName);
  const pid_t child = ::fork();
  if (child == 0) RunChild(plan);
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
