// quoddle-cli's standard streams: started with standard input, output or error closed (`<&-`, `>&-`, `2>&-`), no
// output lands on the closed descriptor's number and takes the messages, `-` reads no other picture's file, and
// every output is the one the run writes with all three open; standard input too large, and standard output that
// cannot be written.
#include <gtest/gtest.h>

#include <random>

#include "support/cli_user.h"

namespace quoddle {
namespace {

using test::Lines;
using test::ReadFile;
using test::User;

const std::string kPhotos = QUODDLE_TESTDATA_DIR "/photos/";

struct Closing {
  int descriptor;
  const char* shell;  // as the shell writes it, for messages
};
constexpr Closing kClosings[] = {{0, "<&-"}, {1, ">&-"}, {2, "2>&-"}};

test::StandardStreams Closed(int descriptor) {
  test::StandardStreams streams;
  streams.closed = descriptor;
  return streams;
}

// Photos and bad pictures (random bytes, empty files) in turn, as one run's list: with several jobs, the failures
// are told while other pictures' outputs are open.
std::vector<std::string> MixedPictures(const User& user) {
  std::mt19937 random(21);
  const std::string photo = ReadFile(kPhotos + "rocket.jpg");
  std::vector<std::string> names;
  for (int i = 0; i < 24; ++i) {
    const std::string index = std::to_string(i);
    names.push_back(i % 4 == 1 ? user.File("in/g" + index + ".qtst") : user.File("in/g" + index + ".jpg", photo));
    std::string noise(3000, '\0');
    for (char& byte : noise) byte = static_cast<char>(random());
    names.push_back(user.File("in/b" + index + ".jpg", i % 6 == 5 ? std::string() : noise));
  }
  return names;
}

TEST(ClosedStandardStreams, EveryOutputIsTheOneWrittenWithAllThreeOpen) {
  const User user({{"t_good24"}});
  const std::vector<std::string> pictures = MixedPictures(user);
  for (const char* command : {"ring", "text", "html"}) {
    const auto run = [&](const std::string& out, const test::StandardStreams& streams) {
      std::vector<std::string> args = {command, "-j", "4", "-d", out};
      args.insert(args.end(), pictures.begin(), pictures.end());
      return user.RunWith(args, streams);
    };
    const std::string reference = user / (std::string("reference-") + command);
    const test::ProgramRun open = run(reference, {});
    ASSERT_EQ(open.status, 1) << command;
    ASSERT_EQ(Lines(open.err).size(), 24u) << open.err;
    const auto written = test::Tree(reference);
    ASSERT_EQ(written.size(), 24u) << command;
    for (const Closing& closing : kClosings) {
      // With standard error closed, an output opened as descriptor 2 took another picture's failure in about one
      // run in twelve here, so that case is run twelve times; the other two are run once.
      for (int round = 0; round < (closing.descriptor == 2 ? 12 : 1); ++round) {
        const std::string out = user / (std::string(command) + "-" + std::to_string(closing.descriptor) + "-" +
                                         std::to_string(round));
        const test::ProgramRun closed = run(out, Closed(closing.descriptor));
        EXPECT_EQ(closed.status, 1) << command << " " << closing.shell;
        EXPECT_EQ(closed.err, closing.descriptor == 2 ? "" : open.err) << command << " " << closing.shell;
        EXPECT_TRUE(test::Tree(out) == written) << command << " " << closing.shell << ": an output changed";
      }
    }
  }
}

TEST(ClosedStandardStreams, PreviewAndPluginsWriteWhatTheyWriteWithAllThreeOpen) {
  const User user({{"t_good24"}});
  const std::string ring = user / "photo.rin";
  ASSERT_EQ(user.Run({"ring", user.File("photo.qtst"), "-o", ring}).status, 0);
  const std::string shortRing = user.File("short.rin", std::string(1000, 'r'));
  const test::ProgramRun sheet = user.Run({"preview", ring, "-o", user / "reference.png"});
  ASSERT_EQ(sheet.status, 0) << sheet.err;
  const test::ProgramRun listing = user.Run({"plugins"});
  ASSERT_EQ(listing.status, 0);
  for (const Closing& closing : kClosings) {
    const std::string out = user / ("sheet-" + std::to_string(closing.descriptor) + ".png");
    const test::ProgramRun preview = user.RunWith({"preview", ring, "-o", out}, Closed(closing.descriptor));
    EXPECT_EQ(preview.status, 0) << closing.shell << preview.err;
    EXPECT_TRUE(ReadFile(out) == ReadFile(user / "reference.png")) << closing.shell;
    const test::ProgramRun refused = user.RunWith({"preview", shortRing}, Closed(closing.descriptor));
    EXPECT_EQ(refused.status, 1) << closing.shell;
    EXPECT_EQ(Lines(refused.err).size(), closing.descriptor == 2 ? 0u : 1u) << closing.shell << refused.err;
    EXPECT_FALSE(std::filesystem::exists(shortRing + ".png")) << closing.shell;
    EXPECT_EQ(ReadFile(shortRing), std::string(1000, 'r'));
    if (closing.descriptor == 1) continue;  // the listing fails: WritesToAClosedOrFullStandardOutputFail
    const test::ProgramRun plugins = user.RunWith({"plugins"}, Closed(closing.descriptor));
    EXPECT_EQ(plugins.status, 0) << closing.shell;
    EXPECT_EQ(plugins.out, listing.out) << closing.shell;
  }
}

TEST(ClosedStandardStreams, StandardInputClosedIsAFailureOfItsOwnAndReadsNoOtherPicture) {
  const User user({{"t_good24"}});
  const std::string photo = user.File("photo.png", ReadFile(kPhotos + "chelsea.png"));
  const std::string rocket = user.File("rocket.jpg", ReadFile(kPhotos + "rocket.jpg"));
  const test::ProgramRun both = user.Run({"text", photo, rocket, "-j", "1", "-o", "-"});
  ASSERT_EQ(both.status, 0) << both.err;
  // Two pictures' files open while `-` is read: a closed standard input once read one of them.
  for (int round = 0; round < 10; ++round) {
    const test::ProgramRun run = user.RunWith({"text", photo, rocket, "-", "-j", "3", "-o", "-"}, Closed(0));
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.out == both.out) << "round " << round;
    EXPECT_EQ(Lines(run.err), std::vector<std::string>{"quoddle-cli: cannot read \"-\": Bad file descriptor"})
        << "round " << round;
  }
  const test::ProgramRun list = user.RunWith({"text", "--files-from", "-", "-d", user / "out"}, Closed(0));
  EXPECT_EQ(list.status, 1);
  EXPECT_EQ(Lines(list.err), std::vector<std::string>{"quoddle-cli: cannot read \"-\": Bad file descriptor"});
}

// A file on standard input larger than a picture file may be is refused by its size, before any of it is read, as a
// file named on the command line is; it was read up to the bound first.
TEST(StandardInput, AFilePastTheBoundIsRefusedByItsSize) {
  const User user({});
  const std::string sparse = user.File("huge.bmp", "");
  std::filesystem::resize_file(sparse, (uint64_t{1} << 30) + 1);
  test::StandardStreams streams;
  streams.in = sparse;
  const test::ProgramRun run = user.RunWith({"text", "-"}, streams);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "quoddle-cli: cannot read \"-\": the file is 1073741825 bytes, more than the 1073741824 a "
                     "picture file may have\n");
}

