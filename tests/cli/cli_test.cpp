// quoddle-cli run as a program: exit statuses, one line per failure, the files it writes, the plugins listing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "input/spi_bitmap.h"
#include "ring/ring_set.h"
#include "support/file_size_limit.h"
#include "support/sanitizers.h"
#include "support/cli_user.h"
#include "support/dib_builder.h"
#include "textpic/gray_chars.h"
#include "textpic/text_file.h"
#include "textpic/text_picture.h"

namespace quoddle {
namespace {

using test::Lines;
using test::User;


// What the ring command should write for `picture`, computed in this process through the same plug-ins.
std::string ExpectedRing(const User& user, const std::string& picture, const PictureReading& reading = {}) {
  // The search list holds just the user's plug-in folder, so the expected bytes come from the
  // plug-ins the test installed there.
  const TSPIs list({{TSPISearchOption::spsSusieDir, user.SpiFolder()}});
  const Picture source = ReadPictureFile(picture, &list, reading);
  const auto ring = std::make_unique<RingData>();
  BuildRingSet(source, *ring);
  // The length is passed explicitly because ring data may hold zero bytes, at which a C string
  // would end.
  return std::string(reinterpret_cast<const char*>(ring->data()), ring->size());
}

// The picture is converted once with the option and once without, and each file is compared with
// an in-process reading made the same way. The later runs move the option in front of the command,
// where the pictures commands must take it and the others must refuse it.
TEST(QuoddleCli, APictureIsTurnedUprightUnlessItsOrientationIsIgnored) {
  const User user({{"t_turned90"}});  // stores its 3 x 2 picture a quarter turn from upright
  const std::string picture = user.File("photo.qtst");
  ASSERT_EQ(user.Run({"ring", picture, "-o", user / "upright.rin"}).status, 0);
  ASSERT_EQ(user.Run({"ring", picture, "-o", user / "stored.rin", "--ignore-orientation"}).status, 0);
  EXPECT_EQ(test::ReadFile(user / "upright.rin"), ExpectedRing(user, picture));
  // keepStoredOrientation is the in-process counterpart of --ignore-orientation.
  EXPECT_EQ(test::ReadFile(user / "stored.rin"), ExpectedRing(user, picture, {.keepStoredOrientation = true}));
  // Without this check the two comparisons above would also pass if turning the picture had no
  // effect on either side.
  EXPECT_NE(test::ReadFile(user / "upright.rin"), test::ReadFile(user / "stored.rin"));
  // Before the command too, as the README writes it; and only for the commands that read pictures.
  ASSERT_EQ(user.Run({"--ignore-orientation", "ring", picture, "-o", user / "before.rin"}).status, 0);
  EXPECT_EQ(test::ReadFile(user / "before.rin"), test::ReadFile(user / "stored.rin"));
  // With "-o -" the text goes to standard output, so these runs are compared through their
  // captured output and no file is read back.
  const test::ProgramRun text = user.Run({"--ignore-orientation", "text", picture, "-o", "-"});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out, user.Run({"text", picture, "-o", "-", "--ignore-orientation"}).out);
  EXPECT_NE(text.out, user.Run({"text", picture, "-o", "-"}).out);
  // preview is given a ring file that exists, so its refusal can come from the option alone and
  // not from a missing input.
  for (const std::vector<std::string>& command : {std::vector<std::string>{"preview", user / "stored.rin"},
                                                  std::vector<std::string>{"plugins"}}) {
    std::vector<std::string> args = {"--ignore-orientation"};
    args.insert(args.end(), command.begin(), command.end());
    const test::ProgramRun misplaced = user.Run(args);
    EXPECT_EQ(misplaced.status, 2) << command[0];
    // The first line alone is compared, which leaves room for more text after it. at(0) throws if
    // nothing was printed, so a silent refusal fails the test as well.
    EXPECT_EQ(Lines(misplaced.err).at(0), "quoddle-cli: --ignore-orientation is an option of ring, text and html");
  }
}

// The cases cover a missing command, a missing picture, an unknown command, -o with two pictures,
// -o together with -d, an unknown option and an argument that plugins does not take. None of the
// named pictures is created here: status 2 rather than 1 shows that the arguments are judged
// before a picture is opened.
TEST(QuoddleCli, UsageErrorsExitWithTwo) {
  const User user({});
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"ring"},
      {"unknown"},
      {"ring", "-o", "a.rin", "a.qtst", "b.qtst"},
      {"text", "-o", "a.txt", "-d", "out", "a.qtst"},
      {"ring", "--frobnicate", "a.qtst"},
      {"plugins", "extra"},
  };
  for (const auto& args : cases) {
    const test::ProgramRun run = user.Run(args);
    // The message prints the argument list, since the status alone would not tell which case
    // failed.
    EXPECT_EQ(run.status, 2) << ::testing::PrintToString(args);
    EXPECT_FALSE(run.err.empty()) << ::testing::PrintToString(args);
  }
  EXPECT_EQ(user.Run({"--help"}).status, 0);
}

