// What quoddle-cli writes and what it leaves alone: each way an output could once land on a user's file, and the
// outputs that could wait forever or be spliced by concurrent runs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "support/cli_user.h"
#include "support/file_size_limit.h"

namespace quoddle {
namespace {

namespace fs = std::filesystem;
using test::Lines;
using test::ReadFile;
using test::User;

// The one line a refused run prints, checked with its status; the file it would have hit keeps its bytes.
void ExpectRefused(const test::ProgramRun& run, const std::string& line) {
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(Lines(run.err), std::vector<std::string>{"quoddle-cli: " + line}) << run.err;
}

TEST(Outputs, TheReadmeStepsKeepThePhotoAndAPreviewNeverLandsOnItsRing) {
  const User user({{"t_good24"}});
  const std::string photo = user.File("photo.png"), ring = user / "photo.rin";
  ASSERT_EQ(user.Run({"ring", photo}).status, 0);
  const test::ProgramRun preview = user.Run({"preview", ring});
  EXPECT_EQ(preview.status, 0) << preview.err;
  EXPECT_EQ(ReadFile(photo), test::kTestPictureBytes);
  EXPECT_TRUE(fs::exists(user / "photo.rin.png"));

  const std::string ringBytes = ReadFile(ring);
  fs::create_hard_link(ring, user / "linked.rin");
  for (const std::string& sheet : {ring, user / "linked.rin", user / "sub/../photo.rin"}) {
    ExpectRefused(user.Run({"preview", ring, "-o", sheet}),
                  "will not write \"" + sheet + "\": it is the ring file \"" + ring + "\"");
  }
  EXPECT_EQ(ReadFile(ring), ringBytes);
}

TEST(Outputs, AnOutputIsNeverItsInputHoweverTheyAreLinked) {
  const User user({{"t_good24"}});
  const std::string photo = user.File("photo.bmp");
  fs::create_hard_link(photo, user / "h.rin");
  fs::create_hard_link(photo, user / "h.txt");
  ExpectRefused(user.Run({"ring", photo, "-o", user / "h.rin"}),
                "will not write \"" + (user / "h.rin") + "\": it is the picture \"" + photo + "\"");
  ExpectRefused(user.Run({"text", photo, "-o", user / "h.txt"}),
                "will not write \"" + (user / "h.txt") + "\": it is the picture \"" + photo + "\"");
  EXPECT_EQ(ReadFile(photo), test::kTestPictureBytes);

  // A made name in the -d folder that is a link to another of the run's pictures.
  const std::string b = user.File("b.bmp"), a = user.File("a.png"), folder = user.Folder("D");
  fs::create_symlink(b, folder + "/a.rin");
  const test::ProgramRun run = user.Run({"ring", b, a, "-d", folder});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(Lines(run.err), std::vector<std::string>{"quoddle-cli: will not write \"" + folder +
                                                     "/a.rin\": it is a symbolic link (to \"" + b + "\")"});
  EXPECT_EQ(ReadFile(b), test::kTestPictureBytes);
  EXPECT_EQ(ReadFile(folder + "/b.rin").size(), 191620u);
}

TEST(Outputs, NoOutputReplacesTheFileStandardOutputOrErrorGoesTo) {
  const User user({{"t_good24"}});
  const std::string photo = user.File("photo.qtst");
  ASSERT_EQ(user.Run({"ring", photo, "-o", user / "ring.rin"}).status, 0);
  fs::create_hard_link(user.File("chosen.txt", "log\n"), user / "linked.txt");
  const struct {
    std::vector<std::string> args;
    std::string log;  // the file the shell appends the stream to (`>> log`)
    bool err;         // the stream is stderr (`2>> log`)
  } cases[] = {
      {{"text", photo}, user / "photo.txt", false},
      {{"ring", photo}, user / "photo.rin", false},
      {{"html", photo, "-d", user / ""}, user / "photo.html", false},
      {{"text", photo, "-o", user / "chosen.txt"}, user / "linked.txt", false},
      {{"preview", user / "ring.rin"}, user / "ring.rin.png", false},
      {{"text", photo}, user / "photo.txt", true},
  };
  for (const auto& c : cases) {
    test::WriteFile(c.log, "log\n");
    test::StandardStreams streams;
    (c.err ? streams.err : streams.out) = c.log;
    const test::ProgramRun run = user.RunWith(c.args, streams);
    EXPECT_EQ(run.status, 1) << ::testing::PrintToString(c.args);
    const std::string target = c.args.size() == 4 && c.args[2] == "-o" ? c.args[3] : c.log;
    const std::string line = "quoddle-cli: will not write \"" + target + "\": it is the file standard " +
                             (c.err ? "error" : "output") + " goes to\n";
    if (c.err) {
      EXPECT_EQ(ReadFile(c.log), "log\n" + line);  // the log is kept, and the refusal follows it
    } else {
      EXPECT_EQ(run.err, line) << ::testing::PrintToString(c.args);
      EXPECT_EQ(ReadFile(c.log), "log\n") << ::testing::PrintToString(c.args);
    }
  }
}

// A name is as long as it may be in one of two ways: its path 4,090 bytes (PATH_MAX is 4,096 with the NUL), or its
// last part 255 bytes (NAME_MAX). Each command writes there what it writes under a short name; the temporary that
// text and html write first once made the path too long.
TEST(Outputs, ANameAtTheLengthLimitsIsWrittenByEveryCommand) {
  const User user({{"t_good24"}});
  const std::string photo = user.File("photo.qtst");
  std::string deep = user / "";
  while (deep.size() < 4090 - 210) deep += std::string(200, 'd') + "/";
  fs::create_directories(deep);
  const std::string longPath = deep + std::string(4090 - deep.size(), 'p');
  const std::string longName = user / std::string(255, 'n');
  ASSERT_EQ(longPath.size(), 4090u);
  for (const char* command : {"ring", "text", "html"}) {
    ASSERT_EQ(user.Run({command, photo, "-o", user / "short"}).status, 0) << command;
    for (const std::string& output : {longPath, longName}) {
      const test::ProgramRun run = user.Run({command, photo, "-o", output});
      EXPECT_EQ(run.status, 0) << command << " " << output.size() << " " << run.err;
      EXPECT_TRUE(ReadFile(output) == ReadFile(user / "short")) << command << " " << output.size();
      fs::remove(output);
      for (const auto& entry : fs::directory_iterator(fs::path(output).parent_path())) {
        EXPECT_NE(entry.path().filename().string()[0], '.') << "a temporary was left";
      }
    }
  }
}

TEST(Outputs, AFullDiskKeepsTheUsersEarlierPage) {
  const User user({{"t_good24"}});
  const std::string photo = user.File("photo.qtst"), page = user.File("page.html", std::string(50000, 'p'));
  const int status = test::WithFileSizeLimit(4096, [&] { return user.Run({"html", photo, "-o", page}).status; });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(ReadFile(page), std::string(50000, 'p'));
  EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(page).parent_path()), {}), 4);  // no temporary left
}

