// The text picture: line count, whole-pixel stretch, characters by gray level, and the saved file.
#include "textpic/text_picture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "base/error.h"
#include "picture/gray_level.h"
#include "support/file_size_limit.h"
#include "support/pictures.h"
#include "textpic/text_file.h"

namespace quoddle {
namespace {

namespace fs = std::filesystem;

TEST(TextPicture, RowCountKeepsTheProportionsTruncated) {
  const struct {
    int32_t width, height, rows;
  } cases[] = {{160, 100, 50}, {7, 3, 34}, {80, 80, 80}, {80, 40, 40}, {1, 1, 80}, {5, 1024, kMaxTextRows},
               {1, 204, 16320}, {7, 1433, 16377},
               // Over 80 times as wide as tall: the quotient truncates to 0, and the picture has one row.
               {200, 2, 1}, {4000, 40, 1}, {81, 1, 1}, {16384, 1, 1}, {160, 1, 1}, {159, 2, 1}, {80, 1, 1},
               {1000, 0, 0}};
  for (const auto& c : cases) EXPECT_EQ(TextRowCount(c.width, c.height), c.rows) << c.width << "x" << c.height;
  EXPECT_EQ(TextRowCount(4000, 40, TextLayout{80, kMaxCellAspect}), 1);
  EXPECT_THROW(TextRowCount(0, 0), Error);
}

TEST(TextPicture, MoreRowsThanTheLimitAreRefusedBeforeAnyWork) {
  // Just past the limit, and a strip at the pixel cap whose row count would not even fit in 32 bits: an error that
  // names the limit, raised before the scratch picture is touched.
  const struct {
    int32_t width, height;
    int64_t rows;
  } cases[] = {{5, 1025, 16400}, {1, 205, 16400}, {7, 1434, 16388}, {1, 1 << 27, int64_t{80} << 27}};
  for (const auto& c : cases) {
    try {
      TextRowCount(c.width, c.height);
      ADD_FAILURE() << c.width << "x" << c.height << " was not refused";
    } catch (const Error& refused) {
      const std::string message = refused.what();
      EXPECT_NE(message.find("text-row limit is " + std::to_string(kMaxTextRows)), std::string::npos) << message;
      EXPECT_NE(message.find(std::to_string(c.width) + " x " + std::to_string(c.height) + " picture would have " +
                             std::to_string(c.rows) + " rows"),
                std::string::npos)
          << message;
    }
  }
  EXPECT_THROW(MakeTextPicture(test::RandomPicture(1, 205, 3), MakeGrayChars()), Error);
}

TEST(TextPicture, GrayCharsRunFromDenseForBlackToBlankForWhite) {
  const GrayCharTable table = MakeGrayChars();
  EXPECT_EQ(CharForGray(table, GrayLevel(255, 255, 255)), ' ');  // entry 1
  EXPECT_EQ(table[1], static_cast<uint32_t>(' '));
  EXPECT_EQ(CharForGray(table, 0), '@');                 // entry 255
  for (uint32_t entry : table) EXPECT_LT(entry, 0x80u);  // one printable byte in the lowest byte
}

TEST(TextPicture, EightyColumnsAreTakenPixelForPixel) {
  const Picture source = test::RandomPicture(80, 40, 12);
  const GrayCharTable table = MakeGrayChars();
  const TextPicture text = MakeTextPicture(source, table);
  const std::vector<std::string>& lines = text.lines;
  ASSERT_EQ(lines.size(), 40u);
  EXPECT_TRUE(test::SamePixels(text.cells, source));
  for (int32_t y = 0; y < 40; ++y) {
    ASSERT_EQ(lines[y].size(), 80u);
    for (int32_t x = 0; x < 80; ++x) {
      const uint8_t* p = source.row(y) + 3 * x;
      ASSERT_EQ(lines[y][x], CharForGray(table, GrayLevel(p[2], p[1], p[0]))) << x << "," << y;
    }
  }
}

TEST(TextPicture, StretchTakesWholePixelsAcrossTheWholePicture) {
  Picture source(4, 2);  // blue of column x is 10 · x + 100 · y
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 4; ++x) source.row(y)[3 * x] = static_cast<uint8_t>(10 * x + 100 * y);
  Picture cells(8, 1);
  StretchPicture(source, cells);
  const int expected[] = {100, 100, 110, 110, 120, 120, 130, 130};
  for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(cells.row(0)[3 * x], expected[x]) << x;
}

class TextFile : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("quoddle-text-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  fs::path folder_;
};

TEST_F(TextFile, LinesEndInCrLfAndReplaceAnExistingFile) {
  const fs::path path = folder_ / "picture.txt";
  std::ofstream(path) << std::string(10000, 'z');
  const GrayCharTable table = MakeGrayChars();
  SaveTextLines({path}, MakeTextPicture(test::RandomPicture(160, 100, 13), table).lines);
  const std::string text = Read(path);
  ASSERT_EQ(text.size(), 4100u);
  for (size_t line = 0; line < 50; ++line) EXPECT_EQ(text.substr(line * 82 + 80, 2), "\r\n");

  // A banner over 80 times as wide as tall: one line, where the truncated row count once gave an empty file.
  SaveTextLines({path}, MakeTextPicture(Picture(200, 2), table).lines);
  EXPECT_EQ(Read(path), std::string(80, '@') + "\r\n");
}

TEST_F(TextFile, FailuresNameTheFile) {
  const std::string paths[] = {(folder_ / "missing" / "x.txt").string(), folder_.string(),
                               "/dev/full"};  // refused or failed
  for (const std::string& path : paths) {
    try {
      SaveTextLines({path}, {std::string(80, '@')});
      ADD_FAILURE() << path << " was reported as saved";
    } catch (const IoError& error) {
      EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
    }
  }
}

TEST_F(TextFile, AWriteThatStopsPartWayNamesTheFileAndKeepsTheOldOne) {
  const std::string path = (folder_ / "cut.txt").string();
  std::ofstream(path) << "the user's text";
  const std::string text(200000, '#');
  const int status = test::WithFileSizeLimit(100000, [&] {
    try {
      WriteTextFile({path}, text);
    } catch (const IoError& error) {
      return std::string(error.what()) == "cannot write \"" + path + "\": " + std::strerror(EFBIG) ? 0 : 1;
    }
    return 2;  // reported as saved
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Read(path), "the user's text");
}

}  // namespace
}  // namespace quoddle
