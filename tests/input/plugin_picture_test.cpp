// Checks of the header a plug-in hands back, before any pixel is read.
#include "input/plugin_picture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "picture/error.h"

namespace quoddle {
namespace {

// Builds bitmap headers field by field and checks what CheckPluginDib refuses and how it measures
// the rest, then passes whole blocks to PictureFromPluginBlocks to see the bit-field masks read.
// Header's defaults describe a plain 40-byte header with one plane and no colour count, so a table
// row spells out only what it tests. The usual picture is 3 × 2 at 24 bits: 9 bytes a row, padded
// to 12, so 24 bytes in all.
SpiBitmapInfoHeader Header(int32_t width, int32_t height, uint16_t depth, uint32_t compression, uint32_t sizeImage,
                           uint32_t colorsUsed = 0, uint32_t size = 40, uint16_t planes = 1) {
  SpiBitmapInfoHeader header{};
  header.biSize = size;
  header.biWidth = width;
  header.biHeight = height;
  header.biPlanes = planes;
  header.biBitCount = depth;
  header.biCompression = compression;
  header.biSizeImage = sizeImage;
  header.biClrUsed = colorsUsed;
  return header;
}

// Most rows spoil one field of a header that would otherwise pass. The image size is set to its
// maximum where a size or height must be refused for itself and not for missing bytes. 16384 ×
// 8192 is within the pixel cap and fails only for its bytes (49152 a row, 402653184 in all), while
// one more row is over the cap.
TEST(CheckPluginDib, RefusesEachBadFieldWithItsOwnReason) {
  const struct {
    const char* name;
    SpiBitmapInfoHeader header;
    const char* reason;
  } cases[] = {
      {"short header", Header(3, 2, 24, SPI_BI_RGB, 24, 0, 39), "header size 39"},
      {"unknown header", Header(3, 2, 24, SPI_BI_RGB, 24, 0, 4096), "header size 4096"},
      {"two planes", Header(3, 2, 24, SPI_BI_RGB, 24, 0, 40, 2), "plane count is 2"},
      {"zero width", Header(0, 2, 24, SPI_BI_RGB, 24), "width 0"},
      {"negative width", Header(-3, 2, 24, SPI_BI_RGB, 24), "width -3"},
      {"zero height", Header(3, 0, 24, SPI_BI_RGB, 24), "height 0"},
      {"height INT_MIN", Header(3, INT_MIN, 24, SPI_BI_RGB, 0xFFFFFFFF), "height -2147483648"},
      {"depth 7", Header(3, 2, 7, SPI_BI_RGB, 24), "depth of 7 bits"},
      {"depth 0", Header(3, 2, 0, SPI_BI_RGB, 24), "depth of 0 bits"},
      {"RLE8 on 24 bits", Header(3, 2, 24, SPI_BI_RLE8, 24), "compression 1 does not go with 24"},
      {"bit fields on 8 bits", Header(3, 2, 8, SPI_BI_BITFIELDS, 8), "compression 3 does not go with 8"},
      {"PNG compression", Header(3, 2, 24, 5, 24), "compression 5"},
      {"top-down RLE", Header(3, -2, 8, SPI_BI_RLE8, 10), "top-down"},
      {"RLE without data", Header(3, 2, 4, SPI_BI_RLE4, 0), "size of 0"},
      {"over the pixel cap", Header(16384, 8193, 1, SPI_BI_RGB, 0xFFFFFFFF), "pixel cap"},
      {"over the cap, top-down", Header(INT_MAX, -INT_MAX, 32, SPI_BI_RGB, 0xFFFFFFFF), "pixel cap"},
      {"palette past 2^depth", Header(3, 2, 1, SPI_BI_RGB, 8, 3), "colour table of 3 entries"},
      {"palette past 256", Header(3, 2, 24, SPI_BI_RGB, 24, 257), "colour table of 257"},
      {"pixels one byte short", Header(3, 2, 24, SPI_BI_RGB, 23), "23 bytes is smaller than the 24"},
      {"no pixel bytes promised", Header(3, 2, 8, SPI_BI_RGB, 0), "0 bytes"},
      {"largest picture, few bytes", Header(16384, 8192, 24, SPI_BI_RGB, 100), "smaller than the 402653184"},
  };
  for (const auto& c : cases) {
    try {
      CheckPluginDib(c.header);
      ADD_FAILURE() << c.name << " passed";
    } catch (const FormatError& refusal) {
      // Looks for the row's own reason, since a header refused for some other field would satisfy
      // a bare catch. An exception of another type is not caught here and fails the test.
      EXPECT_NE(std::string(refusal.what()).find(c.reason), std::string::npos) << c.name << ": " << refusal.what();
    }
  }
}

// The header block is the header plus what follows it before the pixels. A colour count of 0 at 8
// bits means the full table, 40 + 256 × 4 bytes; a count of 6 gives 40 + 24. Three masks after a
// 40-byte header add 12, but a 108-byte header already contains them.
TEST(CheckPluginDib, SizesTheHeaderBlockFromTheHeader) {
  const struct {
    const char* name;
    SpiBitmapInfoHeader header;
    size_t headerBytes;
    // True in this table for uncompressed 24-bit rows alone, in either row order; any palette,
    // mask, RLE or other depth makes it false.
    bool adoptable;
  } cases[] = {
      {"24-bit rows", Header(3, 2, 24, SPI_BI_RGB, 24), 40, true},
      {"24-bit top-down", Header(3, -2, 24, SPI_BI_RGB, 24), 40, true},
      {"full 8-bit table", Header(3, 2, 8, SPI_BI_RGB, 8), 40 + 1024, false},
      {"short 8-bit table", Header(3, 2, 8, SPI_BI_RGB, 8, 6), 40 + 24, false},
      {"masks after the header", Header(3, 2, 32, SPI_BI_BITFIELDS, 24), 52, false},
      {"masks inside a v4 header", Header(3, 2, 16, SPI_BI_BITFIELDS, 16, 0, 108), 108, false},
      {"32-bit rows", Header(3, 2, 32, SPI_BI_RGB, 24), 40, false},
      {"RLE4 data", Header(3, 2, 4, SPI_BI_RLE4, 7), 40 + 64, false},
  };
  for (const auto& c : cases) {
    const PluginDibExtent extent = CheckPluginDib(c.header);
    EXPECT_EQ(extent.headerBytes, c.headerBytes) << c.name;
    EXPECT_EQ(extent.pixelBytes, c.header.biSizeImage) << c.name;
    EXPECT_EQ(extent.adoptable, c.adoptable) << c.name;
    EXPECT_EQ(extent.topDown, c.header.biHeight < 0) << c.name;
    // The top-down row has a height of -2, so the extent must give the height without its sign and
    // leave the direction to topDown.
    EXPECT_EQ(extent.height, 2) << c.name;
  }
}

// Blocks as a plug-in hands them back: a header (with `masks` at offset 40) and 3 × 2 pixels of 32 bits, all 0xFF.
Picture FromBlocks(uint32_t headerSize, std::vector<uint32_t> masks) {
  const SpiBitmapInfoHeader header = Header(3, 2, 32, SPI_BI_BITFIELDS, 24, 0, headerSize);
  // A 40-byte header has its three masks behind it, 12 bytes more; in the larger headers offset 40
  // lies inside the header. For any other size the block is exactly as long as the header claims,
  // so a read of masks from a 43-byte header would leave the allocation.
  const size_t headerBlock = headerSize == 40 ? 52 : headerSize;
  // Zeroed, so whatever a longer header holds beyond the copied fields and masks reads as 0.
  auto* info = static_cast<uint8_t*>(std::calloc(1, headerBlock));
  std::memcpy(info, &header, sizeof header);
  if (!masks.empty()) std::memcpy(info + 40, masks.data(), 4 * masks.size());
  void* bits = std::malloc(24);
  std::memset(bits, 0xFF, 24);
  // Both blocks are handed over together with std::free as the way to release them; nothing here
  // frees them afterwards.
  return PictureFromPluginBlocks(info, bits, &std::free, {});
}

TEST(PictureFromPluginBlocks, BitFieldsWithoutAnyColourMaskAreRefused) {
  for (const uint32_t size : {40u, 56u, 124u}) {
    try {
      FromBlocks(size, {0, 0, 0});
      ADD_FAILURE() << size << "-byte header: masks of 0 were accepted";
    } catch (const FormatError& refusal) {
      EXPECT_STREQ(refusal.what(), "the red, green and blue bit-field masks are all 0") << size;
    }
    // One colour left out is a picture still: that channel reads as 0.
    const Picture picture = FromBlocks(size, {0, 0xFF00, 0xFF});
    // The masks are in the order red, green, blue, and a pixel's bytes are stored blue first. With
    // every source byte 0xFF, blue (mask 0xFF) reads as 0xFF at index 0, and red (mask 0) as 0 at
    // index 2.
    EXPECT_EQ(picture.row(1)[0], 0xFF) << size;
    EXPECT_EQ(picture.row(1)[2], 0) << size;
  }
  // A header of 41 to 51 bytes holds no masks, so none are looked for past its end: its size is what is refused.
  try {
    FromBlocks(43, {});
    ADD_FAILURE() << "a 43-byte header was accepted";
  } catch (const FormatError& refusal) {
    EXPECT_STREQ(refusal.what(), "unknown bitmap header size 43");
  }
}

}  // namespace
}  // namespace quoddle
