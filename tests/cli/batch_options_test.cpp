// quoddle-cli's command line and text options: --version, help, usage errors, each text option against the
// engine's own output, and standard output as an output.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>

#include "input/spi_bitmap.h"
#include "ring/ring_set.h"
#include "support/cli_user.h"
#include "textpic/ansi_text.h"
#include "textpic/gray_chars.h"
#include "textpic/html_picture.h"
#include "textpic/text_file.h"
#include "textpic/text_picture.h"

namespace quoddle {
namespace {

namespace fs = std::filesystem;
using test::Lines;
using test::ReadFile;
using test::User;

// Its 451 × 300 size feeds the byte count worked out in the text options test, and its base name
// gives the made names and the page title that later tests look for, so another photo here means
// changing those too.
const std::string kPhoto = QUODDLE_TESTDATA_DIR "/photos/chelsea-rgb24.bmp";  // 451 × 300, read without plug-ins

TEST(CommandLine, VersionHelpAndUnknownCommands) {
  const User user({});
  const test::ProgramRun version = user.Run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "quoddle-cli 0.1\n");

  const test::ProgramRun unknown = user.Run({"frob", "a.png"});
  EXPECT_EQ(unknown.status, 2);
  // Only the first line of the error output is compared, so usage hints after it may change
  // freely. With no output at all, at(0) throws and fails the test instead of reading past the
  // end.
  EXPECT_EQ(Lines(unknown.err).at(0),
            "quoddle-cli: unknown command \"frob\"; the commands are ring, text, html, show, preview and plugins");

  for (const char* command : {"ring", "text", "html", "show", "preview"}) {
    const test::ProgramRun help = user.Run({command, "--help"});
    EXPECT_EQ(help.status, 0) << command;
    // The leading newlines pin each heading to the start of a line, so the same words inside a
    // paragraph do not count. The example must also start with the program's own name, indented by
    // two spaces.
    for (const char* part : {"\nOutput: ", "\nExit status: 0 when", "\nExample:\n  quoddle-cli "}) {
      EXPECT_NE(help.out.find(part), std::string::npos) << command << " lacks " << part;
    }
  }
}

TEST(CommandLine, NonsenseValuesAndContradictionsAreUsageErrors) {
  const User user({{"t_good24"}});
  const std::string a = user.File("a.qtst"), b = user.File("b.qtst");
  // The list names two pictures, one path a line. Combined with -o one.rin below, that asks for
  // two ring sets in a single file, a contradiction which shows only once the list has been read.
  const std::string list = user.File("list", a + "\n" + b + "\n");
  // Refused values sit just outside what is accepted further down: columns 0 and 1025 around 1 to
  // 1024, 257 jobs above 256, aspect 0.09 and 10.5 around 0.1 to 10. An aspect takes plain
  // decimals with at most six places, so 1.999999 passes while 1.1234567 and 1e0 do not; ".5" and
  // "2." pass, but "." has no digit. A shard k/n needs k from 1 to n. Standard input can be used
  // once, so it cannot be two pictures, or both the list and a picture.
  const std::vector<std::vector<std::string>> cases = {
      {"text", a, "--columns", "0"},          {"text", a, "--columns", "1025"},
      {"text", a, "--columns", "x"},          {"html", a, "--cell-aspect", "0"},
      {"text", a, "--cell-aspect", "-1"},     {"text", a, "--cell-aspect", "nan"},
      {"text", a, "--cell-aspect", "1e0"},    {"text", a, "--cell-aspect", "10.5"},
      {"text", a, "--cell-aspect", "0.09"},   {"text", a, "--cell-aspect", "1.1234567"},
      {"text", a, "--cell-aspect", "."},      {"text", a, "--cell-aspect", "1000"},
      {"text", a, "--color=blue"},            {"text", a, "--color"},
      {"text", a, "--eol=cr"},                {"html", a, "--eol=lf"},
      {"text", a, "--fill"},                  {"ring", a, "--invert"},
      {"html", a, "--fill", "--color=never"}, {"ring", a, "-j", "0"},
      {"ring", a, "-j", "257"},               {"ring", a, "--shard", "0/2"},
      {"ring", a, "--shard", "3/2"},          {"ring", a, "--shard", "1/0"},
      {"ring", a, "--shard", "a/b"},          {"ring", a, "--shard", "1/2/3"},
      {"ring", a, "-0"},                      {"text", "-", "-"},
      {"text", "-", "--files-from", "-"},     {"text", "-", "-d", user / "out"},
      {"ring", "-"},                          {"preview", "-"},
      {"ring", "--files-from", list, "-o", user / "one.rin"},
      {"html", a, b, "-o", "-"},              {"ring", a, b, "-o", "-"},
      {"text"},
  };
  // Status 2 is the usage error, as distinct from the 1 that later tests expect when a well-formed
  // command is refused or fails. The message's wording is left open here; it just may not be
  // empty.
  for (const auto& args : cases) {
    const test::ProgramRun run = user.Run(args);
    EXPECT_EQ(run.status, 2) << ::testing::PrintToString(args) << run.err;
    EXPECT_FALSE(run.err.empty()) << ::testing::PrintToString(args);
  }
  // A usage error must leave no output behind, not even an empty file.
  EXPECT_FALSE(fs::exists(user / "one.rin"));
  // The values that are fine at the edges of their ranges.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--columns", "1", "--cell-aspect", "0.1"},
        std::vector<std::string>{"--columns", "1024", "--cell-aspect", "10.000000"},
        std::vector<std::string>{"--cell-aspect", "1.999999", "-j", "256", "--shard", "1/1"},
        std::vector<std::string>{"--cell-aspect", ".5"}, std::vector<std::string>{"--cell-aspect", "2."}}) {
    // The rows hold options alone; command, picture and output are put in front here. Each run
    // writes the same edge.txt, so from the second row on an existing file has to be replaced
    // without complaint.
    std::vector<std::string> all = {"text", a, "-o", user / "edge.txt"};
    all.insert(all.end(), args.begin(), args.end());
    EXPECT_EQ(user.Run(all).status, 0) << ::testing::PrintToString(args);
  }
}

