// The output writer: what it refuses before touching anything, whole replacement, in-place writes, and what a
// failure leaves behind (nothing new, everything old).
#include "files/output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "support/file_size_limit.h"
#include "support/temp_folder.h"

namespace quoddle {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

// The span points into `text` and copies nothing, so it holds only while the string lives. A
// temporary passed in a call, as in Bytes("ringring"), lasts until that whole call expression has
// ended, which is long enough for WriteInPlace.
std::span<const uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The names in a folder, to see that no temporary was left behind.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // directory_iterator gives its entries in no set order, so they are sorted to be compared with a
  // fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

// Only the nine permission bits are compared: setuid, setgid and sticky are masked off. A path
// that cannot be read fails the test and gives 0, since `status` starts zeroed.
mode_t ModeOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 0777;
}

// Each way an output is written, so that every refusal is checked for both.
struct Writer {
  const char* name;
  // A plain function pointer, which the lambdas below convert to because they capture nothing. It
  // gives both ways of writing one signature; the in-place entry turns the string into a byte view
  // on the way.
  FileIdentity (*write)(const OutputFile&, const std::string&);
};
const Writer kWriters[] = {
    {"replace", [](const OutputFile& o, const std::string& b) { return ReplaceFile(o, b); }},
    {"in place", [](const OutputFile& o, const std::string& b) { return WriteInPlace(o, Bytes(b)); }},
};

// Tries one write that is expected to fail and hands back the stage the error carries, after
// checking that the message quotes the path. If nothing is thrown the test is marked failed and
// kNotWritten comes back, which a caller expecting kRefused sees as a mismatch too.
OutputError::Stage StageOfWriting(const Writer& writer, const OutputFile& output) {
  try {
    writer.write(output, "new bytes");
  } catch (const OutputError& failure) {
    EXPECT_NE(std::string(failure.what()).find("\"" + output.path + "\""), std::string::npos) << failure.what();
    return failure.stage();
  }
  ADD_FAILURE() << writer.name << ": " << output.path << " was written";
  return OutputError::kNotWritten;
}

TEST(OutputFile, ReplaceMakesANewFileOrReplacesTheOldOneWholeKeepingItsPermissions) {
  const TempFolder folder;
  // A new file's mode depends on the umask, so it is fixed here: 0666 without 022 gives the 0644
  // expected below. The umask belongs to the whole process, so the previous one is put back right
  // after the write.
  const mode_t previous = ::umask(022);
  const std::string fresh = folder / "fresh.txt";
  ReplaceFile({fresh}, "new");
  ::umask(previous);
  EXPECT_EQ(ReadFile(fresh), "new");
  EXPECT_EQ(ModeOf(fresh), 0644u);

  const std::string old = folder / "old.txt";
  // Far longer than its replacement: writing "short" over it without cutting it would leave 9,995
  // old bytes behind.
  WriteFile(old, std::string(10000, 'o'));
  ASSERT_EQ(::chmod(old.c_str(), 0640), 0);
  const FileIdentity written = ReplaceFile({old}, "short");
  EXPECT_EQ(ReadFile(old), "short");
  EXPECT_EQ(ModeOf(old), 0640u);
  EXPECT_EQ(IdentityOfPath(old), written);
  EXPECT_EQ(Names(folder.path()), (std::vector<std::string>{"fresh.txt", "old.txt"}));
}

TEST(OutputFile, InPlaceKeepsALongerFilesTailAndGrowsAShorterOne) {
  const TempFolder folder;
  const std::string longer = folder / "longer.rin", shorter = folder / "shorter.rin";
  WriteFile(longer, "xxxxxxxxTAIL");
  WriteFile(shorter, "ss");
  const FileIdentity before = *IdentityOfPath(longer);
  EXPECT_EQ(WriteInPlace({longer}, Bytes("ringring")), before);  // the same file, not a new one
  // Eight bytes written over twelve leave the last four, where a replacement would have dropped
  // them.
  EXPECT_EQ(ReadFile(longer), "ringringTAIL");
  WriteInPlace({shorter}, Bytes("ringring"));
  EXPECT_EQ(ReadFile(shorter), "ringring");
}