// Every write to standard output that fails, to a closed one or a full disk, is one line and status 1: the
// outputs of the commands, and the listing, the help and the version, which once ended with status 0.
TEST(ClosedStandardStreams, WritesToAClosedOrFullStandardOutputFail) {
  const User user({{"t_good24"}});
  const std::string a = user.File("a.qtst"), b = user.File("b.qtst");
  const test::ProgramRun text = user.RunWith({"text", a, b, "-o", "-"}, Closed(1));
  EXPECT_EQ(text.status, 1);
  EXPECT_EQ(Lines(text.err), std::vector<std::string>(2, "quoddle-cli: cannot write \"-\": Bad file descriptor"));
  test::StandardStreams full;
  full.out = "/dev/full";
  const std::vector<std::vector<std::string>> listings = {
      {"plugins"},         {"plugins", "--verbose"}, {"--version"},        {"--help"},          {"ring", "--help"},
      {"text", "--help"},  {"html", "--help"},       {"preview", "--help"}, {"plugins", "--help"},
  };
  const std::pair<test::StandardStreams, const char*> failing[] = {{full, "No space left on device"},
                                                                    {Closed(1), "Bad file descriptor"}};
  for (const auto& args : listings) {
    for (const auto& [streams, reason] : failing) {
      const test::ProgramRun run = user.RunWith(args, streams);
      EXPECT_EQ(run.status, 1) << ::testing::PrintToString(args) << " " << reason;
      EXPECT_EQ(run.err, std::string("quoddle-cli: cannot write \"-\": ") + reason + "\n")
          << ::testing::PrintToString(args);
    }
  }
}

}  // namespace
}  // namespace quoddle
