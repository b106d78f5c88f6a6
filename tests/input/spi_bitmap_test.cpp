// Loading pictures: reader order, plug-in failures and hostile output, the built-in bitmap reader, file errors,
// the strong guarantee and the lifetime of adopted plug-in rows.
#include "input/spi_bitmap.h"
#include "picture/orientation.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "input/file_bytes.h"
#include "support/pictures.h"
#include "support/test_plugins.h"
#include "support/test_readers.h"

namespace quoddle {
namespace {

using test::kTestPictureBytes;
using test::PlacePlugins;
using test::ExpectedPicture;
using test::Readers;
using test::TempFolder;

// A 2 × 2 24-bit Windows bitmap file, bottom-up: top row red, blue; bottom row green, white.
std::string TinyBitmapFile() {
  // Two pixels of 3 bytes make 6, padded to 8 a row, so the image size is 16. The pixels begin at
  // 14 + 40 = 54 and the file is 54 + 16 = 70 bytes long. Each pixel is stored blue, green, red.
  const uint8_t bytes[] = {
      'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,                                              // file header
      40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 16, 0, 0, 0,                    // info header
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                                               //
      0, 255, 0, 255, 255, 255, 0, 0,                                                              // bottom row
      0, 0, 255, 255, 0, 0, 0, 0,                                                                  // top row
  };
  // The length is passed because the array is full of zero bytes; read as a C string it would end
  // after three characters.
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// Each plug-in is read twice. By default the result must equal the expected picture turned by
// Upright, with 1 standing for a picture that needs no turning.
TEST(TSPIBitmap, APictureWhoseFileStoresAnOrientationComesUpright) {
  const struct {
    const char* plugin;
    int32_t orientation;  // what the host should apply
  } cases[] = {{"t_turned90", 6}, {"t_mirrored8", 2}, {"t_odd_orientation", 1}, {"t_good24", 1}};
  for (const auto& c : cases) {
    const Readers readers({{c.plugin}});
    const std::string path = readers.File("x.qtst");
    const TSPIs* plugins = readers.Plugins();
    EXPECT_TRUE(test::SamePixels(ReadPictureFile(path, plugins), Upright(ExpectedPicture(), c.orientation)))
        << c.plugin;
    // Kept as stored, all four give the same pixels, which shows that the turning is the host's
    // step and that the option switches off nothing else.
    EXPECT_TRUE(test::SamePixels(ReadPictureFile(path, plugins, {.keepStoredOrientation = true}), ExpectedPicture()))
        << c.plugin;
  }
}

// A picture read through `decoding`.
TSPIBitmap Through(PluginDecoding* decoding) {
  TSPIBitmap picture;
  // Set before any load. A null `decoding` is a valid argument: LoadFailure passes it on to read
  // without plug-ins.
  picture.ReadThrough(decoding);
  return picture;
}

// The message of the EInvalidGraphic that loading `path` through `decoding` raises, or "" when it loads.
std::string LoadFailure(const std::string& path, PluginDecoding* decoding) {
  try {
    TSPIBitmap picture = Through(decoding);
    picture.LoadFromFile(path);
  } catch (const EInvalidGraphic& failure) {
    return failure.what();
  }
  // A load that succeeds gives an empty message, in which the callers' searches for a reason find
  // nothing, so an unexpected success fails their test.
  return "";
}

// The first byte of the top row is the blue of the top left pixel. The test plug-ins tint it
// differently, so the value tells which of them delivered the picture.
int BlueAt00(const std::string& path, PluginDecoding* decoding) {
  TSPIBitmap picture = Through(decoding);
  picture.LoadFromFile(path);
  return picture.row(0)[0];
}

TEST(TSPIBitmap, PluginsNamingTheExtensionAreAskedFirst) {
  // t_other24 (tint 50, *.qtb) comes first in the list; t_three (tint 0) names *.qtst, *.qt1, *.qt2 and *.QT3.
  Readers readers({{"t_other24", "a.spi"}, {"t_three", "b.spi"}});
  // 0 means t_three was asked first although it stands second in the list. A name no plug-in
  // claims falls back to list order and gives 50. The last two rows hold a dot that starts no
  // extension: one in a folder's name, and one that opens the file name.
  const struct {
    const char* name;
    int blue;
  } cases[] = {{"x.qtb", 50}, {"x.QT3", 0}, {"x.qt1", 0}, {"x.qtst", 0}, {"x.zzz", 50}, {"noext", 50},
               {"dir.qt1/x", 50}, {".qt1", 50}};
  for (const auto& c : cases) EXPECT_EQ(BlueAt00(readers.File(c.name), readers.Decoding()), c.blue) << c.name;
}

// However each plug-in hands its picture over, the loaded pixels must equal the one expected
// picture.
TEST(TSPIBitmap, GoodPluginOutputArrivesUnchanged) {
  for (const char* plugin : {"t_good24", "t_top_down", "t_good8", "t_no_free", "t_mapped_blocks"}) {
    Readers readers({{plugin}});
    TSPIBitmap picture = Through(readers.Decoding());
    picture.LoadFromFile(readers.File("x.qtst"));
    EXPECT_TRUE(test::SamePixels(picture, ExpectedPicture())) << plugin;
  }
}

int32_t ReleaseCount(const std::string& pluginPath) {
  // RTLD_NOLOAD gives a handle only if the library is already in the process, so asking never
  // loads it, and null means that it has been closed. A handle obtained this way still counts as a
  // reference; without the dlclose below, this function would itself keep the library open and
  // spoil the later check for -1.
  void* handle = ::dlopen(pluginPath.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return -1;
  const auto count = reinterpret_cast<int32_t (*)()>(::dlsym(handle, "TestReleaseCount"));
  const int32_t releases = count != nullptr ? count() : -1;
  ::dlclose(handle);
  return releases;
}

TEST(TSPIBitmap, APluginsBlocksGoBackThroughItsSpiFreeOnceRead) {
  for (const char* plugin : {"t_good24", "t_good8", "t_mapped_blocks"}) {
    Readers readers({{plugin}});
    TSPIBitmap picture = Through(readers.Decoding());
    picture.LoadFromFile(readers.File("x.qtst"));
    const std::string path = readers.PluginPath(std::string(plugin) + ".spi");
    // One release for the header block and one for the pixels, both made while the picture is
    // still alive.
    EXPECT_EQ(ReleaseCount(path), 2) << plugin;
    readers.Drop();
    EXPECT_EQ(ReleaseCount(path), -1) << plugin;  // nothing of the plug-in's is held: the library is closed
    // Compared once more after the library has gone: the rows must be the picture's own memory,
    // not the plug-in's.
    EXPECT_TRUE(test::SamePixels(picture, ExpectedPicture())) << plugin;
  }
}

// t_other24's tint of 50 proves that the second reader delivered. A reader gives way not only when
// it reports an error: t_short_image delivers a picture, which is then found unusable.
TEST(TSPIBitmap, AReaderThatFailsGivesWayToTheNext) {
  const struct {
    const char* first;
    int blue;
  } cases[] = {{"t_unknown", 50}, {"t_broken", 50}, {"t_archive", 50}, {"t_short_image", 50}};
  for (const auto& c : cases) {
    Readers readers({{c.first, "a.spi"}, {"t_other24", "b.spi"}});
    EXPECT_EQ(BlueAt00(readers.File("x.qtst"), readers.Decoding()), c.blue) << c.first;
  }
}

// The message must contain the quoted path and the reason. A failing plug-in is listed under its
// file name, and several are joined by "; " in the order they were asked. "Unusable picture" marks
// output that the host itself refused, such as 23 bytes where 3 × 2 pixels at 24 bits need 24.
TEST(TSPIBitmap, NoReaderDeliveringNamesTheFileAndEachReason) {
  const struct {
    std::initializer_list<test::Placed> plugins;
    const char* reason;
  } cases[] = {
      {{{"t_unknown"}}, "no reader knows its format"},
      {{{"t_archive"}}, "no reader knows its format"},  // an archive plug-in is never asked
      {{{"t_broken"}}, "t_broken.spi: broken data"},
      {{{"t_short_image"}}, "t_short_image.spi: unusable picture: the bitmap's pixel data is truncated: 23 bytes of the 24"},
      {{{"t_long_palette"}}, "t_long_palette.spi: unusable picture: the bitmap's colour table has 300 entries"},
      {{{"t_width_negative"}}, "t_width_negative.spi: unusable picture: the bitmap width -3 is not positive"},
      {{{"t_width_zero"}}, "t_width_zero.spi: unusable picture: the bitmap width 0 is not positive"},
      {{{"t_height_min"}}, "t_height_min.spi: unusable picture: the bitmap height -2147483648"},
      {{{"t_null_block"}}, "t_null_block.spi: unusable picture: it reported success without a picture"},
      {{{"t_depth7"}}, "t_depth7.spi: unusable picture: unsupported bitmap depth of 7 bits"},
      {{{"t_zero_masks"}},
       "t_zero_masks.spi: unusable picture: the red, green and blue bit-field masks are all 0"},
      {{{"t_broken", "1.spi"}, {"t_depth7", "2.spi"}}, "1.spi: broken data; 2.spi: unusable picture"},
  };
  for (const auto& c : cases) {
    Readers readers(c.plugins);
    const std::string path = readers.File("x.qtst");
    const std::string message = LoadFailure(path, readers.Decoding());
    EXPECT_NE(message.find("\"" + path + "\""), std::string::npos) << message;
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
  }
}

TEST(TSPIBitmap, ReadsWindowsBitmapsItselfAfterThePlugins) {
  Readers readers({{"t_unknown"}});
  TSPIBitmap picture = Through(readers.Decoding());
  picture.LoadFromFile(readers.File("tiny.bmp", TinyBitmapFile()));
  // Asserted, not just expected: the comparisons below read two rows of six bytes and need a
  // picture of this size.
  ASSERT_EQ(picture.width(), 2);
  ASSERT_EQ(picture.height(), 2);
  // Rows are numbered from the top, though the file stores the bottom one first. Six bytes are
  // compared, which leaves out the file's padding.
  const uint8_t top[] = {0, 0, 255, 255, 0, 0}, bottom[] = {0, 255, 0, 255, 255, 255};
  EXPECT_EQ(std::memcmp(picture.row(0), top, 6), 0);
  EXPECT_EQ(std::memcmp(picture.row(1), bottom, 6), 0);

  std::string cut = TinyBitmapFile();
  // 30 bytes hold the 14-byte file header and only 16 of the 40 bytes of the info header. The
  // built-in reader's refusal is listed under its own name, as a plug-in's would be.
  cut.resize(30);
  EXPECT_NE(LoadFailure(readers.File("cut.bmp", cut), readers.Decoding()).find("Windows bitmap reader: "),
            std::string::npos);
}

TEST(TSPIBitmap, ReadsBitmapsWithoutAnyPluginList) {
  TempFolder temp;
  test::WriteFile(temp / "tiny.bmp", TinyBitmapFile());
  // ReadThrough is never called on this picture, while LoadFailure below calls it with null; both
  // leave the built-in reader on its own.
  TSPIBitmap picture;
  picture.LoadFromFile(temp / "tiny.bmp");
  EXPECT_EQ(picture.width(), 2);
  test::WriteFile(temp / "x.qtst", kTestPictureBytes);
  EXPECT_NE(LoadFailure(temp / "x.qtst", nullptr).find("no reader knows its format"), std::string::npos);
}

TEST(TSPIBitmap, AFailedLoadKeepsTheEarlierPicture) {
  Readers readers({{"t_broken", "1.spi"}, {"t_good24", "2.spi"}});
  TSPIBitmap picture = Through(readers.Decoding());
  picture.LoadFromFile(readers.File("x.qtst"));
  // Written only so that its parent folder exists; the folder's path is what gets loaded below.
  const std::string folder = readers.File("folder/x.qtst");
  const struct {
    std::string path;
    const char* reason;
  } cases[] = {
      {readers.File("missing/../none.qtst") + ".gone", "No such file or directory"},
      {std::filesystem::path(folder).parent_path().string(), "it is a folder"},
      {"/dev/null", "it is a device"},
      {readers.File("text.qtst", "plain text"), "no reader knows its format"},
  };
  // The same picture object goes through all the failures, so damage done by one would show in the
  // comparison after it. The first three paths are refused as files; the last is read and then
  // declined by every reader.
  for (const auto& c : cases) {
    try {
      picture.LoadFromFile(c.path);
      // Caught as Error, not as EInvalidGraphic like in LoadFailure, because the table mixes file
      // errors with unreadable formats.
      ADD_FAILURE() << c.path << " loaded";
    } catch (const Error& failure) {
      const std::string message = failure.what();
      EXPECT_NE(message.find("\"" + c.path + "\""), std::string::npos) << message;
      EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    }
    EXPECT_TRUE(test::SamePixels(picture, ExpectedPicture())) << c.path;
  }
}

TEST(TSPIBitmap, AZeroByteFileIsAnEmptyPicture) {
  Readers readers({{"t_unknown"}, {"t_good24"}});
  TSPIBitmap picture = Through(readers.Decoding());
  // A real picture is loaded first, so the emptiness checked below comes from the zero-byte file
  // and not from a fresh object.
  picture.LoadFromFile(readers.File("x.qtst"));
  picture.LoadFromFile(readers.File("empty.qtst", ""));
  EXPECT_TRUE(picture.empty());
  EXPECT_EQ(picture.width(), 0);
  EXPECT_EQ(picture.height(), 0);
}

TEST(ReadFileBytes, RefusesAFileLargerThanTheBoundBeforeReadingIt) {
  TempFolder temp;
  const std::string path = temp / "huge.bmp";
  test::WriteFile(path, "BM");
  // Extends the two-byte file to one byte over the bound, 2^30 + 1 = 1073741825. Were this to fail
  // unnoticed, the small file would be read without a refusal.
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(kMaxPictureFileBytes + 1)),
            0);  // sparse: no disk used
  try {
    ReadFileBytes(path);
    ADD_FAILURE() << "read";
  } catch (const IoError& refusal) {
    EXPECT_NE(std::string(refusal.what()).find("1073741825 bytes, more than"), std::string::npos) << refusal.what();
  }
}

TEST(ReadFileBytes, PadsTheBufferWithZeroesToTheHeadSize) {
  TempFolder temp;
  test::WriteFile(temp / "small", "abc");
  const FileBytes bytes = ReadFileBytes(temp / "small");
  // `size` stays the file's true length of 3, while the buffer is longer; code that needs the
  // content's end must use `size` and not the buffer's length.
  EXPECT_EQ(bytes.size, 3u);
  ASSERT_EQ(bytes.buffer.size(), size_t{SPI_HEAD_SIZE});
  EXPECT_EQ(bytes.buffer[2], 'c');
  EXPECT_EQ(bytes.buffer[3], 0);
  EXPECT_EQ(bytes.buffer.back(), 0);
}

// The head is the file's first SPI_HEAD_SIZE bytes, zero past its end; the whole file follows on from it.
TEST(PictureFile, GivesTheHeadFirstAndThenTheWholeFile) {
  TempFolder temp;
  // One byte, one short of the head, exactly the head, and 5000 bytes: the lengths around the
  // head's end are where an off-by-one would show.
  for (const size_t size : {size_t{1}, size_t{SPI_HEAD_SIZE} - 1, size_t{SPI_HEAD_SIZE}, size_t{5000}}) {
    std::string content(size, '\0');
    // The letters run from 'a' to 'w' and are never 0, so content cannot be mistaken for padding.
    // The period of 23 makes a piece that is shifted or repeated by a power of two show up.
    for (size_t i = 0; i < size; ++i) content[i] = static_cast<char>('a' + i % 23);
    test::WriteFile(temp / "file", content);
    PictureFile file(temp / "file");
    EXPECT_EQ(file.size(), size);
    const size_t inHead = std::min(size, size_t{SPI_HEAD_SIZE});
    ASSERT_EQ(file.headBytes().size(), inHead) << size;
    EXPECT_EQ(std::memcmp(file.head(), content.data(), inHead), 0) << size;
    for (size_t i = inHead; i < SPI_HEAD_SIZE; ++i) ASSERT_EQ(file.head()[i], 0) << size << " at " << i;
    // Asked for after the head has been read: the result must start again at the file's first
    // byte, with the head's bytes included, and not where the head ended.
    const FileBytes whole = file.ReadWhole();
    ASSERT_EQ(whole.size, size);
    EXPECT_EQ(std::memcmp(whole.buffer.data(), content.data(), size), 0) << size;
  }
}

}  // namespace
}  // namespace quoddle