TEST(OutputFile, AFailedWriteLeavesEveryFileAsItWasAndNoTemporary) {
  // Files cannot grow past 100 bytes, so writing 1,000 fails part-way, as on a disk that fills up.
  const TempFolder folder;
  const std::string replaced = folder / "replaced.html", inPlace = folder / "in-place.rin";
  WriteFile(replaced, "the user's page");
  WriteFile(inPlace, "the user's ring");
  const std::string big(1000, 'b');
  // Four writes must fail: a replacement and an in-place write, each on an existing file and on a
  // new name. The callback gives 0 only when all four failed as expected, and the files are looked
  // at after the limit's call has returned.
  const int status = test::WithFileSizeLimit(100, [&] {
    int failures = 0;
    const OutputFile outputs[] = {{replaced}, {folder / "new.html"}};
    for (const OutputFile& output : outputs) {
      try {
        ReplaceFile(output, big);
      } catch (const OutputError& failure) {
        // Adds 1 only when both the stage and the system's reason match, so a failure of another
        // kind leaves the count short of four.
        failures += failure.stage() == OutputError::kNotWritten && failure.reason() == std::strerror(EFBIG);
      }
    }
    for (const OutputFile& output : {OutputFile{inPlace}, OutputFile{folder / "new.rin"}}) {
      try {
        WriteInPlace(output, Bytes(big));
      } catch (const OutputError& failure) {
        failures += failure.stage() == OutputError::kNotWritten;
      }
    }
    return failures == 4 ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadFile(replaced), "the user's page");
  // A write that stopped at 100 bytes would have covered the old 15, so this holds only if the old
  // content is intact and no longer tail remains.
  EXPECT_EQ(ReadFile(inPlace), "the user's ring");
  EXPECT_EQ(Names(folder.path()), (std::vector<std::string>{"in-place.rin", "replaced.html"}));
}

TEST(OutputFile, WhatIsNoRegularFileIsRefusedAtOnce) {
  const TempFolder folder;
  const std::string pipe = folder / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  const struct {
    std::string path;
    const char* reason;
  } cases[] = {
      {folder.path().string(), "it is a folder"},
      {pipe, "it is a named pipe"},  // opening it to write would wait for a reader forever
      {"/dev/null", "it is a device"},
      {"/dev/full", "it is a device"},
  };
  for (const Writer& writer : kWriters) {
    for (const auto& c : cases) {
      try {
        writer.write({c.path}, "x");
        ADD_FAILURE() << writer.name << ": " << c.path << " was written";
      } catch (const OutputError& failure) {
        EXPECT_EQ(failure.stage(), OutputError::kRefused) << writer.name << ": " << c.path;
        EXPECT_EQ(std::string(failure.what()), "will not write \"" + c.path + "\": " + c.reason);
      }
    }
  }
  EXPECT_EQ(Names(folder.path()), std::vector<std::string>{"pipe"});
}

TEST(OutputFile, ANameTheProgramMadeIsNeverWrittenThroughALinkAChosenOneIs) {
  const TempFolder folder;
  const std::string target = folder / "b.bmp", link = folder / "out/a.rin";
  WriteFile(target, "the user's picture");
  // A relative link target is resolved from the link's own folder, so out/../b.bmp is b.bmp. The
  // message expected below shows that joined path with its ".." left in.
  fs::create_symlink("../b.bmp", link);
  for (const Writer& writer : kWriters) {
    try {
      writer.write({link, OutputNaming::kMade}, "ring");
      ADD_FAILURE() << writer.name;
    } catch (const OutputError& failure) {
      EXPECT_EQ(std::string(failure.what()), "will not write \"" + link + "\": it is a symbolic link (to \"" +
                                                 folder.path().string() + "/out/../b.bmp\")");
    }
  }
  EXPECT_EQ(ReadFile(target), "the user's picture");

  // Chosen by the user, a link is followed and stays a link; a dangling one gets its target made.
  ReplaceFile({link}, "replaced");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadFile(target), "replaced");
  fs::create_symlink("made.rin", folder / "out/dangling.rin");
  WriteInPlace({folder / "out/dangling.rin"}, Bytes("ring"));
  EXPECT_EQ(ReadFile(folder / "out/made.rin"), "ring");
}