// What the engine makes of the photo with the given options, as the text or html command should write it.
struct Expected {
  // The engine's default layout unless a case changes it. The cell aspect is a whole number of
  // millionths: 1.85 on the command line is 1'850'000 here, which is why six decimals can be
  // compared exactly.
  TextLayout layout;
  bool invert = false;
  bool ansi = false;
  LineEnd end = LineEnd::kCrLf;
  // Read by the html comparison alone; TextBytes ignores it. Its dark flag is separate from invert
  // above, so an inverted html case has to set both.
  HtmlStyle page;
};

// Rebuilds the text picture through the engine directly, without the command line. The null
// plug-in pointer is enough because the photo is a bitmap; a photo that needs a plug-in could not
// be used here.
TextPicture TextOf(const Expected& e) {
  const Picture photo = ReadPictureFile(kPhoto, static_cast<const TSPIs*>(nullptr));
  const GrayCharTable table = e.invert ? InvertGrayChars(MakeGrayChars()) : MakeGrayChars();
  return MakeTextPicture(photo, table, e.layout);
}

// Joins the lines as plain text or as coloured ANSI text, both with the case's line end. Called
// with {} it gives what the text command writes to a file when no options are given.
std::string TextBytes(const Expected& e) {
  const TextPicture text = TextOf(e);
  return e.ansi ? MakeAnsiText(text, e.end) : JoinLines(text.lines, e.end);
}

// Each case's options, and what they change in the engine's defaults.
struct OptionCase {
  std::vector<std::string> options;
  // A plain function pointer, so the lambdas in the tables cannot capture anything; whatever a
  // case changes must be reachable through the Expected it is given.
  void (*change)(Expected&);
};

// Runs `command` (which names its output) with the case's options; false when the run failed.
bool RunCase(const User& user, std::vector<std::string> command, const OptionCase& c, Expected& expected) {
  // The options go after the input and output that the caller has already put in the command.
  command.insert(command.end(), c.options.begin(), c.options.end());
  const test::ProgramRun run = user.Run(command);
  // A non-fatal check, since gtest's ASSERT macros need a function returning void. The result
  // returned below tells the caller to skip comparing a file which may be absent or left over from
  // the case before.
  EXPECT_EQ(run.status, 0) << ::testing::PrintToString(c.options) << run.err;
  c.change(expected);
  return run.status == 0;
}

