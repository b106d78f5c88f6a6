// quoddle-cli html and preview: the page the window writes too, and a contact sheet read back through the PNG
// plug-in.
#include <gtest/gtest.h>

#include <filesystem>

#include "input/spi_bitmap.h"
#include "input/spis.h"
#include "ring/ring_file.h"
#include "ring/ring_preview.h"
#include "ring/ring_set.h"
#include "support/run_program.h"
#include "support/temp_folder.h"
#include "textpic/gray_chars.h"
#include "textpic/html_picture.h"
#include "textpic/text_file.h"
#include "textpic/text_picture.h"

namespace quoddle {
namespace {

// The macro is a string literal joined to the path at compile time. The picture is a BMP, so the
// tests can read it in this process without a plug-in list.
const std::string kBitmap = QUODDLE_TESTDATA_DIR "/photos/chelsea-rgb24.bmp";

// XDG_CONFIG_HOME points into the temporary folder, so the settings of whoever runs the tests
// cannot change a result.
test::ProgramRun Cli(const test::TempFolder& home, const std::vector<std::string>& args) {
  return test::RunProgram(std::string(QUODDLE_BIN_DIR) + "/quoddle-cli", args, {{"XDG_CONFIG_HOME", home / "config"}});
}

TEST(HtmlCommand, WritesTheTextPictureAsAPageTitledWithTheFileName) {
  const test::TempFolder home;
  // home / "" is the temporary folder itself, so the page does not land beside the test data.
  const test::ProgramRun run = Cli(home, {"html", kBitmap, "-d", home / ""});
  ASSERT_EQ(run.status, 0) << run.err;
  Picture source = ReadPictureFile(kBitmap, static_cast<const TSPIs*>(nullptr));
  // The title keeps the picture's extension, while the output's name has it replaced by .html.
  EXPECT_EQ(test::ReadFile(home / "chelsea-rgb24.html"),
            MakeHtmlPage("chelsea-rgb24.bmp", MakeTextPicture(source, MakeGrayChars())));

  const test::ProgramRun full = Cli(home, {"html", kBitmap, "-o", "/dev/full"});
  EXPECT_EQ(full.status, 1);
  EXPECT_NE(full.err.find("will not write \"/dev/full\": it is a device"), std::string::npos) << full.err;
}

TEST(PreviewCommand, DrawsTheSheetOfAnyRingFile) {
  const test::TempFolder home;
  const std::string ring = home / "chelsea.rin";
  ASSERT_EQ(Cli(home, {"ring", kBitmap, "-o", ring}).status, 0);
  // The longer file begins with the same ring, so its sheet must come out the same, tail or no
  // tail.
  test::WriteFile(home / "longer.rin", test::ReadFile(ring) + "a tail that is no part of the ring");
  for (const std::string& name : {std::string("chelsea"), std::string("longer")}) {
    const test::ProgramRun run = Cli(home, {"preview", home / (name + ".rin")});
    ASSERT_EQ(run.status, 0) << run.err;

    // Read back through the shipped PNG plug-in.
    const TSPIs plugins({{TSPISearchOption::spsAppPluginDir, QUODDLE_PLUGIN_BUILD_DIR}});
    // The sheet's name is the ring file's whole name with .png added: chelsea.rin gives
    // chelsea.rin.png.
    const Picture sheet = ReadPictureFile(home / (name + ".rin.png"), &plugins);
    // The unextended ring is read in both passes, so the longer file's sheet is also held against
    // it.
    const RingData data = ReadRingFile(ring);
    const Picture expected = DrawContactSheet(data);
    ASSERT_EQ(sheet.width(), expected.width());
    ASSERT_EQ(sheet.height(), expected.height());
    // Three renditions are sampled by one pixel each; the size checks above guard the layout as a
    // whole.
    for (int32_t i : {0, 16, 32}) {
      const SheetCell cell = SheetCellOf(i);
      const uint8_t* record = data.data() + RenditionOffset(i);  // the top left pixel
      // The sheet has 3 bytes to a pixel, so the cell's left edge in pixels is multiplied by 3.
      const uint8_t* colour = sheet.row(cell.colourTop) + 3 * cell.left;
      // A record holds its three colour bytes in the opposite order to the sheet's, with the gray
      // value fourth, hence 2, 1, 0 here and 3 below.
      EXPECT_EQ(colour[0], record[2]);
      EXPECT_EQ(colour[1], record[1]);
      EXPECT_EQ(colour[2], record[0]);
      EXPECT_EQ(sheet.row(cell.grayTop)[3 * cell.left], record[3]);
    }
  }
}

TEST(PreviewCommand, RefusesAShortFileClearly) {
  const test::TempFolder home;
  test::WriteFile(home / "short.rin", std::string(1000, 'x'));
  const test::ProgramRun run = Cli(home, {"preview", home / "short.rin", "-o", home / "sheet.png"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("\"" + (home / "short.rin") + "\" is not a ring file: it holds 1000 bytes"),
            std::string::npos)
      << run.err;
  // The input is refused before any output is left behind.
  EXPECT_FALSE(std::filesystem::exists(home / "sheet.png"));
  // No file at all is a usage error with status 2, unlike the unusable file above with its 1.
  EXPECT_EQ(Cli(home, {"preview"}).status, 2);
}

}  // namespace
}  // namespace quoddle
