// quoddle-cli show run as a program: the photos drawn through the terminal model look like the photos, the
// environment chooses colours and size, several pictures are headed and told in order, and a closed pipe or a
// head that stops reading leaves no colour set.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "input/spi_bitmap.h"
#include "support/run_program.h"
#include "support/terminal_model.h"

namespace quoddle {
namespace {

using Environment = std::vector<std::pair<std::string, std::string>>;

const char* const kPhotos[] = {"rocket.jpg",     "chelsea.png",           "chelsea-pal8.bmp",    "coffee.gif",
                               "astronaut.webp", "hubble_deep_field.tif", "retina-4000x3000.jpg"};

std::string PhotoPath(const std::string& photo) { return std::string(QUODDLE_TESTDATA_DIR) + "/photos/" + photo; }

// The environment of a terminal session, as far as show looks at it, on top of `more`.
Environment Session(test::TempFolder& temp, Environment more) {
  Environment env = {{"XDG_CONFIG_HOME", temp / "config"},
                     {"LANG", "C.UTF-8"},
                     {"LC_ALL", ""},
                     {"LC_CTYPE", ""},
                     {"COLORTERM", ""},
                     {"NO_COLOR", ""},
                     {"TERM", "xterm-256color"},
                     {"COLUMNS", ""},
                     {"LINES", ""}};
  for (auto& [name, value] : more) {
    for (auto& entry : env) {
      if (entry.first == name) entry.second = value;
    }
    if (std::none_of(env.begin(), env.end(), [&](const auto& entry) { return entry.first == name; })) {
      env.emplace_back(name, value);
    }
  }
  return env;
}

test::ProgramRun Show(test::TempFolder& temp, std::vector<std::string> args, Environment more = {}) {
  args.insert(args.begin(), "show");
  return test::RunProgram(std::string(QUODDLE_BIN_DIR) + "/quoddle-cli", args, Session(temp, std::move(more)));
}

// The 256-colour palette has six levels a channel, and photos of one hue (the retina's reds) step through few.
struct Way {
  const char* name;
  std::vector<std::string> options;
  Environment env;
  double least;
};

TEST(ShowCommand, EveryPhotoLooksLikeItselfInEachWayOfDrawing) {
  test::TempFolder temp;
  const Way ways[] = {
      {"half blocks, 24-bit", {}, {{"COLORTERM", "truecolor"}}, 0.99},
      {"half blocks, 256 colours", {}, {}, 0.95},
      {"ascii, 24-bit", {"--symbols=ascii"}, {{"COLORTERM", "24bit"}}, 0.99},
      {"ascii, 256 colours", {"--symbols=ascii"}, {}, 0.95},
      {"plain, NO_COLOR", {}, {{"NO_COLOR", "1"}}, 0.85},
  };
  const TSPIs plugins({{TSPISearchOption::spsAppPluginDir, QUODDLE_PLUGIN_BUILD_DIR}});
  for (const char* photo : kPhotos) {
    const Picture picture = ReadPictureFile(PhotoPath(photo), &plugins);
    for (const Way& way : ways) {
      std::vector<std::string> args = {PhotoPath(photo), "--columns", "100"};
      args.insert(args.end(), way.options.begin(), way.options.end());
      const test::ProgramRun run = Show(temp, args, way.env);
      ASSERT_EQ(run.status, 0) << photo << ", " << way.name << ": " << run.err;
      const test::TerminalDrawing drawing = test::DrawOnTerminal(run.out);
      ASSERT_EQ(drawing.fault, "") << photo << ", " << way.name;
      EXPECT_EQ(drawing.columns, 100) << photo << ", " << way.name;
      const std::vector<double> boxes = test::BoxedLight(picture, drawing.columns, drawing.rows);
      EXPECT_GE(test::Correlation(drawing.Cells(), boxes), way.least) << photo << ", " << way.name;
    }
  }
}

TEST(ShowCommand, TheEnvironmentChoosesColoursSymbolsAndSize) {
  test::TempFolder temp;
  const std::string photo = PhotoPath("rocket.jpg");  // 640 x 427
  const auto lines = [](const std::string& text) { return std::count(text.begin(), text.end(), '\n'); };

  const test::ProgramRun plain = Show(temp, {photo}, {{"NO_COLOR", "1"}});
  EXPECT_EQ(plain.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(lines(plain.out), 27);  // 80 columns, 427 x 80 / (640 x 2) = 26.7 rows
  EXPECT_NE(Show(temp, {photo, "--color=always"}, {{"NO_COLOR", "1"}}).out.find("\x1b[38;5;"), std::string::npos);
  EXPECT_EQ(Show(temp, {photo, "--color=never"}).out, plain.out);
  EXPECT_EQ(Show(temp, {photo}, {{"NO_COLOR", "1"}, {"LANG", "C"}}).out, plain.out);

  EXPECT_NE(Show(temp, {photo}, {{"COLORTERM", "truecolor"}}).out.find("\x1b[38;2;"), std::string::npos);
  EXPECT_NE(Show(temp, {photo}).out.find("\xe2\x96\x80"), std::string::npos);               // a UTF-8 locale: blocks
  EXPECT_EQ(Show(temp, {photo}, {{"LANG", "C"}}).out.find("\xe2\x96"), std::string::npos);  // otherwise ASCII

  const test::ProgramRun narrow = Show(temp, {photo}, {{"COLUMNS", "40"}, {"NO_COLOR", "1"}});
  EXPECT_EQ(narrow.out.find('\n'), size_t{40});
  // A window of 11 lines leaves 10 to the picture: 10 rows and the columns that keep its shape.
  const test::ProgramRun fitted = Show(temp, {photo}, {{"LINES", "11"}, {"NO_COLOR", "1"}});
  EXPECT_EQ(lines(fitted.out), 10);
  EXPECT_EQ(fitted.out.find('\n'), size_t{31});
  // --columns overrides the window, however tall the picture then is.
  EXPECT_EQ(lines(Show(temp, {photo, "--columns", "160"}, {{"LINES", "11"}, {"NO_COLOR", "1"}}).out), 53);
  EXPECT_EQ(lines(Show(temp, {photo, "--columns", "160", "--cell-aspect", "1"}, {{"NO_COLOR", "1"}}).out), 107);
}

TEST(ShowCommand, SeveralPicturesAreHeadedAndTheirFailuresToldInOrder) {
  test::TempFolder temp;
  const std::string good = PhotoPath("chelsea.png"), missing = temp / "missing.png";
  const std::string odd = temp / "a\x1b]2;title\x07.bmp";
  test::WriteFile(odd, test::ReadFile(PhotoPath("chelsea-pal8.bmp")));
  const test::ProgramRun run = Show(temp, {good, missing, odd, "-j", "2", "--columns", "20"}, {{"NO_COLOR", "1"}});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("\"" + missing + "\": No such file or directory"), std::string::npos) << run.err;
  const size_t first = run.out.find(good + ":\n"), second = run.out.find("a\\x1b]2;title\\x07.bmp:\n");
  EXPECT_EQ(first, size_t{0}) << run.out;
  ASSERT_NE(second, std::string::npos) << run.out;
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos);  // the name's escape is shown, not sent
  EXPECT_EQ(run.out.find(missing), std::string::npos);

