// The ring file: written at offset 0 without truncation, and every failure reported as one.
#include "ring/ring_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/file_size_limit.h"

namespace quoddle {
namespace {

namespace fs = std::filesystem;

// Gives each test a folder of its own and a ring of known bytes. The process id and test name in
// the folder's name keep tests that run at the same time apart.
class RingFile : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("quoddle-ring-" + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run with the same process id may have left behind, since some tests
    // depend on a file not existing yet.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    // Neighbouring bytes differ by 7 modulo 256, so bytes that are dropped or shifted show up in a
    // comparison, unless the shift is a multiple of 256.
    for (size_t i = 0; i < ring_.size(); ++i) ring_[i] = static_cast<uint8_t>(i * 7 + 3);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // A file that cannot be opened reads as an empty string, not as an error.
  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::string RingBytes() const { return {ring_.begin(), ring_.end()}; }

  fs::path folder_;
  RingData ring_;
};

TEST_F(RingFile, NewFileHoldsExactlyTheRing) {
  // The mask is fixed so that the expected mode does not depend on who runs the test: 0666 without
  // 022 is 0644. It belongs to the whole process, so it is put back before any assertion can end
  // the test.
  const mode_t previous = ::umask(022);
  const fs::path path = folder_ / "new.rin";
  const RingFileOutcome outcome = WriteRingFile({path}, ring_);
  ::umask(previous);
  EXPECT_EQ(outcome.result, RingFileResult::kWritten);
  EXPECT_EQ(Read(path), RingBytes());
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST_F(RingFile, LongerFileKeepsItsTailAndShorterFileGrowsToTheRing) {
  const fs::path longer = folder_ / "longer.rin";
  const std::string tail(1000, 'T');
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before WriteRingFile opens it.
  std::ofstream(longer, std::ios::binary) << std::string(kRingDataSize, 'x') << tail;
  EXPECT_EQ(WriteRingFile({longer}, ring_).result, RingFileResult::kWritten);
  EXPECT_EQ(Read(longer), RingBytes() + tail);

  const fs::path shorter = folder_ / "shorter.rin";
  std::ofstream(shorter, std::ios::binary) << std::string(500, 's');
  EXPECT_EQ(WriteRingFile({shorter}, ring_).result, RingFileResult::kWritten);
  EXPECT_EQ(Read(shorter), RingBytes());
}

// A path that cannot be opened and a path that leads to something other than a regular file have
// different results. Writes to /dev/full fail for lack of space, yet the result expected is
// kRefused, not kWriteFailed.
TEST_F(RingFile, FailuresAreReportedWithTheReason) {
  const struct {
    const char* name;
    fs::path path;
    RingFileResult result;
  } cases[] = {
      {"missing folder", folder_ / "missing" / "x.rin", RingFileResult::kNotOpened},
      {"directory in place of the file", folder_, RingFileResult::kRefused},
      {"a device", "/dev/full", RingFileResult::kRefused},
  };
  for (const auto& c : cases) {
    const RingFileOutcome outcome = WriteRingFile({c.path}, ring_);
    EXPECT_EQ(outcome.result, c.result) << c.name;
    EXPECT_FALSE(outcome.reason.empty()) << c.name;
  }
  // The writer must not create the missing parent folder.
  EXPECT_FALSE(fs::exists(folder_ / "missing"));
}

TEST_F(RingFile, AWriteThatStopsPartWayIsAFailureThatLeavesTheFilesAsTheyWere) {
  // The first write takes 100,000 bytes and the next meets the limit, as on a disk that fills up.
  const fs::path fresh = folder_ / "cut.rin", existing = folder_ / "existing.rin";
  std::ofstream(existing, std::ios::binary) << std::string(500, 'e');
  // The outcome leaves the lambda as a status: 0 if both paths gave kWriteFailed with the system's
  // text for EFBIG, otherwise 1. The limit of 100,000 bytes lies below the ring's 191,620, so
  // neither write can finish.
  const int status = test::WithFileSizeLimit(100000, [&] {
    int failures = 0;
    for (const fs::path& path : {fresh, existing}) {
      const RingFileOutcome outcome = WriteRingFile({path}, ring_);
      failures += outcome.result == RingFileResult::kWriteFailed && outcome.reason == std::strerror(EFBIG);
    }
    return failures == 2 ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
  // The new file must be gone, and the existing one back at its 500 bytes with its old content,
  // although part of the ring was written before the failure.
  EXPECT_FALSE(fs::exists(fresh));
  EXPECT_EQ(Read(existing), std::string(500, 'e'));
}

}  // namespace
}  // namespace quoddle