TEST(TextOptions, EachOptionWritesWhatTheEngineMakes) {
  const User user({});
  // Output goes to a file in these cases, so --color=auto and --color=never both expect the plain
  // default; only always switches to ANSI. The last case combines the options, using the --colour
  // spelling and values given as separate arguments, to show that they do not disturb one another.
  const OptionCase cases[] = {
      {{}, [](Expected&) {}},
      // The defaults, spelt out.
      {{"--columns", "80", "--cell-aspect", "1", "--eol=crlf", "--color=auto"}, [](Expected&) {}},
      {{"--columns", "100"}, [](Expected& e) { e.layout.columns = 100; }},
      {{"--cell-aspect", "2"}, [](Expected& e) { e.layout.cellAspect = 2'000'000; }},
      {{"--cell-aspect", "1.85", "--columns", "120"}, [](Expected& e) { e.layout = {120, 1'850'000}; }},
      {{"--invert"}, [](Expected& e) { e.invert = true; }},
      {{"--eol=lf"}, [](Expected& e) { e.end = LineEnd::kLf; }},
      {{"--color=never"}, [](Expected&) {}},
      {{"--color=always"}, [](Expected& e) { e.ansi = true; }},
      {{"--colour", "always", "--eol", "lf", "--invert", "--columns", "60", "--cell-aspect", "2"},
       [](Expected& e) { e = {{60, 2'000'000}, true, true, LineEnd::kLf, {}}; }},
  };
  for (const auto& c : cases) {
    // A fresh value for each case, because the change edits it in place and must start from the
    // defaults.
    Expected expected;
    if (!RunCase(user, {"text", kPhoto, "-o", user / "picture.txt"}, c, expected)) continue;
    // Comparing inside EXPECT_TRUE keeps gtest from printing both whole files when they differ.
    EXPECT_TRUE(ReadFile(user / "picture.txt") == TextBytes(expected)) << ::testing::PrintToString(c.options);
  }
  // The default file is today's: 53 lines of 80 characters, CR LF.
  EXPECT_EQ(TextBytes({}).size(), size_t{300 * 80 / 451 * 82});
}

TEST(HtmlOptions, EachOptionWritesWhatTheEngineMakes) {
  const User user({});
  // Inverting takes two changes: the character table is reversed and the page turns dark.
  // --color=never is accepted together with --invert's siblings here, but not with --fill, which
  // the usage test refuses.
  const OptionCase cases[] = {
      {{}, [](Expected&) {}},
      {{"--columns", "120", "--cell-aspect", "1.5"}, [](Expected& e) { e.layout = {120, 1'500'000}; }},
      {{"--invert"}, [](Expected& e) { e.invert = e.page.dark = true; }},
      {{"--color=never"}, [](Expected& e) { e.page.coloured = false; }},
      {{"--fill", "--columns", "160"}, [](Expected& e) { e.layout.columns = 160, e.page.fill = true; }},
      {{"--fill", "--invert"}, [](Expected& e) { e.invert = e.page.dark = e.page.fill = true; }},
  };
  for (const auto& c : cases) {
    Expected expected;
    if (!RunCase(user, {"html", kPhoto, "-d", user / "pages"}, c, expected)) continue;
    // With -d the page is named after the picture with .html in place of its extension, while the
    // title keeps the full file name.
    EXPECT_TRUE(ReadFile(user / "pages/chelsea-rgb24.html") ==
                MakeHtmlPage("chelsea-rgb24.bmp", TextOf(expected), expected.page))
        << ::testing::PrintToString(c.options);
  }
}

TEST(StandardOutput, TakesEveryProductAndTextPicturesOneAfterAnother) {
  const User user({{"t_good24"}});
  const std::string a = user.File("a.qtst"), b = user.File("b.bmp", ReadFile(kPhoto));
  const struct {
    std::vector<std::string> args;
    std::string file;  // the same output written to a file
  } cases[] = {
      {{"text", kPhoto, "-o", "-"}, "one.txt"},
      {{"html", kPhoto, "-o", "-", "--fill"}, "one.html"},
      {{"ring", kPhoto, "-o", "-"}, "one.rin"},
  };
  for (const auto& c : cases) {
    const test::ProgramRun streamed = user.Run(c.args);
    ASSERT_EQ(streamed.status, 0) << streamed.err;
    std::vector<std::string> toFile = c.args;
    // Index 3 is the "-" after -o in every row, so further options in a row must come after it, as
    // --fill does.
    toFile[3] = user / c.file;
    ASSERT_EQ(user.Run(toFile).status, 0);
    EXPECT_TRUE(streamed.out == ReadFile(user / c.file)) << c.file;
  }
  // Writes each picture's text on its own first, as the reference for the joined output below.
  ASSERT_EQ(user.Run({"text", a, b, "-d", user / "each"}).status, 0);
  // With two jobs the pictures may finish in any order, yet the output must follow the arguments.
  // Naming a twice, around b, shows that a repeated picture is written again and in its place.
  for (const char* jobs : {"1", "2"}) {
    const test::ProgramRun both = user.Run({"text", a, b, a, "-o", "-", "-j", jobs});
    EXPECT_EQ(both.status, 0) << both.err;
    const std::string first = ReadFile(user / "each/a.txt"), second = ReadFile(user / "each/b.txt");
    EXPECT_TRUE(both.out == first + second + first) << "-j " << jobs;
  }
}

