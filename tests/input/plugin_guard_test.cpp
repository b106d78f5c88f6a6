// Plug-in call guards seen from outside: each case runs plugin_fault_child, which goes wrong on purpose, and
// checks the one line it printed and how it ended.
#include "input/plugin_guard.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "support/run_program.h"

namespace quoddle {
namespace {

// Starts plugin_fault_child once per case and compares the text on its stderr, its exit status and
// the signal that ended it. RunChild carries nearly every case: the arguments choose the fault and
// fill the guard, and `cleanup` sets the environment variable that makes the child register its
// cleanup. The AddressSanitizer test alone calls RunProgram directly, without the environment
// entry RunChild adds. Since most cases compare the whole of stderr, a second line or a stray
// message fails them as surely as a wrong one.
test::ProgramRun RunChild(const std::vector<std::string>& args, bool cleanup = false) {
  std::vector<std::pair<std::string, std::string>> env{test::ProgramHandlesCrashes()};
  if (cleanup) env.emplace_back("QUODDLE_TEST_CLEANUP", "1");
  return test::RunProgram(std::string(QUODDLE_BIN_DIR) + "/plugin_fault_child", args, env);
}

// The start of a guard's line: the program's own name, then the plug-in. The tests append the
// quoted path, what happened, the call and, if the guard was given a picture, its name.
const std::string kPrefix = "plugin_fault_child: plug-in ";

// A child that survives its fault returns 3, so the signal check also catches a fault that was
// swallowed. The overflow case needs more than the others: the faulting thread has no stack left,
// so the line can only appear if the handler runs on a different stack.
TEST(PluginCallGuard, ACrashInsideAGuardIsNamedAndTheProcessDiesOfTheSameSignal) {
  const struct {
    const char* fault;
    int signal;
    const char* name;
  } cases[] = {
      {"segv", SIGSEGV, "SIGSEGV"}, {"bus", SIGBUS, "SIGBUS"},     {"ill", SIGILL, "SIGILL"},
      {"fpe", SIGFPE, "SIGFPE"},    {"abort", SIGABRT, "SIGABRT"}, {"overflow", SIGSEGV, "SIGSEGV"},
  };
  for (const auto& c : cases) {
    const test::ProgramRun run = RunChild({c.fault, "/p/ifjpeg.spi", "GetPicture", "photo.jpg"});
    EXPECT_EQ(run.signal, c.signal) << c.fault << ": status " << run.status;
    EXPECT_EQ(run.err, kPrefix + "\"/p/ifjpeg.spi\" crashed (" + c.name + ") in GetPicture reading \"photo.jpg\"\n")
        << c.fault;
  }
}

// The path holds an escape byte and 0xFF, which must come out as the visible text \x1b and \xff,
// so that a file name cannot steer the terminal. No picture is passed here, hence no "reading"
// part in the line.
TEST(PluginCallGuard, TheLineEscapesControlCharactersAndStaysBounded) {
  const test::ProgramRun escaped = RunChild({"segv", "/p/\x1b[2J\xff.spi", "GetPluginInfo"});
  EXPECT_EQ(escaped.err, kPrefix + "\"/p/\\x1b[2J\\xff.spi\" crashed (SIGSEGV) in GetPluginInfo\n");

  // Far longer than any path the system can open: cut, marked, and still one line.
  const test::ProgramRun cut = RunChild({"segv", "/p/x.spi", "IsSupported", std::string(20000, 'a')});
  EXPECT_EQ(cut.signal, SIGSEGV);
  ASSERT_LT(cut.err.size(), PluginCallRecord::kCapacity);
  const std::string start = kPrefix + "\"/p/x.spi\" crashed (SIGSEGV) in IsSupported reading \"aaa";
  EXPECT_EQ(cut.err.substr(0, start.size()), start);
  // Eight characters: three of the name, the three dots that mark the cut, the closing quote and
  // the newline. The size is checked from above only, but the start compared before this is longer
  // than eight.
  EXPECT_EQ(cut.err.substr(cut.err.size() - 8), "aaa...\"\n");
}

// The child asks for status 0 and must still end with 1, or a plug-in that calls exit() would look
// like a successful run. Both calls are tried because std::quick_exit does not run the functions
// registered with std::atexit.
TEST(PluginCallGuard, AnExitInsideAGuardIsAFailureWithOneLine) {
  for (const char* exit : {"exit", "quick-exit"}) {
    const test::ProgramRun run = RunChild({exit, "/p/x.spi", "GetPicture", "a.png"});
    EXPECT_EQ(run.status, 1) << exit;
    EXPECT_EQ(run.err, kPrefix + "\"/p/x.spi\" called exit() in GetPicture reading \"a.png\"\n") << exit;
  }
  // Once the guard has ended, exit() is the program's own.
  const test::ProgramRun after = RunChild({"exit-after-guard"});
  EXPECT_EQ(after.status, 0);
  EXPECT_EQ(after.err, "");
}

// The line and the cleanup both write to stderr, so the order of the text is the order of the
// steps. Signal and status must be the same as without a cleanup.
TEST(PluginCallGuard, TheCleanupRunsAfterTheLineAndBeforeTheEnd) {
  const test::ProgramRun crash = RunChild({"segv", "/p/x.spi", "GetPicture", "a.png"}, true);
  EXPECT_EQ(crash.signal, SIGSEGV);
  EXPECT_EQ(crash.err, kPrefix + "\"/p/x.spi\" crashed (SIGSEGV) in GetPicture reading \"a.png\"\ncleanup\n");
  const test::ProgramRun exit = RunChild({"exit", "/p/x.spi", "GetPicture", "a.png"}, true);
  EXPECT_EQ(exit.status, 1);
  EXPECT_EQ(exit.err, kPrefix + "\"/p/x.spi\" called exit() in GetPicture reading \"a.png\"\ncleanup\n");
  // Not for the program's own exit.
  EXPECT_EQ(RunChild({"exit-after-guard"}, true).err, "");
}

TEST(PluginCallGuard, AFaultGoesOnToTheHandlerThatWasThereBefore) {
  const test::ProgramRun outside = RunChild({"earlier-handler"});
  // 42 is the status EarlierHandler passes to _exit, so it proves that this handler had the last
  // word.
  EXPECT_EQ(outside.status, 42);
  EXPECT_EQ(outside.err, "earlier handler\n");
  const test::ProgramRun inside = RunChild({"earlier-handler-inside"});
  EXPECT_EQ(inside.status, 42);
  EXPECT_EQ(inside.err, kPrefix + "\"/p/x.spi\" crashed (SIGSEGV) in GetPicture reading \"a.png\"\nearlier handler\n");
  // Outside every guard nothing is said and nothing cleaned up.
  const test::ProgramRun byDefault = RunChild({"default-handler"}, true);
  EXPECT_EQ(byDefault.signal, SIGSEGV);
  EXPECT_EQ(byDefault.err, "");
}

#if defined(__SANITIZE_ADDRESS__)
TEST(PluginCallGuard, AddressSanitizerStillReportsAPluginsCrashAfterTheLine) {
  const test::ProgramRun run =
      test::RunProgram(std::string(QUODDLE_BIN_DIR) + "/plugin_fault_child", {"segv", "/p/x.spi", "GetPicture"});
  const std::string line = kPrefix + "\"/p/x.spi\" crashed (SIGSEGV) in GetPicture\n";
  EXPECT_EQ(run.err.substr(0, line.size()), line);
  EXPECT_NE(run.err.find("AddressSanitizer: SEGV"), std::string::npos) << run.err;
  EXPECT_NE(run.status, 0);
}
#endif

TEST(PluginCallGuard, TheInnermostLiveGuardOfTheFaultingThreadIsNamed) {
  const test::ProgramRun nested = RunChild({"nested"});
  EXPECT_EQ(nested.err, kPrefix + "\"/outer.spi\" crashed (SIGSEGV) in dlopen\n");
  // The child lets one thread fault only once both are inside their guards. A record shared
  // between threads could name the wrong plug-in in one of these two runs.
  const test::ProgramRun here = RunChild({"this-thread"});
  EXPECT_EQ(here.signal, SIGSEGV);
  EXPECT_EQ(here.err, kPrefix + "\"/this.spi\" crashed (SIGSEGV) in GetPicture reading \"this.jpg\"\n");
  const test::ProgramRun other = RunChild({"other-thread"});
  EXPECT_EQ(other.signal, SIGSEGV);
  EXPECT_EQ(other.err, kPrefix + "\"/other.spi\" crashed (SIGSEGV) in IsSupported reading \"other.jpg\"\n");
}

}  // namespace
}  // namespace quoddle
