// The picture's copy for display: when Qt cannot allocate it, a failure the window shows, never a crash.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "app/picture_image.h"
#include "base/error.h"

namespace quoddle {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

// The address space this process has mapped, in bytes.
rlim_t MappedBytes() {
  unsigned long pages = 0;
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
  std::fclose(statm);
  return static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
}

TEST(ToQImage, NoMemoryForTheCopyIsAFailureNotACrash) {
  if (kAddressSanitizer) GTEST_SKIP() << "an address-space limit cannot be set under AddressSanitizer";
  const pid_t child = ::fork();
  if (child == 0) {
    // A 48 MiB picture, then room for 16 MiB more: the copy cannot be made.
    const Picture picture(4096, 4096);
    const rlim_t limit = MappedBytes() + (rlim_t{16} << 20);
    const rlimit bound{limit, limit};
    if (::setrlimit(RLIMIT_AS, &bound) != 0) ::_exit(3);
    try {
      const QImage image = ToQImage(picture);
      ::_exit(image.isNull() ? 2 : 1);
    } catch (const Error&) {
      ::_exit(0);
    }
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the copy was made; 2: a null image came back; 3: no limit";
}

}  // namespace
}  // namespace quoddle