TEST(StandardOutput, ATerminalGetsColouredTextButNoBinaryData) {
  const User user({});
  test::StandardStreams terminal;
  terminal.outOnTerminal = true;
  const test::ProgramRun text = user.RunWith({"text", kPhoto, "-o", "-"}, terminal);
  EXPECT_EQ(text.status, 0);
  // The sequence starts a 24-bit foreground colour, so finding it shows that colour was chosen
  // without being asked for.
  EXPECT_NE(text.out.find("\x1b[38;2;"), std::string::npos);  // --color=auto on a terminal
  const test::ProgramRun never = user.RunWith({"text", kPhoto, "-o", "-", "--color=never"}, terminal);
  EXPECT_EQ(never.out.find('\x1b'), std::string::npos);
  // No x.rin is created in this test, and the message expected is still the one about the
  // terminal, so that refusal may not depend on the input being readable.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"ring", kPhoto, "-o", "-"}, std::vector<std::string>{"preview", "x.rin", "-o", "-"}}) {
    const test::ProgramRun refused = user.RunWith(args, terminal);
    EXPECT_EQ(refused.status, 1) << args[0];
    EXPECT_EQ(refused.out, "") << args[0];
    EXPECT_NE(refused.err.find("will not write \"-\": it is a terminal"), std::string::npos) << refused.err;
  }
}

TEST(StandardOutput, ShellRedirectionsOntoTheRunsFilesAreRefused) {
  const User user({});
  const std::string photo = user.File("photo.bmp", ReadFile(kPhoto));
  test::StandardStreams onPhoto;
  onPhoto.out = photo;  // quoddle-cli text photo.bmp -o - >> photo.bmp
  const test::ProgramRun appended = user.RunWith({"text", photo, "-o", "-"}, onPhoto);
  EXPECT_EQ(appended.status, 1);
  EXPECT_EQ(Lines(appended.err),
            std::vector<std::string>{"quoddle-cli: will not write \"-\": it is the picture \"" + photo + "\""});
  // The refusal has to come before the first byte is written: appended text would stay behind the
  // picture's own data.
  EXPECT_EQ(ReadFile(photo), ReadFile(kPhoto));
}

TEST(StandardInput, IsReadAsThePictureItHoldsForEveryCommand) {
  const User user({});
  test::StandardStreams fromPhoto;
  fromPhoto.in = kPhoto;
  const struct {
    // Without -o, text from standard input goes to standard output, as the second case relies on.
    // The first case's piped.rin is also read again near the end of this test, so it must stay in
    // the table.
    std::vector<std::string> piped, named;  // the same output from standard input and from the file
    std::string file;                       // where the piped run writes; "" for standard output
  } cases[] = {
      {{"ring", "-", "-o", user / "piped.rin"}, {"ring", kPhoto, "-o", user / "named"}, "piped.rin"},
      {{"text", "-", "--cell-aspect", "2"}, {"text", kPhoto, "--cell-aspect", "2", "-o", user / "named"}, ""},
      {{"text", "-", "-o", "-"}, {"text", kPhoto, "-o", user / "named"}, ""},
  };
  for (const auto& c : cases) {
    const test::ProgramRun piped = user.RunWith(c.piped, fromPhoto);
    ASSERT_EQ(piped.status, 0) << piped.err;
    ASSERT_EQ(user.Run(c.named).status, 0);
    // Every case overwrites "named", so the comparison has to happen before the next one runs.
    EXPECT_TRUE((c.file.empty() ? piped.out : ReadFile(user / c.file)) == ReadFile(user / "named"))
        << ::testing::PrintToString(c.piped);
  }
  // A format that a plug-in reads (JPEG, with its stored orientation) comes through standard input as well.
  const std::string jpeg = QUODDLE_TESTDATA_DIR "/photos/rocket.jpg";
  test::StandardStreams fromJpeg;
  fromJpeg.in = jpeg;
  const test::ProgramRun piped = user.RunWith({"ring", "-", "-o", "-"}, fromJpeg);
  ASSERT_EQ(user.Run({"ring", jpeg, "-o", user / "rocket.rin"}).status, 0);
  EXPECT_TRUE(piped.out == ReadFile(user / "rocket.rin")) << piped.err;

  // A page of standard input's picture is titled so.
  const test::ProgramRun page = user.RunWith({"html", "-"}, fromPhoto);
  EXPECT_EQ(page.status, 0);
  EXPECT_TRUE(page.out == MakeHtmlPage("standard input", TextOf({}))) << page.err;

  // Among other pictures, its output goes to standard output and theirs beside them.
  const std::string other = user.File("other.bmp", ReadFile(kPhoto));
  // Both pictures hold the same photo, so the streamed text must equal other.txt, the file made
  // beside other.bmp under its own name.
  const test::ProgramRun among = user.RunWith({"text", other, "-", "-j", "2"}, fromPhoto);
  EXPECT_EQ(among.status, 0) << among.err;
  EXPECT_TRUE(among.out == ReadFile(user / "other.txt"));

  // A ring file on standard input, drawn to standard output.
  test::StandardStreams fromRing;
  // Left by the first case of the table above; the same file is then drawn by name to give the
  // sheet to compare with.
  fromRing.in = user / "piped.rin";
  const test::ProgramRun sheet = user.RunWith({"preview", "-", "-o", "-"}, fromRing);
  EXPECT_EQ(sheet.status, 0) << sheet.err;
  ASSERT_EQ(user.Run({"preview", user / "piped.rin", "-o", user / "sheet.png"}).status, 0);
  EXPECT_TRUE(sheet.out == ReadFile(user / "sheet.png"));
}