TEST(Outputs, NothingWaitsOnANamedPipe) {
  const User user({{"t_good24"}});
  const std::string photo = user.File("photo.qtst"), pipe = user / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  for (const char* command : {"ring", "text", "html"}) {
    ExpectRefused(user.RunWithin(20, {command, photo, "-o", pipe}),
                  "will not write \"" + pipe + "\": it is a named pipe");
  }
  ASSERT_EQ(user.Run({"ring", photo}).status, 0);
  ExpectRefused(user.RunWithin(20, {"preview", user / "photo.rin", "-o", pipe}),
                "will not write \"" + pipe + "\": it is a named pipe");
  ExpectRefused(user.RunWithin(20, {"preview", pipe, "-o", user / "sheet.png"}),
                "cannot read \"" + pipe + "\": it is a named pipe");
}

// The rounds of EightRunsWritingOneFileLeaveOneWholeFile: QUODDLE_WRITER_ROUNDS when set (the soak, ctest label
// `soak`, runs 100), else 20. A writer that opened the output itself and truncated it, or shared one temporary
// name between runs, spliced the html pages in 18 to 25 rounds in 100 and the previews in 53 to 55 (bench/README.md),
// so a round catches it more than half the time and 20 rounds miss it less than once in a million; were the odds
// four times lower on a quieter machine, 20 rounds would still catch it 49 times in 50.
int WriterRounds() {
  const char* set = std::getenv("QUODDLE_WRITER_ROUNDS");
  return set != nullptr && std::atoi(set) > 0 ? std::atoi(set) : 20;
}

TEST(Outputs, EightRunsWritingOneFileLeaveOneWholeFile) {
  const User user({{"t_good24"}, {"t_other24"}});
  // Two pictures with different outputs (t_other24 reads .qtb files, with another tint), so that a file spliced
  // from two runs is told from either whole one.
  const std::string a = user.File("a.qtst"), b = user.File("b.qtb");
  ASSERT_EQ(user.Run({"ring", a, "-o", user / "a.rin"}).status, 0);
  ASSERT_EQ(user.Run({"ring", b, "-o", user / "b.rin"}).status, 0);
  const struct {
    const char* command;
    std::string first, second;  // the inputs of the even and the odd runs
  } kinds[] = {{"text", a, b}, {"html", a, b}, {"preview", user / "a.rin", user / "b.rin"}};
  for (const auto& kind : kinds) {
    const std::string output = user / (std::string("shared.") + kind.command);
    ASSERT_EQ(user.Run({kind.command, kind.first, "-o", user / "first"}).status, 0);
    ASSERT_EQ(user.Run({kind.command, kind.second, "-o", user / "second"}).status, 0);
    const std::string first = ReadFile(user / "first"), second = ReadFile(user / "second");
    ASSERT_NE(first, second);
    const int rounds = WriterRounds();
    for (int round = 0; round < rounds; ++round) {
      std::vector<std::thread> runs;
      for (int r = 0; r < 8; ++r) {
        runs.emplace_back([&, r] {
          EXPECT_EQ(user.Run({kind.command, r % 2 != 0 ? kind.second : kind.first, "-o", output}).status, 0);
        });
      }
      for (std::thread& run : runs) run.join();
      const std::string written = ReadFile(output);
      ASSERT_TRUE(written == first || written == second) << kind.command << ", round " << round;
    }
  }
}

TEST(Outputs, NamesReachTheTerminalEscaped) {
  const User user({{"t_good24"}});
  const std::string hostile = user.File("red\x1b[31m\x07.png", "not a picture"), good = user.File("good.qtst");
  const test::ProgramRun run = user.Run({"ring", "-j", "1", hostile, good}, true);  // on a terminal: a bar too
  EXPECT_EQ(run.status, 1);
  const std::string escaped = (user / "red") + "\\x1b[31m\\x07.png";
  EXPECT_NE(run.err.find("quoddle-cli: cannot read \"" + escaped + "\": no reader knows its format"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("red\\x1b[31m\\x07.png"), std::string::npos) << run.err;  // in the progress bar
  EXPECT_EQ(run.err.find("\x1b[31m"), std::string::npos) << "a raw escape sequence reached the terminal";
}

}  // namespace
}  // namespace quoddle
