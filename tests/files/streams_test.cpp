// Standard streams as the run's files: an output stream written as it is, the run's guard on the file it goes to,
// and standard input read whole within a bound.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "base/error.h"
#include "files/input_file.h"
#include "files/output_file.h"
#include "files/standard_streams.h"
#include "files/stream_bytes.h"
#include "support/temp_folder.h"

namespace quoddle {
namespace {

using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

// An open descriptor, closed when the object goes.
struct Open {
  // The default flags append, as a shell's >> does, so a write lands after what the file already
  // holds. A failed open leaves -1 in `descriptor`.
  explicit Open(const std::string& path, int flags = O_WRONLY | O_APPEND) : descriptor(::open(path.c_str(), flags)) {}
  // A copy would close the same descriptor number a second time, perhaps after another file had
  // been given it.
  Open(const Open&) = delete;
  Open& operator=(const Open&) = delete;
  ~Open() { ::close(descriptor); }
  int descriptor;
};

// An output that goes to an already open descriptor. Its "-" is the name the error messages quote;
// the descriptor stays open after a write, so a test can write to it again.
OutputFile Stream(int descriptor, const RunFiles* run) { return {"-", OutputNaming::kChosen, run, descriptor}; }

TEST(OutputStream, BothWritersWriteTheBytesAsTheyAreAfterWhatIsThere) {
  const TempFolder folder;
  const std::string file = folder / "out";
  WriteFile(file, "old|");
  const Open out(file);
  // Given a descriptor, ReplaceFile replaces nothing: "old|" has to survive in front of the new
  // text.
  ReplaceFile(Stream(out.descriptor, nullptr), "text|");
  const std::string ring = "ring";
  WriteInPlace(Stream(out.descriptor, nullptr), {reinterpret_cast<const uint8_t*>(ring.data()), ring.size()});
  EXPECT_EQ(ReadFile(file), "old|text|ring");
}

TEST(OutputStream, IsRefusedOnTheRunsInputsAndNamedOutputsAreRefusedOnIt) {
  const TempFolder folder;
  const std::string picture = folder / "photo.bmp", target = folder / "shell.txt";
  WriteFile(picture, "the user's picture");
  WriteFile(target, "");
  RunFiles run;
  run.AddInput(picture, "picture");
  {
    const Open appended(picture);  // quoddle-cli … -o - >> photo.bmp
    try {
      // The name "-" tells nothing of the file behind it, so the match with the picture has to
      // come from the descriptor itself.
      ReplaceFile(Stream(appended.descriptor, &run), "text");
      ADD_FAILURE() << "the stream was written into the picture";
    } catch (const OutputError& refused) {
      EXPECT_EQ(std::string(refused.what()), "will not write \"-\": it is the picture \"" + picture + "\"");
    }
  }
  EXPECT_EQ(ReadFile(picture), "the user's picture");

  const Open out(target);
  struct stat status {};
  ASSERT_EQ(::fstat(out.descriptor, &status), 0);
  // Registered as the stream's file, not as an input: writes through the stream go on, while an
  // output that reaches the same file by its name is refused.
  run.AddStream(IdentityOf(status));
  ReplaceFile(Stream(out.descriptor, &run), "one|");  // the stream itself goes on writing there, twice over
  ReplaceFile(Stream(out.descriptor, &run), "two|");
  try {
    ReplaceFile({target, OutputNaming::kMade, &run}, "a named output");
    ADD_FAILURE() << "a named output replaced the file standard output goes to";
  } catch (const OutputError& refused) {
    EXPECT_EQ(refused.reason(), "it is the file standard output goes to");
  }
  EXPECT_EQ(ReadFile(target), "one|two|");
}

TEST(OutputStream, AClosedOrFullStreamIsAFailureNamingIt) {
  // /dev/full opens normally and fails writes with ENOSPC, so the failure belongs to the writing
  // stage, not the opening one.
  const Open full("/dev/full", O_WRONLY);
  try {
    ReplaceFile(Stream(full.descriptor, nullptr), "text");
    ADD_FAILURE() << "a write to a full disk was reported as done";
  } catch (const OutputError& failure) {
    EXPECT_EQ(failure.stage(), OutputError::kNotWritten);
    EXPECT_EQ(std::string(failure.what()), std::string("cannot write \"-\": ") + std::strerror(ENOSPC));
  }
  // Duplicating and closing yields a number that was valid a moment ago and is now free. Nothing
  // may open a file before CheckOutput runs, or the number would be in use again.
  const int closed = ::dup(full.descriptor);
  ::close(closed);
  try {
    CheckOutput(Stream(closed, nullptr));
    ADD_FAILURE() << "a closed stream was taken";
  } catch (const OutputError& failure) {
    EXPECT_EQ(failure.stage(), OutputError::kNotOpened);
  }
}

TEST(StreamBytes, AStreamIsReadWholeOrRefusedJustPastItsBound) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  // The bytes are more than a pipe holds by default, so writing them on the reading thread would
  // block for good. Closing the write end is what gives the reader its end of stream.
  std::thread writer([&] {
    const std::string chunk(100000, 'x');
    for (int i = 0; i < 3; ++i) static_cast<void>(::write(ends[1], chunk.data(), chunk.size()));
    ::close(ends[1]);
  });
  std::vector<uint8_t> bytes = {'h'};
  // The three chunks make exactly 300000 bytes, the bound itself, which is still accepted. The 'h'
  // already in the vector doesn't count towards it.
  ReadStream(ends[0], "-", 300000, false, bytes);
  writer.join();
  ::close(ends[0]);
  EXPECT_EQ(bytes.size(), 300001u);  // appended after what was there

