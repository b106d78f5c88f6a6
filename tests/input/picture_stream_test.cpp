// Reading a picture a strip of rows at a time: the same picture, the same ring file and text cells, the same
// readers in the same order and the same failures as reading it whole.
#include "input/picture_stream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "input/spi_bitmap.h"
#include "ring/ring_builder.h"
#include "support/pictures.h"
#include "support/test_readers.h"
#include "textpic/text_picture.h"

namespace quoddle {
namespace {

namespace fs = std::filesystem;
using test::ExpectedPicture;
using test::Readers;

// Collects the rows handed over into a picture, counting the pictures started.
class Collected final : public PictureRows {
 public:
  void Start(int32_t width, int32_t height) override {
    ++starts;
    picture = Picture(width, height);
    next_ = 0;
    finished = false;
  }
  void Row(const uint8_t* pixels) override {
    std::copy_n(pixels, 3 * static_cast<size_t>(picture.width()), picture.row(next_++));
  }
  void Finish() override { finished = next_ == picture.height(); }

  Picture picture;
  int starts = 0;
  bool finished = false;

 private:
  int32_t next_ = 0;
};

// The picture ReadPictureFile gives, or its error's message.
struct Outcome {
  Picture picture;
  std::string failure;
};

Outcome WholeRead(const std::string& path, const TSPIs* plugins, const PictureReading& reading) {
  try {
    return {ReadPictureFile(path, plugins, reading), ""};
  } catch (const Error& error) {
    return {Picture(), error.what()};
  }
}

TEST(ReadPictureRows, GivesThePictureAndTheFailuresOfTheWholeReading) {
  const struct {
    std::initializer_list<test::Placed> plugins;
    // Pictures begun: each reader's header starts one, before any of its rows are decoded, so a reader that fails
    // afterwards (t_unknown's header gives sides, its picture says the file is not its own) is followed by a fresh
    // start.
    int starts;
  } cases[] = {
      {{{"t_stream24"}}, 1},
      {{{"t_stream8"}}, 1},
      {{{"t_stream_declines"}}, 1},  // read whole through GetPicture
      {{{"t_good24"}}, 1},           // no streaming export
      {{{"t_stream_turned90"}}, 1},  // to be turned: read whole, unless kept as stored
      {{{"t_stream_broken", "1.spi"}, {"t_stream_other24", "2.spi"}}, 2},
      {{{"t_stream_broken", "1.spi"}, {"t_good24", "2.spi"}}, 2},
      {{{"t_unknown", "1.spi"}, {"t_stream24", "2.spi"}}, 2},
      {{{"t_stream_broken"}}, 1},
      {{{"t_stream_broken", "1.spi"}, {"t_depth7", "2.spi"}}, 2},
      {{{"t_unknown"}}, 1},
  };
  for (const auto& c : cases) {
    const Readers readers(c.plugins);
    const std::string path = readers.File("x.qtst");
    for (const bool keep : {false, true}) {
      const PictureReading reading{.keepStoredOrientation = keep};
      const std::string label = c.plugins.begin()->name + (keep ? " kept as stored" : "");
      const Outcome whole = WholeRead(path, readers.Plugins(), reading);
      Collected rows;
      std::string failure;
      try {
        ReadPictureRows(path, readers.Plugins(), rows, reading);
      } catch (const Error& error) {
        failure = error.what();
      }
      EXPECT_EQ(failure, whole.failure) << label;
      if (whole.failure.empty()) {
        EXPECT_TRUE(rows.finished) << label;
        EXPECT_TRUE(test::SamePixels(rows.picture, whole.picture)) << label;
      }
      // A turned picture read as stored streams; read upright it is read whole, its rows counted once.
      EXPECT_EQ(rows.starts, c.starts) << label;
    }
  }
}

TEST(ReadPictureRows, APictureRefusedAtItsHeaderIsRefusedAtOnce) {
  // The refusal comes from the picture's shape, from the first reader's header, before any row is decoded.
  class Refusing final : public PictureRows {
   public:
    void Start(int32_t width, int32_t height) override {
      ++starts;
      throw Error("no " + std::to_string(width) + " x " + std::to_string(height) + " here");
    }
    void Row(const uint8_t* /*pixels*/) override { ADD_FAILURE() << "a row after a refusal"; }
    void Finish() override { ADD_FAILURE() << "finished after a refusal"; }
    int starts = 0;
  };
  const Readers readers({{"t_stream_broken", "1.spi"}, {"t_stream_other24", "2.spi"}});
  Refusing rows;
  try {
    ReadPictureRows(readers.File("x.qtst"), readers.Plugins(), rows);
    ADD_FAILURE() << "the picture was not refused";
  } catch (const Error& error) {
    EXPECT_STREQ(error.what(), "no 3 x 2 here");
  }
  EXPECT_EQ(rows.starts, 1);  // the first reader's header; no other reader is asked
}

TEST(ReadPictureRows, AnEmptyFileIsAnEmptyPicture) {
  const Readers readers({{"t_stream24"}});
  Collected rows;
  ReadPictureRows(readers.File("x.qtst", ""), readers.Plugins(), rows);
  EXPECT_EQ(rows.starts, 1);
  EXPECT_TRUE(rows.finished);
  EXPECT_TRUE(rows.picture.empty());
}

// The ring file's bytes, or the message of the error that refused the picture.
std::string RingOrFailure(const std::string& path, const TSPIs& plugins, const PictureReading& reading, bool rows) {
  const auto ring = std::make_unique<RingData>();
  try {
    if (rows) {
      RingSetRows builder(*ring);
      ReadPictureRows(path, &plugins, builder, reading);
    } else {
      BuildRingSet(ReadPictureFile(path, &plugins, reading), *ring);
    }
  } catch (const Error& error) {
    return std::string("refused: ") + error.what();
  }
  return std::string(ring->begin(), ring->end());
}

// The text picture's cells, or the message of the error that refused the picture.
Outcome CellsOrFailure(const std::string& path, const TSPIs& plugins, const TextLayout& layout, bool rows) {
  try {
    if (rows) {
      TextCells cells(layout);
      ReadPictureRows(path, &plugins, cells);
      return {std::move(cells.cells()), ""};
    }
    return {MakeTextPicture(ReadPictureFile(path, &plugins), MakeGrayChars(), layout).cells, ""};
  } catch (const Error& error) {
    return {Picture(), error.what()};
  }
}

TEST(ReadPictureRows, EveryTestPictureGivesTheRingFileAndTextCellsOfTheWholePicture) {
  const TSPIs plugins({{TSPISearchOption::spsAppPluginDir, QUODDLE_PLUGIN_BUILD_DIR}});
  ASSERT_EQ(plugins.Count(), QUODDLE_SHIPPED_PLUGIN_COUNT) << "every shipped plug-in must be built";
  int rings = 0;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(QUODDLE_TESTDATA_DIR)) {
    if (!entry.is_regular_file()) continue;
    const std::string path = entry.path().string();
    for (const bool keep : {false, true}) {
      const PictureReading reading{.keepStoredOrientation = keep};
      const std::string whole = RingOrFailure(path, plugins, reading, false);
      EXPECT_EQ(RingOrFailure(path, plugins, reading, true), whole) << path << (keep ? " kept as stored" : "");
      if (whole.rfind("refused: ", 0) != 0) ++rings;
    }
    // The window's square cells, and narrow tall cells that take fewer rows than most pictures have.
    for (const TextLayout& layout : {TextLayout{}, TextLayout{33, 2'500'000}}) {
      const Outcome wholeCells = CellsOrFailure(path, plugins, layout, false);
      const Outcome cells = CellsOrFailure(path, plugins, layout, true);
      EXPECT_EQ(cells.failure, wholeCells.failure) << path << ", " << layout.columns << " columns";
      EXPECT_TRUE(test::SamePixels(cells.picture, wholeCells.picture)) << path << ", " << layout.columns << " columns";
    }
  }
  EXPECT_GT(rings, 400) << "too few test pictures under " << QUODDLE_TESTDATA_DIR;
}

}  // namespace
}  // namespace quoddle