  // One picture has no heading; standard input is read as for every command.
  const test::ProgramRun alone = Show(temp, {good, "--columns", "20"}, {{"NO_COLOR", "1"}});
  EXPECT_EQ(run.out.substr(good.size() + 2, alone.out.size()), alone.out);
  test::StandardStreams fromPicture;
  fromPicture.in = good;
  const test::ProgramRun piped =
      test::RunProgram(std::string(QUODDLE_BIN_DIR) + "/quoddle-cli", {"show", "-", "--columns", "20"},
                       Session(temp, {{"NO_COLOR", "1"}}), fromPicture);
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out, alone.out);
}

TEST(ShowCommand, HeadAndAClosedPipeLeaveNoColourSet) {
  test::TempFolder temp;
  const std::string cli = std::string(QUODDLE_BIN_DIR) + "/quoddle-cli";
  const std::string photo = PhotoPath("retina-4000x3000.jpg");
  // head stops reading after three lines: each ends with a reset, and show ends quietly.
  const test::ProgramRun head = test::RunProgram(
      "/bin/bash",
      {"-c", "'" + cli + "' show '" + photo + "' --columns 200 | head -n 3; echo \"${PIPESTATUS[0]}\" >&2"},
      Session(temp, {{"COLORTERM", "truecolor"}}), test::StandardStreams{});
  ASSERT_EQ(std::count(head.out.begin(), head.out.end(), '\n'), 3);
  EXPECT_EQ(test::DrawOnTerminal(head.out).fault, "");
  EXPECT_TRUE(head.err == "0\n" || head.err == "141\n") << head.err;  // done, or ended by SIGPIPE, and silent
  // A closed standard output is told, naming it.
  const test::ProgramRun closed =
      test::RunProgram("/bin/bash", {"-c", "'" + cli + "' show '" + PhotoPath("chelsea.png") + "' >&-"},
                       Session(temp, {}), test::StandardStreams{});
  EXPECT_EQ(closed.status, 1);
  EXPECT_NE(closed.err.find("\"-\""), std::string::npos) << closed.err;
}

TEST(ShowCommand, UsageErrors) {
  test::TempFolder temp;
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"x.png", "-o", "x.txt"},
      {"x.png", "--symbols=braille"},
      {"x.png", "--background=gray"},
      {"x.png", "--columns", "0"},
      {"-", "--files-from", "-"},
  };
  for (const auto& args : cases) {
    const test::ProgramRun run = Show(temp, args);
    EXPECT_EQ(run.status, 2) << ::testing::PrintToString(args);
    EXPECT_NE(run.err, "") << ::testing::PrintToString(args);
  }
}

}  // namespace
}  // namespace quoddle
