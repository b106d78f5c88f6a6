// Reading ring files back and drawing their contact sheet.
#include "ring/ring_preview.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/error.h"
#include "picture/gray_level.h"
#include "ring/ring_file.h"

namespace quoddle {
namespace {

namespace fs = std::filesystem;

// A ring of patterned colours, each record's gray byte its colour's gray level, as in every ring file.
RingData PatternRing() {
  RingData ring;
  // The i / 7 term makes the pattern drift, so it does not simply repeat every 256 bytes and a
  // record read from the wrong place is likely to differ.
  for (size_t i = 0; i < ring.size(); ++i) ring[i] = static_cast<uint8_t>(i * 13 + i / 7);
  // This has to follow the fill, because each gray byte is worked out from the three colour bytes
  // before it and replaces the pattern's own value. Without it ReadRingFile would refuse the ring.
  for (size_t at = 0; at < ring.size(); at += 4) {
    ring[at + 3] = static_cast<uint8_t>(GrayLevel(ring[at], ring[at + 1], ring[at + 2]));
  }
  return ring;
}

TEST(ContactSheet, EachRecordFillsItsScaledSquaresAboveAndBelow) {
  const RingData ring = PatternRing();
  const Picture sheet = DrawContactSheet(ring);
  for (int32_t i : {0, 1, 10, 11, 31, 32}) {
    const SheetCell cell = SheetCellOf(i);
    const int32_t edge = RenditionEdge(i);
    EXPECT_GE(cell.scale * edge, 65) << i;  // every rendition is drawn at least as large as the largest
    // Two opposite corners and a point in the middle of the top row; for the 1 × 1 rendition all
    // three are the same pixel.
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{edge - 1, edge - 1}, std::pair{edge / 2, 0}}) {
      // Records are 4 bytes each, row by row from the rendition's offset: pixel (2, 2) of the 3 ×
      // 3 rendition is record 8, at byte 32.
      const uint8_t* record = ring.data() + RenditionOffset(i) + 4 * (static_cast<size_t>(y) * edge + x);
      // the last sheet pixel of the scaled square
      const int32_t sx = cell.left + (x + 1) * cell.scale - 1;
      // The colour square is checked at its last pixel and the gray square at its first, so a
      // wrong scale or origin shows at one end or the other.
      const uint8_t* colour = sheet.row(cell.colourTop + (y + 1) * cell.scale - 1) + 3 * sx;
      // A record holds its colour in the reverse of a Picture's byte order, so bytes 0 and 2
      // change places.
      EXPECT_EQ(colour[2], record[0]) << i;
      EXPECT_EQ(colour[1], record[1]) << i;
      EXPECT_EQ(colour[0], record[2]) << i;
      const uint8_t* gray = sheet.row(cell.grayTop + y * cell.scale) + 3 * (cell.left + x * cell.scale);
      EXPECT_TRUE(gray[0] == record[3] && gray[1] == record[3] && gray[2] == record[3]) << i;
    }
  }
}

// The tests share one path per process, so they rely on running one after another, with TearDown
// removing the file between them.
class RingFileReading : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = fs::temp_directory_path() / ("quoddle-ringread-" + std::to_string(::getpid()) + ".rin");
  }
  void TearDown() override { fs::remove(path_); }
  fs::path path_;
};

TEST_F(RingFileReading, ReadsTheFirstRingSetOfALongerFile) {
  const RingData ring = PatternRing();
  std::ofstream(path_, std::ios::binary) << std::string(ring.begin(), ring.end()) << "tail";
  EXPECT_EQ(ReadRingFile(path_), ring);
}

TEST_F(RingFileReading, RefusesAShortFileAndAMissingOne) {
  // One byte short, the nearest miss; the message must give the size found, 191619, along with the
  // path.
  std::ofstream(path_, std::ios::binary) << std::string(kRingDataSize - 1, 'x');
  try {
    ReadRingFile(path_);
    ADD_FAILURE() << "a short file was read";
  } catch (const FormatError& error) {
    EXPECT_NE(std::string(error.what()).find(path_.string()), std::string::npos);
    EXPECT_NE(std::string(error.what()).find("191619"), std::string::npos);
  }
  // A missing file and a directory are IoError, while a file that can be read but has the wrong
  // content is FormatError.
  EXPECT_THROW(ReadRingFile((path_.string() + ".missing")), IoError);
  EXPECT_THROW(ReadRingFile(fs::temp_directory_path()), IoError);
}

TEST_F(RingFileReading, RefusesAFileWhoseGrayBytesDoNotFollowFromItsColours) {
  const RingData good = PatternRing();
  // The first record, one inside and the last, so the check must cover the ring from end to end.
  const struct {
    size_t at;  // the record whose gray byte is changed, as a byte offset
    int delta;
  } cases[] = {{0, 1}, {4 * 1000, -1}, {kRingDataSize - 4, 255}};
  for (const auto& c : cases) {
    RingData ring = good;
    // The sum wraps modulo 256, so a delta of 255 acts as −1 and the changed byte differs from the
    // right one in each case.
    ring[c.at + 3] = static_cast<uint8_t>(ring[c.at + 3] + c.delta);
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << std::string(ring.begin(), ring.end());
    try {
      ReadRingFile(path_);
      ADD_FAILURE() << "a record broken at " << c.at << " was read";
    } catch (const FormatError& error) {
      // The offset in the message is that of the gray byte itself, not of its record: the second
      // case breaks record 1000, which starts at 4000, and must name 4003.
      EXPECT_EQ(std::string(error.what()),
                "\"" + path_.string() + "\" is not a ring file: the gray byte at offset " + std::to_string(c.at + 3) +
                    " is " + std::to_string(ring[c.at + 3]) + ", not the gray level of its colour, " +
                    std::to_string(good[c.at + 3]));
    }
  }
}

}  // namespace
}  // namespace quoddle