TEST(StandardInput, IsNamedInItsFailuresAndKeptFromTheOutputs) {
  const User user({});
  test::StandardStreams empty, unknown;
  empty.in = user.File("empty", "");
  unknown.in = user.File("unknown", "not a picture");
  // Comparing the whole list of lines also proves that nothing else is reported, and that the
  // picture is called "-" and not by the path behind the redirection.
  EXPECT_EQ(Lines(user.RunWith({"text", "-"}, empty).err),
            std::vector<std::string>{"quoddle-cli: cannot make a text picture of \"-\": the picture is empty"});
  EXPECT_EQ(Lines(user.RunWith({"ring", "-", "-o", user / "x.rin"}, unknown).err),
            std::vector<std::string>{"quoddle-cli: cannot read \"-\": no reader knows its format"});
  // "not a picture" is 13 characters long, hence the 13 bytes in the message. The size a ring set
  // needs is the one the folder test at the end checks on a written file.
  EXPECT_EQ(Lines(user.RunWith({"preview", "-", "-o", user / "x.png"}, unknown).err),
            std::vector<std::string>{"quoddle-cli: \"-\" is not a ring file: it holds 13 bytes, and a ring set "
                                     "needs 191620"});

  // quoddle-cli text - -o - < photo.bmp >> photo.bmp
  const std::string photo = user.File("photo.bmp", ReadFile(kPhoto));
  test::StandardStreams both;
  // The same file is on both ends, so the clash has to be noticed although neither side is given
  // by name on the command line.
  both.in = both.out = photo;
  const test::ProgramRun same = user.RunWith({"text", "-", "-o", "-"}, both);
  EXPECT_EQ(same.status, 1);
  EXPECT_EQ(Lines(same.err), std::vector<std::string>{"quoddle-cli: will not write \"-\": it is the picture \"-\""});
  EXPECT_EQ(ReadFile(photo), ReadFile(kPhoto));

  // quoddle-cli text - sub/photo.bmp < photo.bmp > sub/photo.txt: the second picture's made name is where
  // standard output goes, and replacing it would lose the first picture's text picture.
  const std::string sub = user.File("sub/photo.bmp", ReadFile(kPhoto)), text = user.File("sub/photo.txt", "");
  test::StandardStreams toText;
  toText.in = photo;
  toText.out = text;
  const test::ProgramRun named = user.RunWith({"text", "-", sub}, toText);
  EXPECT_EQ(named.status, 1);
  EXPECT_EQ(Lines(named.err), std::vector<std::string>{"quoddle-cli: will not write \"" + text +
                                                       "\": it is the file standard output goes to"});
  // Status 1 covers the second picture alone: the first one's text has still been written in full
  // to standard output, and is not lost to the refused replacement.
  EXPECT_TRUE(ReadFile(text) == TextBytes({}));
}

TEST(Folders, DashDMakesAMissingFolder) {
  const User user({});
  // None of the three nested folders exists yet, so the parents have to be made as well as the
  // last one.
  const test::ProgramRun run = user.Run({"ring", kPhoto, "-d", user / "new/deeper/rings"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(fs::file_size(user / "new/deeper/rings/chelsea-rgb24.rin"), 191620u);
}

}  // namespace
}  // namespace quoddle
