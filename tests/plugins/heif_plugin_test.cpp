// heif.spi: the shared plug-in behaviour, the brands it claims and leaves to avif.spi, the depth it reports, and
// the pictures it refuses before libheif decodes them. Its reader is avif.spi's too: the reference decodes of both
// formats are in heif_reference_test.cpp.
#include <gtest/gtest.h>

#include <vector>

#include "av1_sequence.h"
#include "hevc_sps.h"
#include "heif_files.h"
#include "plugin_contract.h"

namespace quoddle::test {
namespace {

// The lossy sample (a grid of one tile) claiming 20000 x 20000 pixels, past the cap and within libheif's limits.
std::vector<uint8_t> HugeHeif() { return WithSides("formats/heif/lossy.heic", 45, 33, 20000, 20000); }

const PluginUnderTest kPlugin{"heif.spi", "*.heic;*.heif;*.hif", "HEIF file", {".heic"},
                              {"formats/heif/lossy.heic", "formats/heif/alpha.heic"}, HugeHeif};
INSTANTIATE_TEST_SUITE_P(Shipped, PluginContract, ::testing::Values(kPlugin), PluginName);

// Which plug-in claims a file is decided by the brands of its ftyp box alone: AVIF's brands win over HEIF's
// generic ones, so that the two never both claim a file.
TEST(HeifPlugin, BrandsDecideBetweenHeifAndAvif) {
  const struct {
    const char* name;
    std::vector<uint8_t> head;
    bool heif, avif;
  } cases[] = {
      {"heic", Ftyp("heic", {"mif1", "heic"}), true, false},
      {"mif1 only", Ftyp("mif1", {}), true, false},
      {"a compatible heix", Ftyp("isom", {"heix"}), true, false},
      {"msf1 and hevc", Ftyp("msf1", {"hevc"}), true, false},
      {"avif", Ftyp("avif", {"avif", "mif1", "miaf"}), false, true},
      {"mif1 with a compatible avif", Ftyp("mif1", {"miaf", "avif"}), false, true},
      {"avis", Ftyp("avis", {"msf1"}), false, true},
      {"an MP4 (isom, mp41)", Ftyp("isom", {"iso2", "mp41"}), false, false},
      {"heic beyond the box's size", Ftyp("isom", {"mp41", "heic"}, 20), false, false},
      {"a box smaller than 16 bytes", Ftyp("heic", {}, 12), false, false},
      {"no ftyp first", [] {
         std::vector<uint8_t> head = Ftyp("heic", {});
         head[4] = 'f', head[5] = 'r', head[6] = 'e', head[7] = 'e';
         return head;
       }(), false, false},
  };
  const LoadedPlugin heif("heif.spi");
  const LoadedPlugin avif("avif.spi");
  ASSERT_TRUE(heif.loaded() && avif.loaded());
  for (const auto& c : cases) {
    EXPECT_EQ(heif.Supports(c.head), c.heif) << c.name;
    EXPECT_EQ(avif.Supports(c.head), c.avif) << c.name;
  }
}

// GetPictureInfo's depth is the bits a pixel as coded: luma bits for each of three channels, and alpha's.
TEST(HeifPlugin, InfoGivesTheCodedSidesAndDepth) {
  const struct {
    const char* file;
    int32_t width, height;
    int16_t depth;
  } cases[] = {
      {"formats/heif/lossy.heic", 45, 33, 24},
      {"formats/heif/alpha.heic", 45, 33, 32},
      {"formats/heif/10bit.heic", 45, 33, 30},
      {"formats/avif/12bit.avif", 45, 33, 36},
      {"formats/heif/rotated-mirrored.heic", 45, 33, 24},  // as coded: the host turns it to 33 x 45
      {"formats/heif/cropped-rotated.heic", 21, 31, 24},   // cropped and turned by libheif
  };
  for (const auto& c : cases) {
    const LoadedPlugin plugin(std::string(c.file).ends_with(".avif") ? "avif.spi" : "heif.spi");
    SpiPictureInfo info{};
    ASSERT_EQ(plugin.PictureInfo(ReadBytes(DataPath(c.file)), info), SPI_SUCCESS) << c.file;
    EXPECT_EQ(info.width, c.width) << c.file;
    EXPECT_EQ(info.height, c.height) << c.file;
    EXPECT_EQ(info.colorDepth, c.depth) << c.file;
    std::free(info.info);
  }
}

// A header that claims more than its coded data holds is refused: a grid or an overlay is made at the sides its data
// gives, which must be the ispe's, before anything is decoded; a picture the coded data does not fill is found out
// after the decode, when libheif's picture is not the size the header said. (The estimate counts the largest item
// decoded, so a picture made from items larger than itself is charged for them.)
TEST(HeifPlugin, HeadersClaimingMoreThanTheDataHoldAreRefused) {
  const struct {
    const char* name;
    const char* plugin;
    std::vector<uint8_t> file;
    int32_t result;
  } cases[] = {
      {"HEVC 4:2:0, 8000 x 8000 (64 megapixels)", "heif.spi", WithSides("formats/heif/lossy.heic", 45, 33, 8000, 8000),
       SPI_BROKEN_DATA},
      {"HEVC with alpha, 4000 x 3000", "heif.spi", WithSides("formats/heif/alpha.heic", 45, 33, 4000, 3000),
       SPI_BROKEN_DATA},
      {"HEVC 4:2:0, 2000 x 2000", "heif.spi", WithSides("formats/heif/lossy.heic", 45, 33, 2000, 2000),
       SPI_BROKEN_DATA},
      {"AV1 4:4:4 10-bit, 3000 x 2000", "avif.spi", WithSides("formats/avif/10bit.avif", 45, 33, 3000, 2000),
       SPI_BROKEN_DATA},
      {"AV1 of 45 x 33 said to be 1000 x 1000", "avif.spi", WithSides("formats/avif/lossy.avif", 45, 33, 1000, 1000),
       SPI_BROKEN_DATA},
      {"a grid of 45 x 33 whose ispe says 1000 x 1000", "heif.spi",
       WithSides("formats/heif/lossy.heic", 45, 33, 1000, 1000, false), SPI_BROKEN_DATA},
      {"a grid of 45 x 33 whose ispe says 20000 x 20000", "heif.spi",
       WithSides("formats/heif/lossy.heic", 45, 33, 20000, 20000, false), SPI_BROKEN_DATA},
      {"a grid of 1000 x 1000 whose tile's ispe says 3000 x 3000", "heif.spi",
       WithSides(WithSides("formats/heif/lossy.heic", 45, 33, 1000, 1000), 64, 64, 3000, 3000, false), SPI_BROKEN_DATA},
      {"a grid of 45 x 33 whose tile's ispe says 8000 x 8000", "heif.spi",
       WithSides("formats/heif/lossy.heic", 64, 64, 8000, 8000, false), SPI_BROKEN_DATA},
      {"a grid listing itself as its tile", "heif.spi",
       ReadBytes(DataPath("regressions/heif/grid-made-from-itself.heic")), SPI_BROKEN_DATA},
      {"two meta boxes, of which libheif reads the last (7.5 s and 518 MB before)", "heif.spi",
       ReadBytes(DataPath("regressions/heif/two-meta-boxes.heic")), SPI_BROKEN_DATA},
      {"an iloc base offset declared 14 bytes long, which libheif reads from none (3.7 s and 1.4 GB before)",
       "avif.spi", ReadBytes(DataPath("regressions/avif/iloc-field-sizes-libheif-skips.avif")), SPI_BROKEN_DATA},
      {"a second meta box libheif cannot parse, so that it reads the first (6.4 s and 1.4 GB before)", "avif.spi",
       ReadBytes(DataPath("regressions/avif/second-meta-box-unreadable.avif")), SPI_BROKEN_DATA},
      {"an overlay of 45 x 33 whose data says 20000 x 20000", "heif.spi",
       ReadBytes(DataPath("regressions/heif/overlay-canvas-beyond-ispe.heic")), SPI_BROKEN_DATA},
      {"an overlay of 45 x 33 whose ispe says 1000 x 1000", "heif.spi",
       WithSides("formats/heif/overlay.heic", 45, 33, 1000, 1000, false), SPI_BROKEN_DATA},
      {"past the pixel cap", "heif.spi", HugeHeif(), SPI_BROKEN_DATA},
      {"past libheif's own limit of sides", "heif.spi",
       WithSides("formats/heif/lossy.heic", 45, 33, 1u << 30, 1, false), SPI_BROKEN_DATA},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeResult(LoadedPlugin(c.plugin), c.file, c.name), c.result) << c.name;
}

// AV1 streams built bit by bit, most significant bit first.
class Bits {
 public:
  Bits& Put(uint64_t value, int count) {
    for (int i = count - 1; i >= 0; --i, ++bit_) {
      if (bit_ % 8 == 0) bytes_.push_back(0);
      bytes_.back() |= static_cast<uint8_t>((value >> i & 1) << (7 - bit_ % 8));
    }
    return *this;
  }
  std::vector<uint8_t> get() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  int bit_ = 0;
};

// A sequence header whose largest frame is width x height, in 16-bit fields: the short form of still pictures, or
// the full one with timing and decoder model information and two operating points, the first carrying every
// optional field.
std::vector<uint8_t> SequenceHeader(uint32_t width, uint32_t height, bool reduced = true) {
  Bits bits;
  bits.Put(0, 3).Put(reduced ? 1 : 0, 1).Put(reduced ? 1 : 0, 1);  // seq_profile, still_picture, reduced header
  if (reduced) {
    bits.Put(0, 5);  // seq_level_idx
  } else {
    bits.Put(1, 1).Put(1001, 32).Put(60000, 32).Put(1, 1).Put(0b00100, 5);  // timing info, ticks a picture uvlc 3
    bits.Put(1, 1).Put(20, 5).Put(90000, 32).Put(4, 5).Put(9, 5);         // decoder model: delays of 21 bits
    bits.Put(1, 1).Put(1, 5);                                              // display delays, two points
    bits.Put(0x101, 12).Put(8, 5).Put(1, 1);                               // idc, level 8 and its tier
    bits.Put(1, 1).Put(123456, 21).Put(654321, 21).Put(1, 1).Put(1, 1).Put(9, 4);  // its model and delay
    bits.Put(0x303, 12).Put(3, 5).Put(0, 1).Put(0, 1);                     // level 3: no tier, nothing present
  }
  bits.Put(15, 4).Put(15, 4).Put(width - 1, 16).Put(height - 1, 16);
  return bits.Put(0x7FF, 11).get();  // the rest of the header, as far as the walk is concerned
}

// An OBU of `type` (1 a sequence header, 2 a temporal delimiter, 6 a frame) around `payload`, with its size field
// (leb128, padded to `sizeBytes`) unless that is 0, and an extension byte when asked.
std::vector<uint8_t> Obu(uint8_t type, const std::vector<uint8_t>& payload, int sizeBytes = 1,
                         bool extension = false) {
  std::vector<uint8_t> obu{static_cast<uint8_t>(type << 3 | (extension ? 4 : 0) | (sizeBytes > 0 ? 2 : 0))};
  if (extension) obu.push_back(0x20);
  for (int i = 0; i < sizeBytes; ++i) {
    obu.push_back(static_cast<uint8_t>((payload.size() >> (7 * i) & 0x7F) | (i + 1 < sizeBytes ? 0x80 : 0)));
  }
  obu.insert(obu.end(), payload.begin(), payload.end());
  return obu;
}

std::vector<uint8_t> Joined(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// The decoder takes av1C's configOBUs and the item's data as one stream, and allocates for the largest frame its
// sequence headers declare: every one of them counts, in either part, and one that cannot be read counts for
// nothing (the decoder refuses it itself).
TEST(HeifPlugin, LargestDeclaredFrameReadsEverySequenceHeaderOfTheStream) {
  const std::vector<uint8_t> frame = Obu(6, std::vector<uint8_t>(300, 0x5A), 2);
  const std::vector<uint8_t> small = SequenceHeader(45, 33);
  const std::vector<uint8_t> huge = SequenceHeader(40000, 30000, false);
  const struct {
    const char* name;
    std::vector<uint8_t> config, data;
    uint32_t width, height;
  } cases[] = {
      {"a still picture's short header", {}, Joined({Obu(2, {}), Obu(1, small), frame}), 45, 33},
      {"the full header", {}, Joined({Obu(2, {}), Obu(1, huge), frame}), 40000, 30000},
      {"in configOBUs only", Obu(1, huge), frame, 40000, 30000},
      {"a larger one after the first", Obu(1, small), Joined({Obu(1, small), frame, Obu(1, huge)}), 40000, 30000},
      {"the larger side of each", Obu(1, SequenceHeader(100, 20)), Obu(1, SequenceHeader(20, 100)), 100, 100},
      {"extension bytes and a 3-byte size", {}, Joined({Obu(2, {}, 1, true), Obu(1, huge, 3, true)}), 40000, 30000},
      {"running from configOBUs into the data", Obu(1, huge, 0), {}, 40000, 30000},
      {"its size field split between the two", Joined({Obu(1, small), {0x0A}}), Joined({{uint8_t(huge.size())}, huge}),
       40000, 30000},
      {"the last OBU without a size field", {}, Joined({frame, Obu(1, huge, 0)}), 40000, 30000},
      {"none", {}, Joined({Obu(2, {}), frame}), 0, 0},
      {"nothing at all", {}, {}, 0, 0},
      {"cut short", {}, Obu(1, std::vector<uint8_t>(huge.begin(), huge.begin() + 20)), 0, 0},
      {"an unreadable one before a readable one", {}, Joined({Obu(1, {0x00}), Obu(1, small)}), 45, 33},
      {"after an OBU that runs past the end", {}, Joined({{0x32, 0x7F}, Obu(1, huge)}), 0, 0},
      {"after the forbidden bit", {}, Joined({{0x80}, Obu(1, huge)}), 0, 0},
      {"after a size of more than 8 bytes", {}, Joined({{0x32}, std::vector<uint8_t>(9, 0xFF), Obu(1, huge)}), 0, 0},
  };
  for (const auto& c : cases) {
    const plugin::FrameSides sides =
        plugin::LargestDeclaredFrame(c.config.data(), c.config.size(), c.data.data(), c.data.size());
    EXPECT_EQ(sides.width, c.width) << c.name;
    EXPECT_EQ(sides.height, c.height) << c.name;
  }
}

// A file and what reading it must give: its information and its decode alike.
struct HeaderCase {
  const char* name;
  std::vector<uint8_t> file;
  int32_t result;
};

// Each case read through `plugin`: a refusal comes from the header already, before any decode.
template <size_t N>
void ExpectTheHeaderToDecide(const char* plugin, const HeaderCase (&cases)[N]) {
  const LoadedPlugin loaded(plugin);
  for (const auto& c : cases) {
    ASSERT_FALSE(c.file.empty()) << c.name;
    SpiPictureInfo info{};
    EXPECT_EQ(loaded.PictureInfo(c.file, info), c.result) << c.name;
    if (c.result == SPI_SUCCESS) std::free(info.info);
    EXPECT_EQ(DecodeResult(loaded, c.file, c.name), c.result) << c.name;
  }
}

// lossy.avif with its sequence header's max_frame_width_minus_1 (6 bits, 44 as stored) set to `widthMinus1`.
std::vector<uint8_t> LossyAvifOfFrameWidth(uint8_t widthMinus1) {
  std::vector<uint8_t> file = ReadBytes(DataPath("formats/avif/lossy.avif"));
  const std::vector<uint8_t> header{0x12, 0x00, 0x0A, 0x09, 0x18, 0x15, 0x6C, 0x81};
  const auto at = std::search(file.begin(), file.end(), header.begin(), header.end());
  if (at == file.end()) return {};
  at[6] = static_cast<uint8_t>((at[6] & 0xC0) | (widthMinus1 & 0x3F));  // after 4 + 2 bits of side widths
  return file;
}

// A sequence header declaring a larger frame than its item's ispe (each side rounded up to a multiple of 8) is
// refused from the header, before the decoder would allocate it: the fuzzed file's 45 x 33 item declares a frame
// of 30327 x 3791, for which the decoder took 1.4 GB before it found the data broken.
TEST(HeifPlugin, SequenceHeadersDeclaringFramesBeyondTheIspeAreRefusedAtOnce) {
  const HeaderCase cases[] = {
      {"the fuzzed file", ReadBytes(DataPath("regressions/avif/sequence-header-frame-beyond-ispe.avif")),
       SPI_BROKEN_DATA},
      {"a frame 64 wide in an item 45 wide", LossyAvifOfFrameWidth(63), SPI_BROKEN_DATA},
      {"a frame 49 wide in an item 45 wide", LossyAvifOfFrameWidth(48), SPI_BROKEN_DATA},
      {"the sample as it is", LossyAvifOfFrameWidth(44), SPI_SUCCESS},
  };
  ExpectTheHeaderToDecide("avif.spi", cases);
}

// An SPS NAL unit of `rbsp`, emulation prevention added as an encoder adds it.
std::vector<uint8_t> SpsNal(const std::vector<uint8_t>& rbsp) {
  std::vector<uint8_t> nal{33 << 1, 1};
  int zeros = 0;
  for (const uint8_t byte : rbsp) {
    if (zeros >= 2 && byte <= 3) {
      nal.push_back(3);
      zeros = 0;
    }
    nal.push_back(byte);
    zeros = byte == 0 ? zeros + 1 : 0;
  }
  return nal;
}

// An SPS NAL unit declaring a width x height picture: its profile_tier_level carries `subLayersMinus1` sub-layers,
// with a sub-layer profile for the odd ones and a level for every one but the first; chroma_format_idc 3 brings
// separate_colour_plane_flag.
std::vector<uint8_t> Sps(uint32_t width, uint32_t height, uint32_t subLayersMinus1 = 0, uint32_t chroma = 1) {
  const auto ue = [](Bits& bits, uint32_t value) {
    const uint64_t coded = uint64_t{value} + 1;
    int length = 0;
    while (coded >> length > 1) ++length;
    bits.Put(0, length).Put(coded, length + 1);
  };
  Bits bits;
  bits.Put(0, 4).Put(subLayersMinus1, 3).Put(1, 1);           // VPS id, sub-layers, temporal id nesting
  bits.Put(0x01600000, 32).Put(0x00B00000, 32).Put(0x5D, 32);  // general profile, its flags, level 93
  for (uint32_t i = 0; i < subLayersMinus1; ++i) bits.Put(i % 2, 1).Put(i > 0 ? 1 : 0, 1);
  if (subLayersMinus1 > 0) bits.Put(0, 2 * static_cast<int>(8 - subLayersMinus1));
  for (uint32_t i = 0; i < subLayersMinus1; ++i) {
    if (i % 2 != 0) bits.Put(0x7FFFFFFFFFF, 44).Put(0x7FFFFFFFFFF, 44);  // its profile: ones, which a skip must pass
    if (i > 0) bits.Put(0xFF, 8);
  }
  ue(bits, 0);
  ue(bits, chroma);
  if (chroma == 3) bits.Put(0, 1);
  ue(bits, width);
  ue(bits, height);
  return SpsNal(bits.Put(0b101, 3).get());  // a field of the rest, then the stop bit
}

// hvcC with lengthSizeMinusOne `lengthBytes` - 1 and one array of `nals`.
std::vector<uint8_t> Hvcc(const std::vector<std::vector<uint8_t>>& nals, uint32_t lengthBytes = 4) {
  std::vector<uint8_t> hvcc(22, 0);
  hvcc[21] = static_cast<uint8_t>(0xFC | (lengthBytes - 1));
  hvcc.insert(hvcc.end(), {1, 0x80 | 33, 0, static_cast<uint8_t>(nals.size())});
  for (const auto& nal : nals) {
    hvcc.insert(hvcc.end(), {static_cast<uint8_t>(nal.size() >> 8), static_cast<uint8_t>(nal.size())});
    hvcc.insert(hvcc.end(), nal.begin(), nal.end());
  }
  return hvcc;
}

// NAL units each led by a big-endian length of `lengthBytes` bytes, as an item's data holds them.
std::vector<uint8_t> Units(const std::vector<std::vector<uint8_t>>& nals, uint32_t lengthBytes = 4) {
  std::vector<uint8_t> data;
  for (const auto& nal : nals) {
    for (uint32_t i = lengthBytes; i-- > 0;) data.push_back(static_cast<uint8_t>(nal.size() >> (8 * i)));
    data.insert(data.end(), nal.begin(), nal.end());
  }
  return data;
}

// libde265 decodes the picture of the SPS it was given last, from hvcC's arrays or the item's data: every SPS counts,
// and one that cannot be read counts for nothing (the decoder refuses it itself).
TEST(HeifPlugin, LargestDeclaredPictureReadsEverySpsOfTheStream) {
  const std::vector<uint8_t> small = Sps(64, 64), huge = Sps(8192, 8192);
  const std::vector<uint8_t> slice(200, 0x26), bigSlice(300, 0x26), pps{34 << 1, 1, 0xC1, 0x73};  // IDR slices, a PPS
  // no sub-layers, a profile_tier_level of zeros, IDs 0 and chroma 1, then a width of 32 zeros and a one
  const std::vector<uint8_t> longSide =
      SpsNal(Bits().Put(0x01, 8).Put(0, 64).Put(0, 32).Put(0b1010, 4).Put(0, 32).Put(1, 1).Put(0, 32).Put(3, 2).get());
  const struct {
    const char* name;
    std::vector<uint8_t> config, data;
    uint32_t width, height;
  } cases[] = {
      {"in hvcC", Hvcc({small}), Units({slice}), 64, 64},
      {"in the data, after a smaller one in hvcC", Hvcc({small}), Units({pps, huge, slice}), 8192, 8192},
      {"the second of hvcC's", Hvcc({small, huge}), Units({slice}), 8192, 8192},
      {"the larger side of each", Hvcc({Sps(100, 20)}), Units({Sps(20, 100)}), 100, 100},
      {"NAL lengths of 2 bytes", Hvcc({small}, 2), Units({huge, slice}, 2), 8192, 8192},
      {"NAL lengths of 1 byte", Hvcc({}, 1), Units({huge}, 1), 8192, 8192},
      // libheif reads 4 bytes whatever hvcC says; a shorter length lines up with them while the units are short
      {"lengths of 4 bytes where hvcC says 3", Hvcc({small}, 3), Units({pps, huge}), 8192, 8192},
      {"lengths of 4 bytes where hvcC says 1, after a long unit", Hvcc({}, 1), Units({bigSlice, huge}), 8192, 8192},
      {"emulation prevention inside the sides", Hvcc({Sps(1u << 20, 1u << 24)}), {}, 1u << 20, 1u << 24},
      {"sub-layers, their profiles and levels", Hvcc({Sps(4000, 3000, 6)}), {}, 4000, 3000},
      {"the most sub-layers the field holds", Hvcc({Sps(4000, 3000, 7)}), {}, 4000, 3000},
      {"chroma 4:4:4", Hvcc({Sps(4000, 3000, 0, 3)}), {}, 4000, 3000},
      {"the widest side ue(v) holds", Hvcc({Sps(0xFFFFFFFE, 1)}), {}, 0xFFFFFFFE, 1},
      {"none", Hvcc({pps}), Units({slice}), 0, 0},
      {"without hvcC", {}, Units({huge}), 0, 0},
      {"cut short", Hvcc({std::vector<uint8_t>(huge.begin(), huge.begin() + 16)}), {}, 0, 0},
      {"a side of 32 leading zeros", Hvcc({small}), Units({longSide}), 64, 64},
      {"after a NAL unit that runs past the data", Hvcc({small}), Joined({{0, 0, 0x10, 0}, Units({huge})}), 64, 64},
      {"after an hvcC NAL unit that runs past it", Joined({Hvcc({small}), {0x20, 0}}), {}, 64, 64},
  };
  for (const auto& c : cases) {
    const plugin::FrameSides sides =
        plugin::LargestDeclaredPicture(c.config.data(), c.config.size(), c.data.data(), c.data.size());
    EXPECT_EQ(sides.width, c.width) << c.name;
    EXPECT_EQ(sides.height, c.height) << c.name;
  }
}

// lossy.heic with its tile's SPS declaring a picture `width` wide (64 … 126: ue(v) of the same 13 bits as its 64).
std::vector<uint8_t> LossyHeicOfPictureWidth(uint32_t width) {
  std::vector<uint8_t> file = ReadBytes(DataPath("formats/heif/lossy.heic"));
  const std::vector<uint8_t> sides{0x1E, 0xA0, 0x20, 0x81, 0x05};  // level, then ue(v)s: 0, 1, 64, 64
  const auto at = std::search(file.begin(), file.end(), sides.begin(), sides.end());
  if (at == file.end()) return {};
  const uint32_t bits = width + 1 - 64;  // the 6 bits after 0000001
  at[2] = static_cast<uint8_t>(0x20 | bits >> 1);
  at[3] = static_cast<uint8_t>((at[3] & 0x7F) | (bits & 1) << 7);
  return file;
}

// An SPS declaring a larger picture than its item's ispe (each side rounded up to a multiple of 8) is refused from
// the header, before libde265 decodes it: the 64 x 64 tile of lossy.heic whose SPS says 8192 x 8192 took 7.6 s and
// 301 MB, and libheif then pasted the picture into the grid as if nothing were wrong; with the SPS in the data
// instead, 4.9 to 11.6 s and 365 MB.
TEST(HeifPlugin, SpsDeclaringPicturesBeyondTheIspeAreRefusedAtOnce) {
  const HeaderCase cases[] = {
      {"8192 x 8192 in a tile of 64 x 64", ReadBytes(DataPath("regressions/heif/sps-picture-beyond-ispe.heic")),
       SPI_BROKEN_DATA},
      {"8192 x 8192 in the tile's data, NAL lengths of 4 bytes where hvcC says 3",
       ReadBytes(DataPath("regressions/heif/sps-in-data-beyond-ispe.heic")), SPI_BROKEN_DATA},
      {"a picture 65 wide in a tile 64 wide", LossyHeicOfPictureWidth(65), SPI_BROKEN_DATA},
      {"a picture 120 wide in a tile 64 wide", LossyHeicOfPictureWidth(120), SPI_BROKEN_DATA},
      {"the sample as it is", LossyHeicOfPictureWidth(64), SPI_SUCCESS},
  };
  ExpectTheHeaderToDecide("heif.spi", cases);
}

// lossy.heic with the second half of its mdat's payload (its tiles' coded data) turned to zeros, as a download cut
// short into a file made at its full size leaves it.
std::vector<uint8_t> LossyHeicEndingInZeros() {
  std::vector<uint8_t> file = ReadBytes(DataPath("formats/heif/lossy.heic"));
  const std::vector<uint8_t> type{'m', 'd', 'a', 't'};
  const auto at = std::search(file.begin(), file.end(), type.begin(), type.end());
  if (at - file.begin() < 4) return {};
  const size_t start = static_cast<size_t>(at - file.begin()) + 4;
  const size_t size = size_t{file[start - 8]} << 24 | size_t{file[start - 7]} << 16 | size_t{file[start - 6]} << 8 |
                      size_t{file[start - 5]};
  const size_t end = std::min(file.size(), start - 8 + size);
  std::fill(file.begin() + static_cast<ptrdiff_t>(start + (end - start) / 2),
            file.begin() + static_cast<ptrdiff_t>(end), 0);
  return file;
}

// Zeros where an HEVC stream must be (a NAL unit of length 0, or three zero bytes inside one, which emulation
// prevention never leaves in a stream) are refused from the header: libde265 decodes them into a whole picture.
TEST(HeifPlugin, ZerosInsideTheHevcDataAreRefusedFromTheHeader) {
  const std::vector<uint8_t> slice(200, 0x26);
  std::vector<uint8_t> zeroed = slice, prevented = slice;
  std::fill_n(zeroed.begin() + 100, 3, 0);
  prevented[100] = prevented[101] = 0;
  prevented[102] = 3;
  const struct {
    const char* name;
    std::vector<uint8_t> data;
    bool zeros;
  } cases[] = {
      {"sound units", Units({slice, slice}), false},
      {"00 00 03 inside a unit", Units({prevented}), false},
      {"three zeros inside a unit", Units({slice, zeroed}), true},
      {"a unit of length 0", Joined({Units({slice}), {0, 0, 0, 0}, Units({slice})}), true},
      {"zeros after a length that runs past the data", Joined({{0, 0, 0x10, 0}, std::vector<uint8_t>(8, 0)}), false},
  };
  for (const auto& c : cases) EXPECT_EQ(plugin::HevcDataHasZeroRuns(c.data.data(), c.data.size()), c.zeros) << c.name;
  const HeaderCase files[] = {{"lossy.heic ending in zeros", LossyHeicEndingInZeros(), SPI_BROKEN_DATA}};
  ExpectTheHeaderToDecide("heif.spi", files);
}

// Fills the heap's free blocks of many sizes with `byte`, as earlier work of the process leaves them; returns the
// last byte written, so that the compiler keeps the blocks.
uint8_t ScribbleOverFreedHeap(uint8_t byte) {
  std::vector<std::vector<uint8_t>> blocks;
  for (size_t size = 4096; size <= (size_t{16} << 20); size *= 2) blocks.emplace_back(size, byte);
  return blocks.back().back();
}

// libde265 leaves some samples of this damaged stream unwritten: they must not show what the heap held before the
// decode, so every decode of the file gives the same picture.
TEST(HeifPlugin, SamplesADamagedStreamLeavesUnsetAreTheSameEveryTime) {
  const LoadedPlugin plugin("heif.spi");
  ASSERT_TRUE(plugin.loaded());
  const auto file = ReadBytes(DataPath("regressions/heif/samples-left-unset-by-the-decoder.heic"));
  // Its damage left runs of zeros in the stream, which the plug-in now refuses from the header; were it decoded,
  // every decode must still give the same picture.
  PluginPicture first;
  plugin.Decode(file, first);
  ASSERT_TRUE(first.result == SPI_SUCCESS || first.result == SPI_BROKEN_DATA) << first.result;
  for (const uint8_t scribble : {0x00, 0xff, 0x5a}) {
    ASSERT_EQ(ScribbleOverFreedHeap(scribble), scribble);
    PluginPicture again;
    plugin.Decode(file, again);
    ASSERT_EQ(again.result, first.result);
    if (first.result == SPI_SUCCESS) {
      EXPECT_EQ(ReadDib(again).rgb, ReadDib(first).rgb) << "after " << int{scribble};
    }
  }
}

}  // namespace
}  // namespace quoddle::test
