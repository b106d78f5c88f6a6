// Every file under tests/data/ (the corpora and the regression files) is read through ReadPictureFile with all
// shipped plug-ins, each in a child process limited to 1 GiB of address space. A picture or the reader's refusal
// is fine; a crash, a hang (no answer within kTimeBound), running out of memory or any other exception is not.
// A large file that no reader knows is refused from its head, with a few MiB of address space to spare.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>

#include "input/file_bytes.h"
#include "input/spi_bitmap.h"
#include "support/temp_folder.h"

namespace quoddle {
namespace {

namespace fs = std::filesystem;

constexpr rlim_t kAddressSpace = rlim_t{1} << 30;
// A bound for hangs, not a speed target: the largest photograph decodes in well under a second.
constexpr unsigned kTimeBound = 60;

enum Outcome { kPicture = 0, kRefused = 1, kOutOfMemory = 2, kOtherException = 3, kNoLimit = 4, kUnknown = 5 };

// The address space the process holds now.
rlim_t AddressSpaceNow() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  unsigned long pages = 0;
  const bool read = statm != nullptr && std::fscanf(statm, "%lu", &pages) == 1;
  if (statm != nullptr) std::fclose(statm);
  return read ? pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) : RLIM_INFINITY;
}

// How reading a file in a child process ended: an Outcome, or what killed the child.
struct ChildEnd {
  int outcome = -1;
  std::string killed;
};

// Reads `path` in a child process whose address space may not pass kAddressSpace, or grow by more than `headroom`
// when it is given.
ChildEnd ReadInChild(const std::string& path, const TSPIs& plugins, rlim_t headroom = 0) {
  const pid_t child = ::fork();
  if (child == 0) {
    const rlim_t bound = headroom != 0 ? AddressSpaceNow() + headroom : kAddressSpace;
    const rlimit limit{bound, bound};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(kNoLimit);
    ::alarm(kTimeBound);
    int outcome = kPicture;
    try {
      ReadPictureFile(path, &plugins);
    } catch (const EInvalidGraphic& refusal) {
      outcome = std::strstr(refusal.what(), "no reader knows its format") != nullptr ? kUnknown : kRefused;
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
  if (child < 0 || ::waitpid(child, &status, 0) != child) return {-1, "could not run a child process"};
  if (WIFSIGNALED(status)) {
    if (WTERMSIG(status) == SIGALRM) return {-1, "no answer within " + std::to_string(kTimeBound) + " s"};
    return {-1, std::string("killed by ") + ::strsignal(WTERMSIG(status))};
  }
  return {WEXITSTATUS(status), {}};
}

// "" when the read delivered a picture or was refused; otherwise what went wrong.
std::string Fault(const ChildEnd& end) {
  switch (end.outcome) {
    case -1: return end.killed;
    case kPicture:
    case kRefused:
    case kUnknown: return {};
    case kOutOfMemory: return "ran out of memory";
    case kOtherException: return "an exception that is not the reader's refusal";
    case kNoLimit: return "could not set the address-space limit";
    default: return "exit status " + std::to_string(end.outcome);
  }
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
constexpr bool kAddressSanitizer = __has_feature(address_sanitizer);
#else
constexpr bool kAddressSanitizer = false;
#endif

const TSPIs& ShippedPlugins() {
  static const TSPIs plugins({{TSPISearchOption::spsAppPluginDir, QUODDLE_PLUGIN_BUILD_DIR}});
  return plugins;
}

TEST(MemoryLimit, EveryTestFileIsReadOrRefusedWithinOneGibibyte) {
  // AddressSanitizer reserves terabytes of address space for its shadow memory, so no limit can be set under it;
  // the tests of this file are left out of the sanitizer build.
  if (kAddressSanitizer) GTEST_SKIP() << "an address-space limit cannot be set under AddressSanitizer";
  ASSERT_EQ(ShippedPlugins().Count(), 5) << "every shipped plug-in must be built";
  int files = 0;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(QUODDLE_TESTDATA_DIR)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    EXPECT_EQ(Fault(ReadInChild(entry.path().string(), ShippedPlugins())), "") << entry.path().string();
  }
  EXPECT_GT(files, 0) << "no test files under " << QUODDLE_TESTDATA_DIR;
}

// Reading the 1 GiB file whole would take 1 GiB; from its head it takes next to nothing. The file is sparse, so it
// costs no disk, and it is refused whether or not its name promises a format a plug-in reads.
TEST(MemoryLimit, AGibibyteFileNoReaderKnowsIsRefusedFromItsHead) {
  if (kAddressSanitizer) GTEST_SKIP() << "an address-space limit cannot be set under AddressSanitizer";
  const test::TempFolder temp;
  for (const char* name : {"zeros.png", "zeros.bin"}) {
    const std::string path = temp / name;
    std::FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(kMaxPictureFileBytes)), 0);
    const ChildEnd end = ReadInChild(path, ShippedPlugins(), rlim_t{16} << 20);
    EXPECT_EQ(end.outcome, kUnknown) << name << ": " << Fault(end);
  }
}

}  // namespace
}  // namespace quoddle
