// Every file under tests/data/ (the corpora and the regression files) is read through ReadPictureFile with all
// shipped plug-ins, each in a child process limited to 1 GiB of address space. A picture or the reader's refusal
// is fine; a crash, a hang (no answer within kTimeBound), running out of memory or any other exception is not.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <new>
#include <string>

#include "input/spi_bitmap.h"

namespace quoddle {
namespace {

namespace fs = std::filesystem;

constexpr rlim_t kAddressSpace = rlim_t{1} << 30;
// A bound for hangs, not a speed target: the largest photograph decodes in well under a second.
constexpr unsigned kTimeBound = 60;

enum Outcome { kPicture = 0, kRefused = 1, kOutOfMemory = 2, kOtherException = 3, kNoLimit = 4 };

// Reads `path` in a child process under the limits and says how it ended.
std::string ReadInChild(const std::string& path, const TSPIs& plugins) {
  const pid_t child = ::fork();
  if (child == 0) {
    const rlimit limit{kAddressSpace, kAddressSpace};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(kNoLimit);
    ::alarm(kTimeBound);
    int outcome = kPicture;
    try {
      ReadPictureFile(path, &plugins);
    } catch (const Error&) {
      outcome = kRefused;
    } catch (const std::bad_alloc&) {
      outcome = kOutOfMemory;
    } catch (...) {
      outcome = kOtherException;
    }
    ::_exit(outcome);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return "could not run a child process";
  if (WIFSIGNALED(status)) {
    if (WTERMSIG(status) == SIGALRM) return "no answer within " + std::to_string(kTimeBound) + " s";
    return std::string("killed by ") + ::strsignal(WTERMSIG(status));
  }
  switch (WEXITSTATUS(status)) {
    case kPicture:
    case kRefused: return {};
    case kOutOfMemory: return "ran out of memory";
    case kOtherException: return "an exception that is not the reader's refusal";
    case kNoLimit: return "could not set the address-space limit";
    default: return "exit status " + std::to_string(WEXITSTATUS(status));
  }
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
constexpr bool kAddressSanitizer = __has_feature(address_sanitizer);
#else
constexpr bool kAddressSanitizer = false;
#endif

TEST(MemoryLimit, EveryTestFileIsReadOrRefusedWithinOneGibibyte) {
  // AddressSanitizer reserves terabytes of address space for its shadow memory, so no limit can be set under it;
  // only this test is left out of the sanitizer build.
  if (kAddressSanitizer) GTEST_SKIP() << "an address-space limit cannot be set under AddressSanitizer";
  const TSPIs plugins({{TSPISearchOption::spsAppPluginDir, QUODDLE_PLUGIN_BUILD_DIR}});
  ASSERT_EQ(plugins.Count(), 5) << "every shipped plug-in must be built";
  int files = 0;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(QUODDLE_TESTDATA_DIR)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const std::string failure = ReadInChild(entry.path().string(), plugins);
    EXPECT_EQ(failure, "") << entry.path().string();
  }
  EXPECT_GT(files, 0) << "no test files under " << QUODDLE_TESTDATA_DIR;
}

}  // namespace
}  // namespace quoddle