  ASSERT_EQ(::pipe(ends), 0);
  std::thread longer([&] {
    // One byte over the bound: a reader that has taken the excess byte has emptied the pipe, so
    // this write can finish and the thread can be joined.
    const std::string chunk(300001, 'x');
    static_cast<void>(::write(ends[1], chunk.data(), chunk.size()));
    ::close(ends[1]);
  });
  bytes.clear();
  try {
    ReadStream(ends[0], "-", 300000, false, bytes);
    ADD_FAILURE() << "a stream past its bound was taken";
  } catch (const IoError& refused) {
    EXPECT_EQ(std::string(refused.what()), "cannot read \"-\": it holds more than the 300000 bytes it may have");
  }
  EXPECT_LE(bytes.size(), 300001u);
  ::close(ends[0]);
  longer.join();
}

TEST(StreamBytes, AStreamOfSmallWritesIsReadWholeAndInOrder) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  std::string sent;
  // Counting numbers make a lost, repeated or swapped block show up, which a run of one letter
  // would hide.
  for (int i = 0; sent.size() < (size_t{5} << 20); ++i) sent += std::to_string(i) + ",";  // past a few growths
  std::thread writer([&] {
    for (size_t at = 0; at < sent.size(); at += 4096) {
      static_cast<void>(::write(ends[1], sent.data() + at, std::min<size_t>(4096, sent.size() - at)));
    }
    ::close(ends[1]);
  });
  std::vector<uint8_t> bytes = {'h'};
  ReadStream(ends[0], "-", uint64_t{1} << 30, false, bytes);
  writer.join();
  ::close(ends[0]);
  // Compared inside EXPECT_TRUE so that a failure doesn't print two strings of over 5 MiB.
  EXPECT_TRUE(std::string(bytes.begin(), bytes.end()) == "h" + sent);
}

TEST(StreamBytes, AFileOnTheStreamIsJudgedByItsSizeBeforeAnyRead) {
  const TempFolder folder;
  const std::string file = folder / "sparse";
  WriteFile(file, "");
  // Extends the empty file to one byte over the bound without writing any data.
  ASSERT_EQ(::truncate(file.c_str(), 300001), 0);
  const Open whole(file, O_RDONLY);
  std::vector<uint8_t> bytes;
  EXPECT_THROW(ReadStream(whole.descriptor, "-", 300000, false, bytes), IoError);
  EXPECT_EQ(::lseek(whole.descriptor, 0, SEEK_CUR), 0) << "the file was read before it was refused";
  // From where the stream stands, what is left fits.
  ASSERT_EQ(::lseek(whole.descriptor, 1, SEEK_SET), 1);
  // From offset 1, 300001 - 1 = 300000 bytes are left, exactly the bound.
  ReadStream(whole.descriptor, "-", 300000, false, bytes);
  EXPECT_EQ(bytes.size(), 300000u);
}

TEST(StreamBytes, AnInputStreamIsReadFromWhereItStandsAndLeftOpen) {
  const TempFolder folder;
  const std::string file = folder / "ring";
  WriteFile(file, "0123456789");
  const Open in(file, O_RDONLY);
  ASSERT_EQ(::lseek(in.descriptor, 4, SEEK_SET), 4);
  {
    InputFile input(in.descriptor, "-");
    char head[4];
    EXPECT_EQ(input.Read(head, 4), 4u);
    EXPECT_EQ(std::string(head, 4), "4567");
  }
  char rest[8];
  // Of ten bytes, four were skipped and four read, which leaves "89". A count of 2 also shows that
  // InputFile read no further ahead than it was asked to.
  EXPECT_EQ(::read(in.descriptor, rest, sizeof rest), 2);  // still open
}

// In a child that starts without descriptors 0 and 2: each is filled, the next file opened gets a descriptor above
// them, and both still fail as closed ones do. The child's status says which check failed.
int ChildWithClosedStreams(const std::string& file) {
  ::close(STDIN_FILENO);
  ::close(STDERR_FILENO);
  if (!FillClosedStandardStreams()) return 10;
  const int opened = ::open(file.c_str(), O_RDWR | O_CREAT, 0600);
  // open returns the lowest free number, so an unfilled descriptor 0 or 2 would be handed to this
  // file, and messages for standard error could end up in it.
  if (opened <= STDERR_FILENO) return 11;
  char byte = 0;
  if (::write(STDERR_FILENO, "message", 7) != -1 || errno != EBADF) return 12;
  if (::read(STDIN_FILENO, &byte, 1) != -1 || errno != EBADF) return 13;
  // Either call may report the failure, depending on whether the stream buffers the text; the
  // check fails when both succeed.
  if (std::fprintf(stderr, "message\n") >= 0 && std::fflush(stderr) == 0) return 14;
  // Writing no bytes probes descriptor 1, which was left open, without adding to the test's
  // output.
  return ::write(STDOUT_FILENO, "", 0) == 0 ? 0 : 15;
}

TEST(StandardStreams, AClosedOneIsFilledAndStillFailsAsClosed) {
  const TempFolder folder;
  const pid_t child = ::fork();
  // _exit ends the child without running the destructors or flushing the buffers it copied from
  // the parent, so the folder stays for the parent to look into.
  if (child == 0) ::_exit(ChildWithClosedStreams(folder / "opened"));
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The child wrote "message" to descriptor 2 after opening this file; an empty file shows that
  // none of it landed here.
  EXPECT_EQ(ReadFile(folder / "opened"), "");
}

}  // namespace
}  // namespace quoddle