TEST(QuoddleCli, RingWritesTheRingSetBesideEachPicture) {
  const User user({{"t_good24"}});
  const std::string picture = user.File("photo.qtst");
  const test::ProgramRun run = user.Run({"ring", picture});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // The output name is the picture's with its extension replaced: photo.qtst gives photo.rin in
  // the same folder.
  const std::string written = test::ReadFile(user / "photo.rin");
  EXPECT_EQ(written.size(), kRingDataSize);
  EXPECT_EQ(written, ExpectedRing(user, picture));
}

TEST(QuoddleCli, OutputGoesToTheChosenFileOrFolder) {
  const User user({{"t_good24"}});
  // The second name has two dots, to show that just the last extension is replaced: b.x.qtst
  // becomes b.x.rin, not b.rin.
  const std::string a = user.File("in/a.qtst"), b = user.File("in/b.x.qtst");
  EXPECT_EQ(user.Run({"ring", "-d", user.Folder("out"), a, b}).status, 0);
  EXPECT_EQ(test::ReadFile(user / "out/a.rin"), ExpectedRing(user, a));
  EXPECT_EQ(test::ReadFile(user / "out/b.x.rin"), ExpectedRing(user, b));
  // --output is the long form of -o. The name is used as given, so "chosen" gets no .rin added.
  EXPECT_EQ(user.Run({"ring", "--output", user / "chosen", a}).status, 0);
  EXPECT_EQ(test::ReadFile(user / "chosen"), ExpectedRing(user, a));
  // Neither run may leave a copy beside the picture once another place was chosen.
  EXPECT_FALSE(std::filesystem::exists(user / "in/a.rin"));
}

TEST(QuoddleCli, TextWritesTheTextPicture) {
  const User user({{"t_good24"}});
  const std::string picture = user.File("photo.qtst");
  ASSERT_EQ(user.Run({"text", picture}).status, 0);
  const TSPIs list({{TSPISearchOption::spsSusieDir, user.SpiFolder()}});
  const Picture source = ReadPictureFile(picture, &list);
  // The expected text is built in this process from the same picture, so the test compares whole
  // files and not just their size.
  const std::string expected = JoinLines(MakeTextPicture(source, MakeGrayChars()).lines);
  // The test picture is 3 x 2 and a row has 80 characters, so there are 2 * 80 / 3 = 53 rows,
  // rounded down. Each row takes 82 bytes with its \r\n, which gives 53 * 82 = 4346. The division
  // must come before the multiplication by 82, or the rounding is lost.
  EXPECT_EQ(expected.size(), size_t{2 * 80 / 3 * 82});
  EXPECT_EQ(test::ReadFile(user / "photo.txt"), expected);
}

