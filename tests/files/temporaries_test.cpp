// Temporary files are removed however the process ends: by the object, or by a signal part-way.
#include "files/temporaries.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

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
      Create(path);
      TemporaryFile temporary(path);
      ::raise(signal);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "the child did not die of " << signal;
    EXPECT_FALSE(std::filesystem::exists(path)) << signal;
  }
}

}  // namespace
}  // namespace quoddle
