// The DIB decoder on crafted headers and pixel blocks: every refusal reason, every depth and header kind, bit-field
// scaling, alpha, row order and RLE streams. The header checks and the depths run through both readers that share
// them: a bitmap file, and the two blocks a plug-in hands back.
#include "bitmap/dib.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "bitmap/bmp_file.h"
#include "input/plugin_rows.h"
#include "picture/alpha.h"
#include "support/dib_builder.h"

namespace quoddle {
namespace {

using test::DibBuilder;
using Pixel = std::array<int, 3>;              // blue, green, red
using Rows = std::vector<std::vector<Pixel>>;  // row 0 at the top

Rows PixelsOf(const Picture& picture) {
  Rows rows(static_cast<size_t>(picture.height()));
  for (int32_t y = 0; y < picture.height(); ++y) {
    for (int32_t x = 0; x < picture.width(); ++x) {
      const uint8_t* p = picture.row(y) + 3 * x;
      rows[y].push_back({p[0], p[1], p[2]});
    }
  }
  return rows;
}

Picture DecodeFile(const DibBuilder& dib) { return ReadBitmapFile(dib.File()); }

// A copy of `bytes` in a block of exactly that size from malloc, as a plug-in hands one over.
void* Block(const std::vector<uint8_t>& bytes) {
  void* block = std::malloc(std::max<size_t>(bytes.size(), 1));
  if (!bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
  return block;
}

// The DIB as a plug-in returns it, decoded as the decoding process decodes GetPicture's blocks: the header block and
// the pixel block, with biSizeImage stating the pixel block's size unless the DIB sets it.
Picture DecodePluginBlocks(DibBuilder dib) {
  if (dib.sizeImage == 0) dib.sizeImage = static_cast<uint32_t>(dib.pixels.size());
  const std::unique_ptr<void, decltype(&std::free)> header(Block(dib.Header()), &std::free);
  const std::unique_ptr<void, decltype(&std::free)> pixels(Block(dib.pixels), &std::free);
  const PluginBlocks blocks = CheckPluginBlocks(header.get(), pixels.get());
  return DecodeDib(blocks.layout, blocks.header, blocks.pixels, FourthByte::kStraightAlpha);
}

template <typename Decode>
std::string RefusalOfCall(Decode&& decode) {
  try {
    decode();
  } catch (const FormatError& e) {
    return e.what();
  }
  return "(decoded)";
}

std::string RefusalOf(const std::vector<uint8_t>& file) {
  return RefusalOfCall([&] { ReadBitmapFile(file); });
}

// A palette with `count` entries, entry i being blue 10·i + 1, green 10·i + 2, red 10·i + 3 (modulo 256).
std::vector<uint8_t> Palette(int count, int entrySize = 4) {
  std::vector<uint8_t> out;
  for (int i = 0; i < count; ++i) {
    for (int c = 0; c < entrySize; ++c) out.push_back(c < 3 ? static_cast<uint8_t>(10 * i + c + 1) : 0);
  }
  return out;
}
Pixel Entry(int i) { return {(10 * i + 1) & 0xFF, (10 * i + 2) & 0xFF, (10 * i + 3) & 0xFF}; }
const Pixel kBlack = {0, 0, 0};

DibBuilder Valid24(int32_t width = 1, int32_t height = 1) {
  DibBuilder dib;
  dib.width = width;
  dib.height = height;
  dib.pixels.assign(static_cast<size_t>((3 * width + 3) / 4 * 4 * height), 0);
  return dib;
}

TEST(DibRefusal, EveryHeaderFaultHasOneReasonInAFileAndFromAPlugin) {
  auto with = [](auto change) {
    DibBuilder dib = Valid24(2, 2);
    change(dib);
    return dib;
  };
  // 100000 × 100000 pixels claimed in a few bytes.
  DibBuilder huge = Valid24();
  huge.width = huge.height = 100000;
  huge.pixels.assign(6, 0);

  const struct {
    const char* name;
    DibBuilder dib;
    const char* reason;
    // A header block cut to this many bytes: a file can end there, while a plug-in's block is as long as its header
    // declares (one that gives less is at fault, and is not asked), so such a case is a file's only.
    std::optional<size_t> headerBytes = std::nullopt;
  } cases[] = {
      {"header block shorter than the header", Valid24(2, 2), "header is truncated", 30},
      {"header size 66", with([](DibBuilder& d) { d.headerSize = 66; }), "header size 66"},
      {"header size 43", with([](DibBuilder& d) { d.headerSize = 43; }), "unknown bitmap header size 43"},
      {"header size 0", with([](DibBuilder& d) { d.headerSize = 0; }), "header size 0"},
      {"two planes", with([](DibBuilder& d) { d.planes = 2; }), "the bitmap has 2 planes; only 1 is valid"},
      {"depth 2", with([](DibBuilder& d) { d.bitCount = 2; }), "depth of 2 bits"},
      {"depth 30000", with([](DibBuilder& d) { d.bitCount = 30000; }), "depth of 30000 bits"},
      {"compression 7", with([](DibBuilder& d) { d.compression = 7; }), "compression 7"},
      {"embedded JPEG", with([](DibBuilder& d) { d.compression = 4; }), "JPEG"},
      {"embedded PNG", with([](DibBuilder& d) { d.compression = 5; }), "PNG"},
      {"RLE8 at 24 bits", with([](DibBuilder& d) { d.compression = 1; }), "BI_RLE8 is not valid with 24 bits"},
      {"RLE4 at 8 bits", with([](DibBuilder& d) { d.compression = 2, d.bitCount = 8; }), "BI_RLE4 is not valid"},
      {"bit fields at 8 bits", with([](DibBuilder& d) { d.compression = 3, d.bitCount = 8; }), "BI_BITFIELDS is not"},
      {"bit fields at 24 bits", with([](DibBuilder& d) { d.compression = 3; }), "BI_BITFIELDS is not valid"},
      {"OS/2 Huffman", with([](DibBuilder& d) { d.headerSize = 64, d.bitCount = 1, d.compression = 3; }), "OS/2"},
      {"width 0", with([](DibBuilder& d) { d.width = 0; }), "width 0 is not positive"},
      {"width -127", with([](DibBuilder& d) { d.width = -127; }), "width -127 is not positive"},
      {"height 0", with([](DibBuilder& d) { d.height = 0; }), "height is 0"},
      {"height INT_MIN", with([](DibBuilder& d) { d.height = INT32_MIN; }), "height -2147483648 is out of range"},
      {"top-down RLE", with([](DibBuilder& d) { d.bitCount = 8, d.compression = 1, d.height = -2; }), "top-down"},
      {"100000 x 100000 in a few bytes", huge, "exceed the limit of 134217728 pixels"},
      {"one pixel past the cap", with([](DibBuilder& d) { d.width = 16384, d.height = 8193; }), "exceed the limit"},
      {"over the cap, top-down", with([](DibBuilder& d) { d.width = INT_MAX, d.height = -INT_MAX; }), "exceed"},
      {"rows cut short", with([](DibBuilder& d) { d.pixels.pop_back(); }), "pixel data is truncated: 15 bytes"},
      {"biSizeImage covers the shortfall", with([](DibBuilder& d) { d.pixels.resize(8), d.sizeImage = 8; }),
       "pixel data is truncated"},
      {"bit-field masks missing", with([](DibBuilder& d) { d.bitCount = 32, d.compression = 3; }), "masks are missing",
       40},
      {"palette larger than 2^8",
       with([](DibBuilder& d) { d.bitCount = 8, d.colorsUsed = 257, d.palette = Palette(257); }),
       "257 entries, more than the 256"},
      {"palette larger than 2^1", with([](DibBuilder& d) { d.bitCount = 1, d.colorsUsed = 3, d.palette = Palette(3); }),
       "more than the 2"},
      {"palette past the header block",
       with([](DibBuilder& d) { d.bitCount = 8, d.colorsUsed = 16, d.palette = Palette(15); }),
       "extends past the header", 40 + 15 * 4},
      {"full palette implied but absent", with([](DibBuilder& d) { d.bitCount = 4, d.palette = Palette(8); }),
       "16 entries extends past", 40 + 8 * 4},
  };
  for (const auto& c : cases) {
    DibBuilder file = c.dib;
    if (c.headerBytes) file.dataOffset = static_cast<uint32_t>(14 + *c.headerBytes);
    const std::string fromFile = RefusalOf(file.File());
    EXPECT_NE(fromFile.find(c.reason), std::string::npos) << c.name << ": " << fromFile;
    if (c.headerBytes) continue;
    const std::string fromPlugin = RefusalOfCall([&] { DecodePluginBlocks(c.dib); });
    EXPECT_EQ(fromPlugin, fromFile) << c.name;
  }
}

TEST(DibRefusal, FileFaultsNameTheirReason) {
  std::vector<uint8_t> badMagic = Valid24().File();
  badMagic[1] = 'X';
  std::vector<uint8_t> shortFileHeader = Valid24().File();
  shortFileHeader.resize(12);
  std::vector<uint8_t> cutInHeader = Valid24().File();
  cutInHeader.resize(30);
  DibBuilder offsetPastEnd = Valid24(2, 2), offsetInHeader = Valid24(2, 2);
  offsetPastEnd.dataOffset = 4000;
  offsetInHeader.dataOffset = 10;
  const struct {
    const char* name;
    std::vector<uint8_t> file;
    const char* reason;
  } cases[] = {
      {"bad magic", badMagic, "\"BM\""},
      {"file header cut", shortFileHeader, "file header is truncated"},
      {"file cut inside the info header", cutInHeader, "header is truncated"},
      {"data offset past the end", offsetPastEnd.File(), "offset 4000 lies outside the file"},
      {"data offset inside the file header", offsetInHeader.File(), "inside the file header"},
  };
  for (const auto& c : cases)
    EXPECT_NE(RefusalOf(c.file).find(c.reason), std::string::npos) << c.name << ": " << RefusalOf(c.file);
}

TEST(DibRefusal, APluginsBlocksAreReadNoFurtherThanTheySay) {
  // biSizeImage one byte short of the rows: the block may be longer, but what the plug-in filled is too short.
  DibBuilder promised = Valid24(3, 2);
  promised.sizeImage = 23;
  promised.pixels.resize(32);
  EXPECT_EQ(RefusalOfCall([&] { DecodePluginBlocks(promised); }),
            "the bitmap's pixel data is truncated: 23 bytes of the 24 its rows need");
  // A missing block, and bit fields that name no colour: plug-in mistakes a file cannot make.
  EXPECT_EQ(RefusalOfCall([] { CheckPluginBlocks(Valid24().Header().data(), nullptr); }),
            "it reported success without a picture");
  DibBuilder colourless = Valid24(3, 2);
  colourless.bitCount = 32, colourless.compression = 3, colourless.masks = {0, 0, 0}, colourless.pixels.assign(24, 0xFF);
  for (const uint32_t size : {40u, 56u, 124u}) {
    colourless.headerSize = size;
    EXPECT_EQ(RefusalOfCall([&] { DecodePluginBlocks(colourless); }), "the red, green and blue bit-field masks are all 0")
        << size;
    EXPECT_EQ(RefusalOf(colourless.File()), "(decoded)") << size;  // a file with such masks decodes, black
  }
}

TEST(DibRefusal, HeaderBlockTooShortForItsSizeField) {
  const std::vector<uint8_t> header = Valid24().Header();
  const std::vector<uint8_t> pixels(4, 0);
  for (size_t size : {size_t{0}, size_t{3}, size_t{20}, size_t{39}}) {
    EXPECT_THROW(DecodeDib(std::span(header).first(size), pixels), FormatError) << size;
  }
  EXPECT_EQ(DecodeDib(header, pixels).width(), 1);
}

TEST(DibDecode, EveryDepthAndHeaderKind) {
  DibBuilder pal1 = Valid24(2, 2);  // bottom row 0 1, top row 1 0
  pal1.bitCount = 1, pal1.palette = Palette(2), pal1.pixels = {0x40, 0, 0, 0, 0x80, 0, 0, 0};
  DibBuilder pal4 = Valid24(3, 1);
  pal4.bitCount = 4, pal4.colorsUsed = 3, pal4.palette = Palette(3), pal4.pixels = {0x12, 0x00, 0, 0};
  DibBuilder pal8 = Valid24(2, 1);  // no count: 256 entries
  pal8.bitCount = 8, pal8.palette = Palette(256), pal8.pixels = {200, 7, 0, 0};
  DibBuilder rgb555 = Valid24(4, 1);  // the top bit is unused
  rgb555.bitCount = 16, rgb555.pixels = {0xFF, 0x7F, 0x00, 0x7C, 0x01, 0x00, 0x00, 0x80};
  DibBuilder fields565 = Valid24(4, 1);
  fields565.bitCount = 16, fields565.compression = 3, fields565.masks = {0xF800, 0x07E0, 0x001F};
  fields565.pixels = {0x00, 0xF8, 0xE0, 0x07, 0x20, 0x00, 0x1F, 0x00};
  DibBuilder rgb24 = Valid24(2, 2);
  rgb24.pixels = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
  DibBuilder rgb32 = Valid24(2, 1);  // the fourth byte is ignored
  rgb32.bitCount = 32, rgb32.pixels = {1, 2, 3, 0, 4, 5, 6, 0x80};
  DibBuilder fields32 = Valid24(1, 1);  // red in the low byte: R, G, B, X in memory
  fields32.bitCount = 32, fields32.compression = 3, fields32.masks = {0xFF, 0xFF00, 0xFF0000};
  fields32.pixels = {30, 20, 10, 99};
  DibBuilder core = Valid24(2, 1);  // 3-byte palette entries
  core.headerSize = 12, core.bitCount = 8, core.palette = Palette(256, 3), core.pixels = {5, 255, 0, 0};
  DibBuilder shortCore = core;  // a core table holds what the header block has room for
  shortCore.palette = Palette(6, 3);
  DibBuilder os2Small = rgb24;
  os2Small.headerSize = 16;
  DibBuilder os2Large = pal4;
  os2Large.headerSize = 64;
  DibBuilder fields52 = fields565;
  fields52.headerSize = 52;
  DibBuilder v4NoAlpha = fields32;
  v4NoAlpha.headerSize = 108, v4NoAlpha.masks.push_back(0);
  DibBuilder v5RgbAlphaMask = rgb32;  // masks, alpha included, count only with BI_BITFIELDS
  v5RgbAlphaMask.headerSize = 124, v5RgbAlphaMask.masks = {0xFF, 0xFF00, 0xFF0000, 0xFF000000};

  const struct {
    const char* name;
    DibBuilder dib;
    Rows expected;
  } cases[] = {
      {"1 bit", pal1, {{Entry(1), Entry(0)}, {Entry(0), Entry(1)}}},
      {"4 bits", pal4, {{Entry(1), Entry(2), Entry(0)}}},
      {"8 bits, 256 implied entries", pal8, {{Entry(200), Entry(7)}}},
      {"16 bits 5-5-5", rgb555, {{{255, 255, 255}, {0, 0, 255}, {8, 0, 0}, kBlack}}},
      {"16 bits 5-6-5 fields", fields565, {{{0, 0, 255}, {0, 255, 0}, {0, 4, 0}, {255, 0, 0}}}},
      {"24 bits", rgb24, {{{7, 8, 9}, {10, 11, 12}}, {{1, 2, 3}, {4, 5, 6}}}},
      {"32 bits", rgb32, {{{1, 2, 3}, {4, 5, 6}}}},
      {"32-bit fields in an unusual order", fields32, {{{10, 20, 30}}}},
      {"core header", core, {{Entry(5), Entry(255)}}},
      {"core header with a short table", shortCore, {{Entry(5), kBlack}}},
      {"OS/2 16-byte header", os2Small, {{{7, 8, 9}, {10, 11, 12}}, {{1, 2, 3}, {4, 5, 6}}}},
      {"OS/2 64-byte header", os2Large, {{Entry(1), Entry(2), Entry(0)}}},
      {"52-byte header holding the masks", fields52, {{{0, 0, 255}, {0, 255, 0}, {0, 4, 0}, {255, 0, 0}}}},
      {"v4 header, alpha mask 0", v4NoAlpha, {{{10, 20, 30}}}},
      {"v5 BI_RGB ignores the alpha mask", v5RgbAlphaMask, {{{1, 2, 3}, {4, 5, 6}}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PixelsOf(DecodeFile(c.dib)), c.expected) << c.name;
    // The same DIB, handed over as two blocks the way a plug-in returns it; a plug-in's 32-bit BI_RGB pixels carry
    // alpha in their fourth byte (DeclaredAlphaIsCompositedOverWhite), and its header is 40 bytes or more (the
    // interface's own rule), so those cases are the file's alone.
    if ((c.dib.bitCount == 32 && c.dib.compression == 0) || c.dib.headerSize < 40) continue;
    EXPECT_EQ(PixelsOf(DecodePluginBlocks(c.dib)), c.expected) << c.name << " (plug-in blocks)";
  }
}

TEST(DibDecode, TopDownRowsGiveTheSamePicture) {
  DibBuilder bottomUp = Valid24(3, 3);
  for (size_t i = 0; i < bottomUp.pixels.size(); ++i) bottomUp.pixels[i] = static_cast<uint8_t>(i * 7);
  DibBuilder topDown = bottomUp;
  topDown.height = -3;
  for (int row = 0; row < 3; ++row) {
    std::copy_n(bottomUp.pixels.begin() + 12 * (2 - row), 12, topDown.pixels.begin() + 12 * row);
  }
  const Picture picture = DecodeFile(topDown);
  EXPECT_EQ(picture.height(), 3);
  EXPECT_EQ(PixelsOf(picture), PixelsOf(DecodeFile(bottomUp)));
}

TEST(DibDecode, ShortPaletteGivesBlackPastItsEnd) {
  for (uint16_t bits : {uint16_t{1}, uint16_t{4}, uint16_t{8}}) {
    DibBuilder dib = Valid24(1, 1);
    dib.bitCount = bits, dib.colorsUsed = 1, dib.palette = Palette(1), dib.pixels = {0xFF, 0, 0, 0};
    EXPECT_EQ(PixelsOf(DecodeFile(dib)), (Rows{{kBlack}})) << bits;
    dib.pixels[0] = 0;
    EXPECT_EQ(PixelsOf(DecodeFile(dib)), (Rows{{Entry(0)}})) << bits;
  }
}

// One 32-bit pixel decoded with the red mask under test; green and blue have masks of 0 and stay 0.
TEST(DibDecode, MaskScaling) {
  const struct {
    uint32_t mask;
    uint32_t pixel;
    int red;
  } cases[] = {
      {0, 0xFFFFFFFF, 0},              // no mask, no channel
      {0x1, 0x1, 255},                 // 1 bit
      {0x7, 3, 109},                   // 3 × 255 / 7 = 109.3
      {0x7, 4, 146},                   // 4 × 255 / 7 = 145.7
      {0x7E0, 0x7E0, 255},             // 6 bits, shifted
      {0x7E0, 0x020, 4},               // 255 / 63 = 4.05
      {0xFF0, 0xAB0, 0xAB},            // exactly 8 bits
      {0x3FF0, 0x2010, 0x80},          // 10 bits keep the top 8
      {0xFFFFFFFF, 0xAB123456, 0xAB},  // a full-width mask
      {0x80000000, 0x80000000, 255},   // the top bit alone
      {0x0F0F, 0x0F0F, 0xF0},          // a mask with a hole reads its whole span, the hole as 0
      {0x0F0F, 0x0F00, 0xF0},
  };
  for (const auto& c : cases) {
    DibBuilder dib = Valid24(1, 1);
    dib.bitCount = 32, dib.compression = 3, dib.masks = {c.mask, 0, 0};
    dib.pixels = {static_cast<uint8_t>(c.pixel), static_cast<uint8_t>(c.pixel >> 8),
                  static_cast<uint8_t>(c.pixel >> 16), static_cast<uint8_t>(c.pixel >> 24)};
    EXPECT_EQ(PixelsOf(DecodeFile(dib)), (Rows{{{0, 0, c.red}}})) << std::hex << c.mask << " " << c.pixel;
  }
  // Overlapping masks each read the shared bits.
  DibBuilder gray = Valid24(1, 1);
  gray.bitCount = 16, gray.compression = 3, gray.masks = {0xFF, 0xFF, 0xFF}, gray.pixels = {0x42, 0, 0, 0};
  EXPECT_EQ(PixelsOf(DecodeFile(gray)), (Rows{{{0x42, 0x42, 0x42}}}));
}

TEST(DibDecode, DeclaredAlphaIsCompositedOverWhite) {
  const auto over = [](int c, int a) { return static_cast<int>(OverWhite(c, a)); };
  // 4-4-4-4 in a v5 header: alpha 15, 0 and 8 over red 15, green 0, blue 0 (8 scales to 136).
  DibBuilder argb4444 = Valid24(3, 1);
  argb4444.headerSize = 124, argb4444.bitCount = 16, argb4444.compression = 3;
  argb4444.masks = {0x0F00, 0x00F0, 0x000F, 0xF000};
  argb4444.pixels = {0x00, 0xFF, 0x00, 0x0F, 0x00, 0x8F, 0, 0};
  EXPECT_EQ(PixelsOf(DecodeFile(argb4444)), (Rows{{{0, 0, 255}, {255, 255, 255}, {over(0, 136), over(0, 136), 255}}}));

  for (uint32_t headerSize : {56u, 108u, 124u}) {
    DibBuilder bgra = Valid24(2, 1);
    bgra.headerSize = headerSize, bgra.bitCount = 32, bgra.compression = 3;
    bgra.masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    bgra.pixels = {10, 20, 30, 128, 10, 20, 30, 0};
    EXPECT_EQ(PixelsOf(DecodeFile(bgra)), (Rows{{{over(10, 128), over(20, 128), over(30, 128)}, {255, 255, 255}}}))
        << headerSize;
  }
}

TEST(DibDecode, FourthByteOfPlainThirtyTwoBits) {
  const auto over = [](int c, int a) { return static_cast<int>(OverWhite(c, a)); };
  DibBuilder dib = Valid24(3, 1);
  dib.bitCount = 32, dib.pixels = {10, 20, 30, 255, 10, 20, 30, 0, 10, 20, 30, 128};
  const Pixel colour = {10, 20, 30};
  EXPECT_EQ(PixelsOf(DecodeDib(dib.Header(), dib.pixels, FourthByte::kIgnored)), (Rows{{colour, colour, colour}}));
  EXPECT_EQ(PixelsOf(DecodeDib(dib.Header(), dib.pixels, FourthByte::kStraightAlpha)),
            (Rows{{colour, {255, 255, 255}, {over(10, 128), over(20, 128), over(30, 128)}}}));
  // A block whose every alpha is 0 is fully transparent, not opaque.
  dib.pixels[3] = dib.pixels[11] = 0;
  const Pixel white = {255, 255, 255};
  EXPECT_EQ(PixelsOf(DecodeDib(dib.Header(), dib.pixels, FourthByte::kStraightAlpha)), (Rows{{white, white, white}}));
  // Bit fields declare their own alpha (none here), whatever the caller says.
  dib.compression = 3, dib.masks = {0xFF0000, 0xFF00, 0xFF};
  EXPECT_EQ(PixelsOf(DecodeDib(dib.Header(), dib.pixels, FourthByte::kStraightAlpha)),
            (Rows{{colour, colour, colour}}));
}

// RLE streams on a 4 × 3 picture with a 4-entry palette. Expected pictures are palette indexes, top row first;
// 0 is also what every pixel the stream skips or never reaches shows, and 9 (past the table) is black.
TEST(DibDecode, RleStreams) {
  const struct {
    const char* name;
    uint16_t bits;
    std::vector<uint8_t> stream;
    std::vector<std::vector<int>> expected;
  } cases[] = {
      {"runs, end of line, end of picture",
       8,
       {3, 1, 0, 0, 2, 2, 0, 1, 1, 3},
       {{0, 0, 0, 0}, {2, 2, 0, 0}, {1, 1, 1, 0}}},
      {"a run past the row's end is clipped, not wrapped",
       8,
       {6, 1, 0, 0, 1, 2, 0, 1},
       {{0, 0, 0, 0}, {2, 0, 0, 0}, {1, 1, 1, 1}}},
      {"delta moves right and up", 8, {1, 1, 0, 2, 2, 1, 1, 2, 0, 1}, {{0, 0, 0, 0}, {0, 0, 0, 2}, {1, 0, 0, 0}}},
      {"absolute run with its pad byte", 8, {0, 3, 1, 2, 3, 0, 1, 1, 0, 1}, {{0, 0, 0, 0}, {0, 0, 0, 0}, {1, 2, 3, 1}}},
      {"absolute run past the row's end",
       8,
       {0, 5, 1, 2, 3, 1, 2, 0, 0, 0, 1, 3},
       {{0, 0, 0, 0}, {3, 0, 0, 0}, {1, 2, 3, 1}}},
      {"stream ends without end of picture", 8, {2, 3}, {{0, 0, 0, 0}, {0, 0, 0, 0}, {3, 3, 0, 0}}},
      {"stream ends inside an absolute run", 8, {0, 4, 1, 2}, {{0, 0, 0, 0}, {0, 0, 0, 0}, {1, 2, 0, 0}}},
      {"stream ends inside a delta", 8, {1, 1, 0, 2, 3}, {{0, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}}},
      {"delta past the last row", 8, {0, 2, 0, 5, 1, 1}, {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
      {"rows past the top are dropped",
       8,
       {1, 1, 0, 0, 1, 2, 0, 0, 1, 3, 0, 0, 4, 1, 0, 0, 0, 4, 1, 1, 1, 1},
       {{3, 0, 0, 0}, {2, 0, 0, 0}, {1, 0, 0, 0}}},
      {"an index past the table is black", 8, {2, 9, 0, 1}, {{0, 0, 0, 0}, {0, 0, 0, 0}, {9, 9, 0, 0}}},
      {"RLE4 runs alternate two indexes",
       4,
       {5, 0x12, 0, 0, 1, 0x30, 0, 1},
       {{0, 0, 0, 0}, {3, 0, 0, 0}, {1, 2, 1, 2}}},
      {"RLE4 absolute run of 3", 4, {0, 3, 0x12, 0x30, 1, 0x30, 0, 1}, {{0, 0, 0, 0}, {0, 0, 0, 0}, {1, 2, 3, 3}}},
      {"RLE4 absolute run of 5, padded, clipped",
       4,
       {0, 5, 0x12, 0x31, 0x20, 0, 0, 0, 1, 0x10},
       {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 2, 3, 1}}},
      {"RLE4 stream ends inside an absolute run", 4, {0, 4, 0x12}, {{0, 0, 0, 0}, {0, 0, 0, 0}, {1, 2, 0, 0}}},
  };
  for (const auto& c : cases) {
    DibBuilder dib;
    dib.width = 4, dib.height = 3, dib.bitCount = c.bits, dib.compression = c.bits == 8 ? 1 : 2;
    dib.colorsUsed = 4, dib.palette = Palette(4), dib.pixels = c.stream;
    Rows expected;
    for (const auto& row : c.expected) {
      expected.emplace_back();
      for (int index : row) expected.back().push_back(index < 4 ? Entry(index) : kBlack);
    }
    EXPECT_EQ(PixelsOf(DecodeFile(dib)), expected) << c.name;
  }
}

TEST(BitmapFile, RecognisedByItsMagic) {
  EXPECT_TRUE(IsBitmapFile(std::vector<uint8_t>{'B', 'M'}));
  EXPECT_FALSE(IsBitmapFile(std::vector<uint8_t>{'B'}));
  EXPECT_FALSE(IsBitmapFile(std::vector<uint8_t>{'B', 'A', 0, 0}));
  EXPECT_FALSE(IsBitmapFile(std::vector<uint8_t>{}));
}

}  // namespace
}  // namespace quoddle
