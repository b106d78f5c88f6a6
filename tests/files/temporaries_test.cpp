// Temporary files are removed however the process ends: by the object, or by a signal part-way.
#include "files/temporaries.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "files/ending_signals.h"
#include "files/output_file.h"
#include "support/temp_folder.h"

namespace quoddle {
namespace {

void Create(const std::string& path) { ::close(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600)); }

TEST(TemporaryFile, GoesWithItsObjectUnlessKept) {
  const test::TempFolder folder;
  const std::string dropped = folder / "dropped", kept = folder / "kept";
  Create(dropped);
  Create(kept);
  { TemporaryFile temporary(dropped); }
  {
    TemporaryFile temporary(kept);
    temporary.Keep();
  }
  EXPECT_FALSE(std::filesystem::exists(dropped));
  EXPECT_TRUE(std::filesystem::exists(kept));
}

TEST(TemporaryFile, ASignalThatEndsTheProcessRemovesIt) {
  const test::TempFolder folder;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    const std::string path = folder / ("part-" + std::to_string(signal));
    const pid_t child = ::fork();
    if (child == 0) {
      (void)CatchEndingSignals(RemoveTemporariesAndEnd);
      Create(path);
      // SIGHUP's is registered by its name in its open folder, as outputs register theirs.
      const int opened = ::open(folder.path().c_str(), O_PATH | O_DIRECTORY);
      const bool inFolder = signal == SIGHUP;
      TemporaryFile temporary(inFolder ? std::filesystem::path(path).filename().string() : path,
                              inFolder ? opened : AT_FDCWD);
      ::raise(signal);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "the child did not die of " << signal;
    EXPECT_FALSE(std::filesystem::exists(path)) << signal;
  }
}

// The engine installs no handler of its own: a temporary leaves the signals as the program set them.
TEST(TemporaryFile, MakingOneInstallsNoHandler) {
  const test::TempFolder folder;
  const pid_t child = ::fork();
  if (child == 0) {
    const TemporaryFile temporary(folder / "part");
    struct sigaction action {};
    ::_exit(::sigaction(SIGINT, nullptr, &action) == 0 && action.sa_handler == SIG_DFL ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a handler was installed";
}

// SIGINT's handler raises SIGTERM part-way through: held until the clean-up is done, so the process ends of SIGINT.
extern "C" void SignalledAgain(int signal) {
  if (signal == SIGINT) ::raise(SIGTERM);
  RemoveTemporariesAndEnd(signal);
}

TEST(EndingSignals, ASecondSignalWaitsForTheCleanUpOfTheFirst) {
  const test::TempFolder folder;
  const std::string path = folder / "part";
  const pid_t child = ::fork();
  if (child == 0) {
    (void)CatchEndingSignals(SignalledAgain);
    Create(path);
    const TemporaryFile temporary(path);
    ::raise(SIGINT);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "the clean-up was cut in two";
  EXPECT_FALSE(std::filesystem::exists(path));
}

// A child that is part-way through an in-place write of `count` bytes when `signal` ends it.
int InterruptedWrite(const std::string& path, bool created, const std::string& oldHead, off_t oldSize, size_t count,
                     int signal) {
  const pid_t child = ::fork();
  if (child == 0) {
    (void)CatchEndingSignals(RemoveTemporariesAndEnd);
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT, 0600);
    const UnfinishedWrite unfinished(descriptor, path, created, created ? nullptr : &oldHead, oldSize, count);
    const std::string half(count / 2, 'N');
    static_cast<void>(::pwrite(descriptor, half.data(), half.size(), 0));
    ::raise(signal);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

TEST(UnfinishedWrite, ASignalPartWayPutsTheFileBackAsItWas) {
  const test::TempFolder folder;
  const std::string created = folder / "new.rin", longer = folder / "longer.rin", shorter = folder / "shorter.rin";
  EXPECT_EQ(InterruptedWrite(created, true, "", 0, 1000, SIGTERM), SIGTERM);
  EXPECT_FALSE(std::filesystem::exists(created));

  test::WriteFile(longer, std::string(1500, 'o'));  // the write covers its first 1000 bytes; the tail stays
  EXPECT_EQ(InterruptedWrite(longer, false, std::string(1000, 'o'), 1500, 1000, SIGINT), SIGINT);
  EXPECT_EQ(test::ReadFile(longer), std::string(1500, 'o'));

  test::WriteFile(shorter, "old");  // a write that would have made it longer: cut back to its length
  EXPECT_EQ(InterruptedWrite(shorter, false, "old", 3, 1000, SIGHUP), SIGHUP);
  EXPECT_EQ(test::ReadFile(shorter), "old");
}

// A clean-up (a signal's, on another thread) that removes a temporary while its writer is still filling it: the
// writer then reports nothing, as the process is ending, where it once failed to rename the file that was gone and
// printed "cannot write …: No such file or directory". In a child, whose status says what the writer did.
int WriterOverlappedByCleanUp(const std::string& output) {
  std::atomic<int> stage{0};  // 1: the temporary is being filled; 2: the clean-up is done; 3: the writer reported
  std::thread writer([&] {
    try {
      ReplaceFile({output, OutputNaming::kChosen, nullptr}, [&](int descriptor) {
        stage = 1;
        while (stage.load() != 2) std::this_thread::yield();
        return ::write(descriptor, "page", 4) == 4 ? std::string() : std::string("short write");
      });
    } catch (const OutputError&) {
    }
    stage = 3;
  });
  writer.detach();  // it may wait for the process to end, as it should
  while (stage.load() != 1) std::this_thread::yield();
  RemoveTemporaries();
  stage = 2;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  return stage.load() == 3 ? 1 : 0;
}

TEST(TemporaryFile, AWriterWhoseTemporaryTheCleanUpRemovedReportsNothing) {
  const test::TempFolder folder;
  const pid_t child = ::fork();
  if (child == 0) ::_exit(WriterOverlappedByCleanUp(folder / "page.html"));
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer went on to report its rename";
  EXPECT_FALSE(std::filesystem::exists(folder / "page.html"));
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    ADD_FAILURE() << "left behind: " << entry.path();
  }
}

}  // namespace
}  // namespace quoddle