TEST(QuoddleCli, EachFailureIsOneLineAndTheOtherPicturesAreStillDone) {
  const User user({{"t_good24"}});
  // File creates the picture it names, while the plain path of "missing" creates nothing. The good
  // picture stands second, so it is written only if the run goes on after the first failure.
  const std::string good = user.File("good.qtst"), empty = user.File("empty.qtst", ""),
                    unknown = user.File("unknown.png", "not a picture"), missing = user / "missing.qtst";
  for (const char* command : {"ring", "text"}) {
    const test::ProgramRun run = user.Run({command, missing, good, empty, unknown});
    // One failed picture is enough for status 1, even though another was written.
    EXPECT_EQ(run.status, 1);
    const std::vector<std::string> lines = Lines(run.err);
    // This must be an ASSERT, because the checks below index three lines. The lines are expected
    // in the order of the arguments, with none for the good picture.
    ASSERT_EQ(lines.size(), 3u) << run.err;
    EXPECT_NE(lines[0].find("\"" + missing + "\": No such file or directory"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("\"" + empty + "\": the picture is empty"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("\"" + unknown + "\": no reader knows its format"), std::string::npos) << lines[2];
  }
  // good.rin comes from the loop's first pass and good.txt from its second.
  EXPECT_EQ(test::ReadFile(user / "good.rin").size(), kRingDataSize);
  EXPECT_TRUE(std::filesystem::exists(user / "good.txt"));
  EXPECT_FALSE(std::filesystem::exists(user / "empty.rin"));

  // A plug-in that knows the format but fails gives its reason.
  const User brokenOnly({{"t_broken"}});
  // t_broken is the one test plug-in installed for this user, so t_good24 cannot step in and read
  // the file.
  const std::string broken = brokenOnly.File("broken.qtst");
  const test::ProgramRun run = brokenOnly.Run({"ring", broken});
  EXPECT_EQ(run.status, 1);
  // The reason is the plug-in's file name followed by its own message, after the picture's quoted
  // path.
  EXPECT_NE(run.err.find("\"" + broken + "\": t_broken.spi: broken data\n"), std::string::npos) << run.err;
}

TEST(QuoddleCli, APictureOverALimitIsNamedInTheRefusal) {
  // No test plug-in is installed, since a BMP is read without one.
  const User user({});
  test::DibBuilder strip;
  strip.height = 262145;  // one row past the ring set's height limit, 80 × 262145 ÷ 1 rows past the text's
  // A row of one 24-bit pixel takes 3 bytes and is padded to 4, as BMP rows are padded to a
  // multiple of 4 bytes. The strip thus needs 4 bytes for each of its 262145 rows.
  strip.pixels.assign(4 * 262145, 0);
  const std::vector<uint8_t> bytes = strip.File();
  // File takes its contents as a string, so the bytes are copied over by range, zero bytes
  // included.
  const std::string picture = user.File("strip.bmp", std::string(bytes.begin(), bytes.end()));
  const struct {
    const char* command;
    std::string line;
  } cases[] = {
      {"ring", "\"" + picture +
                   "\": cannot make a ring set of a 1 x 262145 picture: the ring-set height limit is 262144 pixels"},
      {"text", "\"" + picture + "\": the text picture of a 1 x 262145 picture would have 20971600 rows: the text-row "
               "limit is 16384 rows"},
  };
  for (const auto& c : cases) {
    const test::ProgramRun run = user.Run({c.command, picture});
    // The arguments are in order and the picture is what is refused, hence status 1 and not 2.
    EXPECT_EQ(run.status, 1) << c.command;
    // Comparing the whole list of lines also proves that nothing else was printed.
    EXPECT_EQ(Lines(run.err), std::vector<std::string>{"quoddle-cli: " + c.line}) << c.command;
  }
}

// A picture over 80 times as wide as tall: its text picture once had no row, an empty file and an empty page.
TEST(QuoddleCli, ABannerHasOneLineOfText) {
  const User user({});
  test::DibBuilder banner;
  // At 4000 x 40 the row count would be 40 * 80 / 4000 = 0.8, which rounds down to 0. The picture
  // must still get one row.
  banner.width = 4000;
  banner.height = 40;
  for (int32_t i = 0; i < 4000 * 40; ++i) {
    // The column divided by 32 runs from 0 to 3999 / 32 = 124, so the gradient stays in the dark
    // half. The three equal bytes make a gray pixel. A row takes 4000 * 3 = 12000 bytes, already a
    // multiple of 4, so no padding is added.
    banner.pixels.insert(banner.pixels.end(), 3, static_cast<uint8_t>(i % 4000 / 32));  // dark, left to right
  }
  const std::vector<uint8_t> bytes = banner.File();
  const std::string picture = user.File("banner.bmp", std::string(bytes.begin(), bytes.end()));
  ASSERT_EQ(user.Run({"text", picture}).status, 0);
  const std::string text = test::ReadFile(user / "banner.txt");
  // One row is 80 characters and the two bytes of \r\n.
  EXPECT_EQ(text.size(), 82u);
  EXPECT_EQ(text.substr(80), "\r\n");
  EXPECT_EQ(text.find(' '), std::string::npos) << text;  // the dark gradient's characters, none blank
  ASSERT_EQ(user.Run({"html", picture, "--color=never"}).status, 0);
  const std::string page = test::ReadFile(user / "banner.html");
  // The page holds the same 80 characters but ends the row with \n alone. --color=never keeps
  // colour markup out of the row, so it can be searched for as one piece.
  EXPECT_NE(page.find("<pre>" + text.substr(0, 80) + "\n</pre>"), std::string::npos) << page;
}

TEST(QuoddleCli, WriteFailuresAreReportedWithTheOutputFile) {
  const User user({{"t_good24"}});
  const std::string picture = user.File("photo.qtst");
  // Each command line fails for its output and not for its picture, which is readable in all of
  // them.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"ring", "-o", "/dev/full", picture}, "will not write \"/dev/full\": it is a device"},
      {{"text", "-o", "/dev/full", picture}, "will not write \"/dev/full\": it is a device"},
      // -d makes a missing folder, but not one under a file.
      {{"ring", "-d", picture + "/sub", picture}, "cannot make the folder \"" + picture + "/sub\": Not a directory"},
      {{"text", "-d", picture + "/sub", picture}, "cannot make the folder \"" + picture + "/sub\": Not a directory"},
      {{"ring", "-o", user.Folder("no"), picture}, "will not write \"" + (user / "no") + "\": it is a folder"},
  };
  for (const auto& c : cases) {
    const test::ProgramRun run = user.Run(c.args);
    EXPECT_EQ(run.status, 1) << c.message;
    // The single line shows that a failed output is not reported a second time as a failed
    // picture.
    EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}

TEST(QuoddleCli, AWriteThatStopsPartWayIsReportedAndLeavesNoPartialFile) {
  // Files cannot grow past 1,000 bytes: both outputs are longer, and the messages are shorter.
  const User user({{"t_good24"}});
  // The picture is written before the limit applies, so the limit meets only what happens inside
  // the lambda.
  const std::string picture = user.File("photo.qtst");
  for (const char* command : {"ring", "text"}) {
    const std::string output = user / (std::string("cut.") + command);
    // EFBIG is the error a write gets when it would pass the file-size limit. strerror supplies
    // the system's own wording, so the expected text does not depend on the C library.
    const std::string message = "cannot write \"" + output + "\": " + std::strerror(EFBIG) + "\n";
    // The lambda gives its verdict as a return value, 0 for the expected failure and 1 for
    // anything else, and prints what it saw before it returns 1. The EXPECT outside turns that
    // value into the test's result.
    const int status = test::WithFileSizeLimit(1000, [&] {
      const test::ProgramRun run = user.Run({command, "-o", output, picture});
      if (run.status == 1 && run.err.find(message) != std::string::npos) return 0;
      std::fprintf(stderr, "%s: status %d, stderr: %s\n", command, run.status, run.err.c_str());
      return 1;
    });
    EXPECT_EQ(status, 0) << command;
    // A cut file left under the output's name could be taken for a finished one.
    EXPECT_FALSE(std::filesystem::exists(output)) << command;
  }
}

TEST(QuoddleCli, NoOutputOverwritesAPictureOrAnEarlierOutput) {
  const User user({{"t_good24"}});
  // Both pictures are called x.qtst, so in one -d folder both would become out/x.rin.
  const std::string first = user.File("a/x.qtst"), second = user.File("b/x.qtst");
  const test::ProgramRun clash = user.Run({"ring", "-d", user.Folder("out"), first, second});
  EXPECT_EQ(clash.status, 1);
  // The message names the picture whose output is in the way, which is the first of the two.
  EXPECT_NE(clash.err.find("already holds the output of \"" + first + "\""), std::string::npos) << clash.err;

  // The picture's own name ends in .rin, so the output made beside it would have the very same
  // name.
  const std::string picture = user.File("picture.rin");
  const test::ProgramRun self = user.Run({"ring", picture});
  EXPECT_EQ(self.status, 1);
  EXPECT_NE(self.err.find("will not write \"" + picture + "\": it is the picture \"" + picture + "\""),
            std::string::npos)
      << self.err;
  // These are the bytes File writes when it is given no contents: the refused run left the picture
  // as it was.
  EXPECT_EQ(test::ReadFile(picture), test::kTestPictureBytes);
}

TEST(QuoddleCli, ProgressShowsOnlyOnATerminalWithSeveralPictures) {
  const User user({{"t_good24"}});
  const std::string a = user.File("a.qtst"), b = user.File("b.qtst");
  // The last argument gives the run a terminal for its messages. -j 1 makes the order certain: a
  // is started first and b is finished last, as the names checked below require.
  const test::ProgramRun terminal = user.Run({"ring", "-j", "1", a, b}, true);
  EXPECT_EQ(terminal.status, 0);
  // The bar is drawn when the first picture starts and when the last is done, and cleared at the end. The
  // terminal is 80 columns wide, so the end of a long name is shown.
  EXPECT_EQ(terminal.err.rfind("\r\x1b[K[0/2] [....................]   0%  0.0/s  --:-- left  ", 0), 0u)
      << terminal.err;
  // \r moves to the start of the line and ESC [ K erases to its end. Each drawing therefore begins
  // by wiping the one before it.
  EXPECT_NE(terminal.err.find("/a.qtst\r\x1b[K"), std::string::npos) << terminal.err;
  EXPECT_NE(terminal.err.find("\r\x1b[K[2/2] [####################] 100%  "), std::string::npos) << terminal.err;
  EXPECT_NE(terminal.err.find("/b.qtst\r\x1b[K"), std::string::npos) << terminal.err;
  // The sequence is four bytes long, and being last it leaves the terminal's line empty.
  EXPECT_EQ(terminal.err.substr(terminal.err.size() - 4), "\r\x1b[K");
  // A terminal alone is not enough: one picture gets no bar. The line after this tries several
  // pictures without a terminal. Both runs write over the outputs of the first run, which is
  // allowed.
  EXPECT_EQ(user.Run({"ring", a}, true).err, "");
  EXPECT_EQ(user.Run({"ring", a, b}).err, "");
}

TEST(QuoddleCli, PluginsListsThePluginsAndTheFilter) {
  // The second string is the file name a plug-in is installed under. The letters fix the order of
  // loading, and the last name holds the escape sequence that clears a terminal's screen.
  const User user({{"t_three", "a.spi"}, {"t_no_export", "b.spi"}, {"t_good24", "c\x1b[2J.spi"}});
  const test::ProgramRun run = user.Run({"plugins"});
  EXPECT_EQ(run.status, 0);
  // The listing shows the folder with its symbolic links resolved, so the expected path is
  // resolved too.
  const std::string spi = std::filesystem::canonical(user.SpiFolder()).string();
  EXPECT_NE(run.out.find(spi + "/a.spi\n    version 00IN, Quoddle test plug-in\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("    Third test format: *.qt2;*.QT3\n"), std::string::npos) << run.out;
  // The user's folder is searched first; shipped plug-ins, if built, follow it.
  EXPECT_NE(run.out.find("Open filter: All(*.*)|*.*|Quoddle test picture (*.qtst)|*.qtst|"), std::string::npos);
  // The line break after the mask shows that this entry ends the filter.
  EXPECT_NE(run.out.find("WindowsBitmap (*.bmp)|*.bmp\n"), std::string::npos);
  // b.spi lacks an export the tool needs, so the plain listing leaves it out. The verbose run
  // below tells why.
  EXPECT_EQ(run.out.find("b.spi"), std::string::npos);
  // Names reach the terminal escaped.
  EXPECT_NE(run.out.find("  " + spi + "/c\\x1b[2J.spi\n"), std::string::npos) << run.out;
  // Not one raw escape byte may reach the output, wherever a name is printed, the filter included.
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(run.out.find("Loading"), std::string::npos);

  const test::ProgramRun verbose = user.Run({"plugins", "--verbose"});
  EXPECT_NE(verbose.out.find("spsSusieDir"), std::string::npos) << verbose.out;
  // The two lines are searched for as one string, which also checks that a.spi is loaded right
  // before b.spi.
  EXPECT_NE(verbose.out.find("Loading " + spi + "/a.spi\nLoading " + spi + "/b.spi\n"), std::string::npos)
      << verbose.out;
  EXPECT_NE(verbose.out.find("b.spi\" lacks the export GetPictureInfo"), std::string::npos) << verbose.out;
}

// A plug-in that goes wrong on one picture of ten fails that picture alone, in one line that names the plug-in, the
// call and the picture: its decoding process ends, and the next picture has a new one. The other nine are written and
// the run ends with status 1.
TEST(QuoddleCli, APluginThatGoesWrongFailsItsPictureAloneAndTheBatchGoesOn) {
  const struct {
    const char* plugin;
    // The first option identifies the memory case, which the loop skips under AddressSanitizer, so
    // --max-memory must stay at the front of its list.
    std::vector<std::string> options;
    std::string line;  // after the plug-in's quoted path, up to " reading "; for memory, the whole line
  } cases[] = {
      {"fault_picture_segv", {"-j", "2"}, "crashed (SIGSEGV) in GetPicture"},
      {"fault_picture_abort", {"-j", "2"}, "crashed (SIGABRT) in GetPicture"},
      {"fault_picture_exit", {"-j", "2"}, "ended the decoding process (exit status 0) in GetPicture"},
      {"fault_picture_hang", {"--decode-timeout", "1", "-j", "2"}, "was stopped after 1 s without progress in GetPicture"},
      {"fault_picture_greedy", {"--max-memory", "256M", "-j", "2"}, "decoding needs more than the 256 MiB memory budget"},
  };
  for (const auto& c : cases) {
    // AddressSanitizer's allocator never runs out: the memory case needs the C library's.
    if (test::kAddressSanitizer && c.options.front() == "--max-memory") continue;
    // The good plug-in reads the .qtst pictures and the faulty one is there for the single .qfault
    // picture.
    const User user({{"t_good24"}, {c.plugin}});
    std::vector<std::string> args = {"ring"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    std::vector<std::string> good;
    for (int i = 0; i < 9; ++i) {
      // The bad picture comes after a0 to a3 and before a4 to a8, so good pictures stand on both
      // sides of it. Its name holds a colour escape, which the message must not pass on raw.
      if (i == 4) args.push_back(user.File("b\x1b[31m.qfault"));
      good.push_back(user.File("a" + std::to_string(i) + ".qtst"));
      args.push_back(good.back());
    }
    const test::ProgramRun run = user.RunCrashing(args);
    EXPECT_EQ(run.status, 1) << c.plugin;
    const std::string spi = std::filesystem::canonical(user.SpiFolder()).string();
    // The doubled backslash is intended: the message shows the escape byte as the four characters
    // \x1b.
    const std::string picture = user / "b\\x1b[31m.qfault";
    // rfind with position 0 tests how the line starts. The exit case has "decoding" too, but
    // further in, so just the memory case takes the first form. That form names no plug-in and
    // ends with the option that sets the budget.
    const std::string expected =
        c.line.rfind("decoding", 0) == 0
            ? "quoddle-cli: \"" + picture + "\": " + c.line + " (--max-memory)\n"
            : "quoddle-cli: plug-in \"" + spi + "/" + c.plugin + ".spi\" " + c.line + " reading \"" + picture + "\"\n";
    // The whole of the error output is compared, so the nine good pictures must add nothing to it.
    EXPECT_EQ(run.err, expected) << c.plugin;
    for (const std::string& picture : good) {
      // Dropping the last four characters removes "qtst" and keeps the dot, so a0.qtst becomes
      // a0.rin.
      const std::string ring = picture.substr(0, picture.size() - 4) + "rin";
      EXPECT_EQ(test::ReadFile(ring), ExpectedRing(user, picture)) << c.plugin << " " << ring;
    }
    // The file name is looked up with the real escape byte, unlike the escaped spelling in the
    // message.
    EXPECT_FALSE(std::filesystem::exists(user / "b\x1b[31m.rin")) << c.plugin;
  }
}

// A plug-in that crashes in IsSupported crashes on every file it is asked about (those its masks name are asked first):
// each picture fails with its line, and the tool carries on to the end.
TEST(QuoddleCli, APluginThatCrashesOnEveryHeadFailsEachPicture) {
  const User user({{"fault_supported_segv", "a.spi"}, {"t_good24", "b.spi"}});
  // The two names differ, so their outputs cannot clash and the crash is the one cause of failure.
  const std::string first = user.File("x.qfault"), second = user.File("y.qfault");
  const test::ProgramRun run = user.RunCrashing({"ring", "-j", "1", first, second});
  EXPECT_EQ(run.status, 1);
  const std::string spi = std::filesystem::canonical(user.SpiFolder()).string();
  // Two full lines, in list order, show that the plug-in was asked again for the second picture
  // after it had crashed on the first.
  EXPECT_EQ(run.err, "quoddle-cli: plug-in \"" + spi + "/a.spi\" crashed (SIGSEGV) in IsSupported reading \"" + first +
                         "\"\nquoddle-cli: plug-in \"" + spi + "/a.spi\" crashed (SIGSEGV) in IsSupported reading \"" +
                         second + "\"\n");
}

// A plug-in that crashes as it is loaded is passed over, with the reason, and the others are listed and read.
TEST(QuoddleCli, APluginThatCrashesAsItLoadsIsPassedOver) {
  // The crashing plug-in loads between two good ones, so the listing of c.spi proves that loading
  // went on after the crash.
  const User user({{"t_good24", "a.spi"}, {"fault_info_segv", "b.spi"}, {"t_good8", "c.spi"}});
  const std::string spi = std::filesystem::canonical(user.SpiFolder()).string();
  const test::ProgramRun verbose = user.RunCrashing({"plugins", "--verbose"});
  // A plug-in that is passed over is no failure of the listing: the status is 0 and the reason
  // goes to standard output with the rest.
  EXPECT_EQ(verbose.status, 0);
  EXPECT_EQ(verbose.err, "");
  EXPECT_NE(verbose.out.find("Loading " + spi + "/a.spi\nLoading " + spi + "/b.spi\nLoading " + spi + "/c.spi\n"),
            std::string::npos)
      << verbose.out;
  EXPECT_NE(verbose.out.find("  " + spi + "/a.spi\n"), std::string::npos) << verbose.out;
  EXPECT_NE(verbose.out.find("  " + spi + "/c.spi\n"), std::string::npos) << verbose.out;
  // The two leading spaces matter. The "Loading" line has one space before the path and the reason
  // has a quote there, so neither matches and this looks for a listing entry alone.
  EXPECT_EQ(verbose.out.find("  " + spi + "/b.spi\n"), std::string::npos) << verbose.out;
  EXPECT_NE(verbose.out.find("  plug-in \"" + spi + "/b.spi\" crashed (SIGSEGV) as it was loaded\n"), std::string::npos)
      << verbose.out;
  // Reading works as well with the crashing plug-in still in the folder.
  EXPECT_EQ(user.Run({"ring", user.File("x.qtst")}).status, 0);
  EXPECT_EQ(test::ReadFile(user / "x.rin").size(), kRingDataSize);
}

}  // namespace
}  // namespace quoddle
