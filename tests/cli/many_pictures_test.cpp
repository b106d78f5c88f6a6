// quoddle-cli on many pictures: -j N against -j 1, clashing outputs, lists, shards, resuming, and a plug-in that
// crashes while other pictures are being written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <set>

#include "support/cli_user.h"

namespace quoddle {
namespace {

namespace fs = std::filesystem;
using test::Lines;
using test::ReadFile;
using test::Tree;
using test::User;

// The trailing slash lets a file name be appended directly.
const std::string kPhotos = QUODDLE_TESTDATA_DIR "/photos/";

// A folder of good and bad pictures: test pictures, a photo, an empty file, an unknown format, names alike in two
// folders (their outputs clash in one -d folder) and a missing name.
struct Mixed {
  explicit Mixed(const User& user) {
    for (int i = 0; i < 12; ++i) names.push_back(user.File("in/p" + std::to_string(i) + ".qtst"));
    // The insertions go from low to high positions, so each entry ends up at the index given here.
    // The result is p0 p1 p2 photo p3 empty p4 other/p1 p5 unknown missing p6 to p11, 17 names
    // with p1 at index 1.
    names.insert(names.begin() + 3, user.File("in/photo.bmp", ReadFile(kPhotos + "chelsea-pal8.bmp")));
    names.insert(names.begin() + 5, user.File("in/empty.qtst", ""));
    names.insert(names.begin() + 7, user.File("in/other/p1.qtst"));  // p1's made name again
    names.insert(names.begin() + 9, user.File("in/unknown.png", "not a picture"));
    // This is a path alone: no file is created for it.
    names.insert(names.begin() + 10, user / "in/missing.qtst");
  }
  std::vector<std::string> names;
};

// The run with one job sets the reference, and each other job count must give the same messages
// and the same files.
TEST(ManyPictures, EveryJobCountWritesWhatOneJobWritesAndTellsTheSame) {
  const User user({{"t_good24"}});
  const Mixed mixed(user);
  for (const char* command : {"ring", "text", "html"}) {
    std::map<std::string, std::string> single;
    test::ProgramRun first;
    // "1" must come first, because the later counts are compared with what its pass stores.
    for (const char* jobs : {"1", "2", "3", "8"}) {
      const std::string out = user / command;  // one folder name, so that the messages compare
      // The folder is emptied between runs, so an output that a later run fails to write cannot be
      // covered by an earlier one.
      fs::remove_all(out);
      std::vector<std::string> args = {command, "-j", jobs, "-d", out};
      args.insert(args.end(), mixed.names.begin(), mixed.names.end());
      const test::ProgramRun run = user.Run(args);
      EXPECT_EQ(run.status, 1) << command << " -j " << jobs;
      if (std::string(jobs) == "1") {
        first = run;
        single = Tree(out);
        // Of the 17 names 4 fail, which leaves the 12 test pictures and the photo.
        EXPECT_EQ(single.size(), 13u) << command;
        EXPECT_EQ(Lines(run.err).size(), 4u) << run.err;  // the clash, the empty, the unknown and the missing one
        EXPECT_NE(run.err.find("already holds the output of \"" + mixed.names[1] + "\""), std::string::npos)
            << run.err;
        continue;
      }
      // The messages must match in order too, although several jobs may finish their pictures in
      // another order.
      EXPECT_EQ(run.err, first.err) << command << " -j " << jobs;
      // With EXPECT_TRUE a mismatch does not print the contents of whole folders, as EXPECT_EQ
      // would.
      EXPECT_TRUE(Tree(out) == single) << command << " -j " << jobs;
    }
  }
}

TEST(ManyPictures, OutputsThatMayLandOnOneFileAreRefusedOnceInTheirOrder) {
  const User user({{"t_good24"}, {"t_other24"}});
  // Three pictures with one made name, the first a different picture from the others; hard links too.
  const std::vector<std::string> pictures = {user.File("a/x.qtb"), user.File("b/x.qtst"), user.File("c/x.qtst"),
                                             user.File("d/y.qtst"), user.File("e/z.qtst")};
  // The rounds repeat the same run because four jobs may meet in a different order each time, and
  // the outcome must not depend on it.
  for (int round = 0; round < 10; ++round) {
    const std::string out = user.Folder("out" + std::to_string(round));
    // 191620 bytes is the size of a ring file, so the old file has the same length as the one that
    // replaces it.
    test::WriteFile(out + "/y.rin", std::string(191620, 'y'));
    fs::create_hard_link(out + "/y.rin", out + "/z.rin");  // y and z are one file, written in place
    std::vector<std::string> args = {"ring", "-j", "4", "-d", out};
    args.insert(args.end(), pictures.begin(), pictures.end());
    const test::ProgramRun run = user.Run(args);
    EXPECT_EQ(run.status, 1);
    const std::vector<std::string> lines = Lines(run.err);
    ASSERT_EQ(lines.size(), 3u) << run.err;
    // The refused pictures b/x and c/x give identical lines: both would write x.rin, and both are
    // told of the first picture, never of each other.
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(lines[i], "quoddle-cli: will not write \"" + out + "/x.rin\": it already holds the output of \"" +
                              pictures[0] + "\" (as \"" + out + "/x.rin\")");
    }
    // The part in brackets gives the name the earlier output was written under. Here it differs
    // from the refused name, since y.rin and z.rin are two names of one file.
    EXPECT_EQ(lines[2], "quoddle-cli: will not write \"" + out + "/z.rin\": it already holds the output of \"" +
                            pictures[3] + "\" (as \"" + out + "/y.rin\")");
    ASSERT_EQ(user.Run({"ring", pictures[0], "-o", user / "a.rin"}).status, 0);
    // The first picture is read by another plug-in than the others, so the contents tell which of
    // the three was written.
    EXPECT_TRUE(ReadFile(out + "/x.rin") == ReadFile(user / "a.rin")) << "round " << round;
  }
}

test::StandardStreams ReadingFrom(const std::string& file) {
  test::StandardStreams streams;
  streams.in = file;
  return streams;
}

TEST(ManyPictures, ListsAddNamesByLinesOrNulBytesFromAFileOrStandardInput) {
  const User user({{"t_good24"}});
  // The last name contains a line break, so only a list separated by NUL bytes can carry it.
  const std::string a = user.File("a.qtst"), b = user.File("b b.qtst"), c = user.File("c\nc.qtst");
  const std::string lines = user.File("lines", b + "\n\n" + a);  // an empty line, no end after the last
  // Adding '\0' as a character keeps it in the string, where a literal would be cut at it. The
  // second NUL at the end makes an empty name, which must be passed over like the empty line
  // above.
  const std::string nul = user.File("nul", std::string(c + '\0' + b + '\0' + '\0'));
  const struct {
    std::vector<std::string> args;
    test::StandardStreams streams;
    std::set<std::string> written;
  } cases[] = {
      {{"--files-from", lines}, {}, {"a.txt", "b b.txt"}},
      {{a, "--files-from", nul, "-0"}, {}, {"a.txt", "b b.txt", "c\nc.txt"}},
      {{"--files-from", "-", "--null"}, ReadingFrom(nul), {"b b.txt", "c\nc.txt"}},
      {{"--files-from", user / "empty"}, {}, {}},
  };
  // The table above holds just this file's path, so it is early enough to create the file here,
  // before the loop runs.
  test::WriteFile(user / "empty", "");
  for (const auto& c : cases) {
    // The address difference is the case's index, which gives each case its own folder. It needs
    // the loop variable to be a reference, as a copy would lie outside the array.
    const std::string out = user / ("out" + std::to_string(&c - cases));
    std::vector<std::string> args = {"text", "-d", out};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const test::ProgramRun run = user.RunWith(args, c.streams);
    EXPECT_EQ(run.status, 0) << ::testing::PrintToString(c.args) << run.err;
    std::set<std::string> written;
    // The empty list may leave no folder at all, and directory_iterator would throw on a missing
    // one.
    if (fs::exists(out)) {
      for (const auto& entry : fs::directory_iterator(out)) written.insert(entry.path().filename().string());
    }
    EXPECT_EQ(written, c.written) << ::testing::PrintToString(c.args);
  }
  // An empty list succeeds, but one that cannot be read fails with a line naming the list.
  const test::ProgramRun missing = user.Run({"text", "--files-from", user / "none"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(Lines(missing.err),
            std::vector<std::string>{"quoddle-cli: cannot read \"" + (user / "none") + "\": No such file or directory"});
}

TEST(ManyPictures, ShardsSplitOneListIntoDisjointSharesThatCoverIt) {
  const User user({{"t_good24"}});
  std::string list;
  // The names have one digit each, equal to the picture's position in the list. The check below
  // reads the position back from the name.
  for (int i = 0; i < 10; ++i) list += user.File("in/p" + std::to_string(i) + ".qtst") + "\n";
  test::WriteFile(user / "list", list);
  std::map<std::string, int> doneBy;
  for (int k = 1; k <= 3; ++k) {
    const std::string out = user / ("shard" + std::to_string(k));
    const std::string shard = std::to_string(k) + "/3";
    const test::ProgramRun run = user.Run({"ring", "--files-from", user / "list", "--shard", shard, "-d", out});
    EXPECT_EQ(run.status, 0) << run.err;
    for (const auto& [name, bytes] : Tree(out)) {
      EXPECT_EQ(bytes.size(), 191620u);
      // Each output is counted across all shards: 10 different names prove that nothing was left
      // out, and a count of 1 that nothing was done twice. The shards get 4, 3 and 3 pictures.
      ++doneBy[name];
      // Shard K takes positions K − 1, K − 1 + 3, …
      EXPECT_EQ(std::stoi(name.substr(1)) % 3, k - 1) << name << " in shard " << shard;
    }
  }
  EXPECT_EQ(doneBy.size(), 10u);
  for (const auto& [name, count] : doneBy) EXPECT_EQ(count, 1) << name;

  // A shard with nothing to do succeeds and makes no folder.
  EXPECT_EQ(user.Run({"ring", user / "in/p0.qtst", "--shard", "2/2", "-d", user / "none"}).status, 0);
  EXPECT_FALSE(fs::exists(user / "none"));
}

// Two pictures of one list whose outputs are one file, however the names spell its folder: the first picture's
// shard writes it, and the second's refuses it, naming the first.
TEST(ManyPictures, AFileTwoShardsWouldWriteIsLeftToTheEarlierPicture) {
  const User user({{"t_good24"}, {"t_other24"}});
  // l is a second way into folder c, so l/y.rin and c/y.rin are the same file.
  fs::create_directory_symlink(user.Folder("c"), user / "l");
  const std::string out = user.Folder("out");
  const std::string relative = fs::relative(user / "c", fs::current_path()).string();  // as the run's folder sees it
  // The linked pair exists before any run, so that y.rin and z.rin name one file in the last case.
  test::WriteFile(out + "/y.rin", "");
  fs::create_hard_link(out + "/y.rin", out + "/z.rin");
  // Rows that use a plain path rely on another row to create that picture through File. Removing
  // the row with File would leave them with a missing picture.
  const struct {
    std::string first, second;  // the pictures, as the list spells them (the second has another tint)
    std::string folder1, folder2;  // each shard's -d, or beside the picture
    std::string refused;  // the second picture's output
  } cases[] = {
      {user.File("c/y.qtst"), user.File("c/y.qtb"), "", "", user / "c/y.rin"},  // one spelling, for reference
      {user / "c/y.qtst", relative + "/y.qtb", "", "", relative + "/y.rin"},
      {user / "c/y.qtst", user / "c/../c/y.qtb", "", "", user / "c/../c/y.rin"},
      {user / "c/y.qtst", user.File("l/y.qtb"), "", "", user / "l/y.rin"},
      {user.File("a/x.qtst"), user.File("b/x.qtb"), out, out, out + "/x.rin"},
      {user / "a/x.qtst", user / "b/x.qtb", out, out + "/../out/.", out + "/../out/./x.rin"},
      {user.File("d/y.qtst"), user.File("e/z.qtb"), out, out, out + "/z.rin"},  // hard links
  };
  for (const auto& c : cases) {
    const std::string list = user.File("list", c.first + "\n" + c.second + "\n");
    // An empty folder leaves out -d, so the output goes beside the picture as the list spells it.
    const auto shard = [&](const char* which, const std::string& folder) {
      std::vector<std::string> args = {"ring", "--files-from", list, "--shard", which, "-j", "1"};
      if (!folder.empty()) args.insert(args.end(), {"-d", folder});
      return user.Run(args);
    };
    // The second shard runs before the first, so in this case the first picture's output has not
    // been written yet. The shard must find the clash from the list, not from a finished file.
    const test::ProgramRun second = shard("2/2", c.folder2);
    EXPECT_EQ(second.status, 1) << c.second;
    EXPECT_EQ(Lines(second.err), std::vector<std::string>{"quoddle-cli: will not write \"" + c.refused +
                                                           "\": it is also the output of \"" + c.first +
                                                           "\", which shard 1/2 writes"});
    const test::ProgramRun first = shard("1/2", c.folder1);
    // The refusal must not cost the first picture its output: its own shard succeeds.
    EXPECT_EQ(first.status, 0) << c.first << first.err;
  }
}

TEST(ManyPictures, SkipExistingLeavesFinishedOutputsAndRedoesTheRest) {
  const User user({{"t_good24"}});
  const std::string a = user.File("a.qtst"), b = user.File("b.qtst"), c = user.File("c.qtst");
  const std::string out = user.Folder("out");
  // The filler has the right length but could not be a converted picture, so finding it unchanged
  // proves that the file was not written again.
  test::WriteFile(out + "/a.rin", std::string(191620, 'k'));  // finished: kept
  test::WriteFile(out + "/b.rin", std::string(1000, 's'));    // cut short by an interrupted run: written again
  const test::ProgramRun run = user.Run({"ring", "--skip-existing", "-d", out, a, b, c});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(out + "/a.rin"), std::string(191620, 'k'));
  // The three pictures hold the same bytes, so one ring file serves as the expected result for b
  // and c.
  ASSERT_EQ(user.Run({"ring", a, "-o", user / "expected.rin"}).status, 0);
  EXPECT_TRUE(ReadFile(out + "/b.rin") == ReadFile(user / "expected.rin"));
  EXPECT_TRUE(ReadFile(out + "/c.rin") == ReadFile(user / "expected.rin"));

  // Four bytes are far less than a full text picture, yet the file is kept: a text output is not
  // judged by its length as a ring file is.
  test::WriteFile(out + "/a.txt", "kept");
  EXPECT_EQ(user.Run({"text", "--skip-existing", "-d", out, a, b}).status, 0);
  EXPECT_EQ(ReadFile(out + "/a.txt"), "kept");
  // 53 rows of 82 bytes, 4346 in all: b had no text file and was written.
  EXPECT_EQ(ReadFile(out + "/b.txt").size(), size_t{2 * 80 / 3 * 82});
}

TEST(ManyPictures, APluginCrashWhileOthersAreWrittenLeavesNoPartialOutput) {
  for (const char* plugin : {"fault_picture_segv", "fault_picture_exit"}) {
    const User user({{"t_good24"}, {plugin}});
    std::vector<std::string> args = {"ring", "-j", "4"};
    for (int i = 0; i < 12; ++i) args.push_back(user.File("p" + std::to_string(i) + ".qtst"));
    // The crashing picture is last in the list, so with four jobs others may still be being
    // written when it is reached.
    args.push_back(user.File("crash.qfault"));
    test::WriteFile(user / "p11.rin", std::string(200000, 'o'));  // an older, longer file written in place
    const test::ProgramRun run = user.RunCrashing(args);
    EXPECT_TRUE(run.signal == SIGSEGV || run.status == 1) << plugin;
    // Index 3 is p0, after "ring", "-j" and "4". "whole" has no .rin extension, so the loop below
    // does not check it against itself.
    ASSERT_EQ(user.Run({"ring", args[3], "-o", user / "whole"}).status, 0);
    const std::string whole = ReadFile(user / "whole");
    // Outputs that are absent are not reported; the rule tested is that whatever is there is
    // complete.
    for (const auto& entry : fs::directory_iterator(user / "")) {
      const std::string name = entry.path().filename().string();
      EXPECT_NE(name[0], '.') << "a temporary was left: " << name;
      if (name == "p11.rin") {
        const std::string bytes = ReadFile(entry.path());
        // The older file is either untouched or has its first 191620 bytes replaced in full, with
        // the remaining 8380 still the old filler. A mixture within the ring data would mean a
        // partial write.
        EXPECT_TRUE(bytes == std::string(200000, 'o') || bytes == whole + std::string(200000 - 191620, 'o'));
      } else if (entry.path().extension() == ".rin") {
        // The twelve good pictures have the same contents, so one ring file stands for all of
        // their outputs.
        EXPECT_TRUE(ReadFile(entry.path()) == whole) << plugin << ": " << name << " is not a whole ring file: "
                                                     << ReadFile(entry.path()).size() << " bytes";
      }
    }
  }
}

TEST(ManyPictures, TheProgressBarCountsPicturesDoneAtAnyJobCount) {
  const User user({{"t_good24"}});
  std::vector<std::string> args = {"ring", "-j", "3", "-d", user / "out"};
  for (int i = 0; i < 9; ++i) args.push_back(user.File("p" + std::to_string(i) + ".qtst"));
  const test::ProgramRun run = user.Run(args, true);
  EXPECT_EQ(run.status, 0);
  // The last drawing must have counted all nine pictures, whichever of the three jobs finished
  // them.
  EXPECT_NE(run.err.find("\r\x1b[K[9/9] [####################] 100%  "), std::string::npos) << run.err;
  // Once nothing remains the time left is shown as 0:00, no longer as the dashes of the first
  // drawing.
  EXPECT_NE(run.err.find("/s  0:00 left  "), std::string::npos) << run.err;
}

}  // namespace
}  // namespace quoddle
