// Running a piece of a test where files cannot grow past a size, to make a write fail part-way.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quoddle::test {

// Runs `call` (returning an exit status) in a child process whose files cannot grow past `bytes` (RLIMIT_FSIZE).
// SIGXFSZ is ignored there, so a write that reaches the limit writes what fits and the next one fails with EFBIG,
// as on a disk that fills up mid-file; programs the child starts inherit both. Returns the child's exit status, or
// -1 when it did not exit normally.
template <typename Call>
int WithFileSizeLimit(rlim_t bytes, Call&& call) {
  const pid_t child = ::fork();
  if (child == 0) {
    const rlimit limit{bytes, bytes};
    ::signal(SIGXFSZ, SIG_IGN);
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(125);
    int status = 126;
    try {
      status = call();
    } catch (...) {
    }
    ::_exit(status);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace quoddle::test