TEST(OutputFile, NoOutputLandsOnAnInputOrAnEarlierOutputHoweverItIsNamed) {
  const TempFolder folder;
  const std::string picture = folder / "in/photo.bmp";
  WriteFile(picture, "the user's picture");
  fs::create_hard_link(picture, folder / "hard.rin");
  fs::create_symlink(picture, folder / "soft.rin");
  RunFiles run;
  run.AddInput(picture, "picture");
  run.AddInput(folder / "missing.bmp", "picture");  // leads nowhere: nothing to protect
  // Three ways to reach the same picture: a second hard link, a symbolic link and a roundabout
  // spelling. Comparing path text would miss them all, and a hard link cannot be resolved to the
  // other name, so the file's identity has to decide.
  const std::string names[] = {folder / "hard.rin", folder / "soft.rin", folder / "in/../in/photo.bmp"};
  for (const Writer& writer : kWriters) {
    for (const std::string& name : names) {
      EXPECT_EQ(StageOfWriting(writer, {name, OutputNaming::kChosen, &run}), OutputError::kRefused) << name;
    }
  }
  EXPECT_EQ(ReadFile(picture), "the user's picture");
  EXPECT_THROW(run.CheckName(folder / "hard.rin"), OutputError);

  const std::string first = folder / "first.txt";
  // The inner call runs first, and the identity it returns is what gets recorded. It has to come
  // from the finished write, because a replacement puts a new file at the path.
  run.AddOutput(ReplaceFile({first, OutputNaming::kMade, &run}, "first"), first, "a.bmp");
  try {
    ReplaceFile({first, OutputNaming::kMade, &run}, "second");
    ADD_FAILURE() << "an earlier output was replaced";
  } catch (const OutputError& failure) {
    EXPECT_EQ(std::string(failure.what()),
              "will not write \"" + first + "\": it already holds the output of \"a.bmp\" (as \"" + first + "\")");
  }
  EXPECT_EQ(ReadFile(first), "first");
}

TEST(OutputFile, ConcurrentReplacementsEachLeaveOneWholeFile) {
  const TempFolder folder;
  const std::string path = folder / "page.html";
  for (int round = 0; round < 100; ++round) {
    std::vector<std::thread> writers;
    for (int w = 0; w < 8; ++w) {
      // `w` is captured by value because the loop goes on changing it while the threads run;
      // `path` can be a reference because every thread is joined before it goes away.
      writers.emplace_back(
          [&path, w] { ReplaceFile({path}, std::string(4096 + 512 * w, static_cast<char>('a' + w))); });
    }
    for (std::thread& writer : writers) writer.join();
    const std::string text = ReadFile(path);
    ASSERT_GE(text.size(), 4096u);
    // The first letter tells which writer came last, and that fixes the length and every other
    // byte: 'd' means w = 3 and 5,632 letters d. A mix of two writers fails the comparison. The
    // size check above comes first because an empty text would give a negative `w` and an absurd
    // length.
    const int w = text[0] - 'a';
    ASSERT_EQ(text, std::string(4096 + 512 * w, text[0])) << "round " << round;
  }
  EXPECT_EQ(Names(folder.path()), std::vector<std::string>{"page.html"});
}

TEST(OutputFile, FailuresToOpenNameTheFileAndTheReason) {
  const TempFolder folder;
  const std::string missing = folder / "no/such/x.txt";
  // With the parent folders gone, the path cannot be opened and the system's reason is ENOENT.
  fs::remove_all(folder / "no");
  for (const Writer& writer : kWriters) {
    try {
      writer.write({missing}, "x");
      ADD_FAILURE() << writer.name;
    } catch (const OutputError& failure) {
      EXPECT_NE(failure.stage(), OutputError::kRefused);
      EXPECT_EQ(failure.reason(), std::strerror(ENOENT));
      EXPECT_NE(std::string(failure.what()).find("\"" + missing + "\""), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace quoddle
