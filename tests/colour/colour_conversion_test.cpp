// The colour tables against Little CMS's own 8-bit conversion, the descriptions that convert nothing, the profiles
// that are refused with a warning, and the tables as bytes.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "colour/colour_conversion.h"
#include "colour/colour_table.h"
#include "colour_oracle.h"
#include "base/error.h"

namespace quoddle {
namespace {

// A file that cannot be opened gives an empty vector and no error, since the iterator of a failed
// stream equals the end at once; the test of the Debian profile relies on this.
std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

using test::SavedProfile;

// The code-point fields keep their defaults, as `kind` alone says that `profile` holds the
// description.
ColourDescription Icc(std::vector<uint8_t> profile) {
  ColourDescription description;
  description.kind = ColourDescription::Kind::kIcc;
  description.profile = std::move(profile);
  return description;
}

// Every 5th level of each channel, as one picture.
Picture Lattice() {
  // 52 levels, because 5 * 51 = 255 takes in both ends. Blue picks the row, green a block of 52
  // pixels and red the pixel in it: b = 1, g = 2, r = 3 is row 1, column 107, with the bytes 5,
  // 10, 15.
  Picture picture(52 * 52, 52);
  for (int32_t b = 0; b < 52; ++b) {
    for (int32_t g = 0; g < 52; ++g) {
      for (int32_t r = 0; r < 52; ++r) {
        uint8_t* pixel = picture.row(b) + 3 * (g * 52 + r);
        pixel[0] = static_cast<uint8_t>(5 * b);
        pixel[1] = static_cast<uint8_t>(5 * g);
        pixel[2] = static_cast<uint8_t>(5 * r);
      }
    }
  }
  return picture;
}

// The largest difference of a byte between the table's conversion of the lattice and Little CMS's.
int32_t LargestDifference(const ColourTable& table, const std::vector<uint8_t>& profile) {
  // The expected picture comes from the profile's bytes alone, so a table made from another
  // description of the same colours can be measured against it too.
  const Picture lattice = Lattice();
  cmsHPROFILE opened = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
  const Picture expected = test::LcmsConverted(lattice, opened);
  cmsCloseProfile(opened);
  int32_t largest = 0;
  std::vector<uint8_t> ours(3 * static_cast<size_t>(lattice.width()));
  for (int32_t y = 0; y < lattice.height(); ++y) {
    table.Apply(lattice.row(y), ours.data(), lattice.width());
    // Both bytes are promoted to int before the subtraction, so 3 less 5 is -2, and its absolute
    // value 2, rather than 254.
    for (size_t i = 0; i < ours.size(); ++i) largest = std::max(largest, std::abs(ours[i] - expected.row(y)[i]));
  }
  return largest;
}

const std::string kIccFolder = "/usr/share/color/icc/";

TEST(ColourConversion, WideGamutProfilesConvertAsLittleCmsDoesWithinALevel) {
  struct Case {
    const char* profile;
    ColourTable::Kind kind;
  };
  for (const Case& c : {Case{"colour/adobe-rgb.icc", ColourTable::Kind::kSeparable},
                        Case{"colour/display-p3.icc", ColourTable::Kind::kSeparable}}) {
    SCOPED_TRACE(c.profile);
    const std::vector<uint8_t> profile = FileBytes(std::string(QUODDLE_TESTDATA_DIR) + "/" + c.profile);
    const ColourConversion conversion = ConversionFor(Icc(profile));
    // An assertion that ends the test, as the lines after it dereference the table.
    ASSERT_TRUE(conversion.table);
    // The kind is compared as well as the colours: a profile that ended up in another kind of
    // table could still pass the bound of one level.
    EXPECT_EQ(conversion.table->kind(), c.kind);
    EXPECT_EQ(conversion.warning, "");
    EXPECT_LE(LargestDifference(*conversion.table, profile), 1);
  }
}

TEST(ColourConversion, SrgbAndWhatIsSrgbWithinALevelConvertNothing) {
  ColourDescription sRGB;
  sRGB.kind = ColourDescription::Kind::kSrgb;
  ColourDescription codePoints;
  codePoints.kind = ColourDescription::Kind::kCodePoints;
  codePoints.primaries = 1, codePoints.transfer = 13, codePoints.matrix = 6;
  ColourDescription hdr = codePoints;
  hdr.primaries = 9, hdr.transfer = 16;  // BT.2020 with PQ: needs a tone mapping, read as sRGB
  // No table must come with no warning here: an empty table alone would also fit a refused
  // profile.
  for (const ColourDescription& description :
       {ColourDescription{}, sRGB, codePoints, hdr, Icc(SavedProfile(cmsCreate_sRGBProfile()))}) {
    const ColourConversion conversion = ConversionFor(description);
    EXPECT_FALSE(conversion.table);
    EXPECT_EQ(conversion.warning, "");
  }
  const std::vector<uint8_t> debian = FileBytes(kIccFolder + "sRGB.icc");  // icc-profiles-free
  // Where the package is not installed the vector is empty and the check is left out.
  if (!debian.empty()) {
    EXPECT_FALSE(ConversionFor(Icc(debian)).table);
  }
}

TEST(ColourConversion, DisplayP3CodePointsConvertAsTheDisplayP3Profile) {
  ColourDescription p3;
  p3.kind = ColourDescription::Kind::kCodePoints;
  p3.primaries = 12, p3.transfer = 13, p3.matrix = 6;
  const ColourConversion conversion = ConversionFor(p3);
  ASSERT_TRUE(conversion.table);
  // The table is made from the code points and the reference from the profile file, so the two
  // descriptions have to agree with each other.
  const std::vector<uint8_t> profile = FileBytes(std::string(QUODDLE_TESTDATA_DIR) + "/colour/display-p3.icc");
  EXPECT_LE(LargestDifference(*conversion.table, profile), 1);
}

TEST(ColourConversion, GrayProfilesGiveOneCurveAChannel) {
  cmsToneCurve* curve = cmsBuildGamma(nullptr, 1.8);
  const std::vector<uint8_t> profile = SavedProfile(cmsCreateGrayProfile(cmsD50_xyY(), curve));
  // The curve can go now: SavedProfile has already turned the profile into bytes and closed it.
  cmsFreeToneCurve(curve);
  const ColourConversion conversion = ConversionFor(Icc(profile));
  ASSERT_TRUE(conversion.table);
  EXPECT_EQ(conversion.table->kind(), ColourTable::Kind::kCurves);
  Picture grays(256, 1);
  // Pixel v holds v in all three bytes, so each gray occurs once, and the oracle, which reads only
  // green for a gray profile, sees the same gray as the table.
  for (int32_t v = 0; v < 256; ++v) std::fill_n(grays.row(0) + 3 * v, 3, static_cast<uint8_t>(v));
  cmsHPROFILE opened = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
  const Picture expected = test::LcmsConverted(grays, opened);
  cmsCloseProfile(opened);
  std::vector<uint8_t> ours(3 * 256);
  conversion.table->Apply(grays.row(0), ours.data(), 256);
  // All 768 bytes must be equal; the one level allowed to the wide-gamut profiles is not allowed
  // here.
  EXPECT_TRUE(std::equal(ours.begin(), ours.end(), expected.row(0)));
}

// Refused profiles: each is one warning, and the picture is read as sRGB.
TEST(ColourConversion, HostileProfilesAreRefusedWithAWarning) {
  const std::vector<uint8_t> adobe = FileBytes(std::string(QUODDLE_TESTDATA_DIR) + "/colour/adobe-rgb.icc");
  std::vector<uint8_t> cut(adobe.begin(), adobe.begin() + 300);
  std::vector<uint8_t> huge = adobe;
  huge.resize(kMaxColourProfileBytes + 1);
  std::vector<uint8_t> garbage(1000, 0x5A);
  // An ICC profile starts with its size, high byte first: 0x03E8 is 1,000. With the length right,
  // the refusal has to come from Little CMS and not from the check for a cut profile.
  garbage[0] = 0, garbage[1] = 0, garbage[2] = 0x03, garbage[3] = 0xE8;  // declares its 1,000 bytes
  std::vector<uint8_t> wrongTags = adobe;
  // The 128-byte header and the four-byte tag count stay whole, so the declared size still
  // matches.
  for (size_t i = 132; i < wrongTags.size(); ++i) wrongTags[i] ^= 0xFF;  // every tag's place and size
  struct Case {
    const char* what;
    std::vector<uint8_t> profile;
    const char* warning;
  };
  for (const Case& c : {Case{"cut short", cut, "its colour profile is cut short: 300 of 580 bytes"},
                        Case{"tiny", std::vector<uint8_t>(40, 1), "its colour profile is cut short: 40 bytes"},
                        Case{"over 4 MiB", huge, "its colour profile has 4194305 bytes, more than a profile may have"},
                        Case{"garbage", garbage, "Little CMS refuses its colour profile"},
                        Case{"tags out of the profile", wrongTags, ""},
                        Case{"Lab", SavedProfile(cmsCreateLab4Profile(nullptr)),
                             "its colour profile is not for RGB or gray samples"}}) {
    SCOPED_TRACE(c.what);
    const ColourConversion conversion = ConversionFor(Icc(c.profile));
    EXPECT_FALSE(conversion.table);
    EXPECT_NE(conversion.warning, "");
    // `rfind` from position 0 tests for a prefix. The empty text of the wrong tags' case matches
    // any warning, so there only the line above demands one.
    EXPECT_EQ(conversion.warning.rfind(c.warning, 0), 0u) << conversion.warning;
  }
}

TEST(ColourTable, BytesGoBackIntoTheSameTableAndMisshapenOnesAreRefused) {
  ColourDescription p3;
  p3.kind = ColourDescription::Kind::kCodePoints;
  p3.primaries = 12, p3.transfer = 13;
  // Copied out of the temporary conversion, which is gone after this statement.
  const ColourTable table = *ConversionFor(p3).table;
  const std::vector<uint8_t> bytes = table.Serialize();
  const ColourTable again = ColourTable::Parse(bytes);
  const Picture lattice = Lattice();
  std::vector<uint8_t> first(3 * static_cast<size_t>(lattice.width())), second(first.size());
  // Row 7 has blue at 35 and every pair of the lattice's green and red levels.
  table.Apply(lattice.row(7), first.data(), lattice.width());
  again.Apply(lattice.row(7), second.data(), lattice.width());
  EXPECT_EQ(first, second);
  std::vector<uint8_t> share = bytes;
  // Index 44 passes one leading byte and ten four-byte values and falls on the last byte of the
  // eleventh. The length stays right, so only a look at the value itself can refuse these bytes.
  share[1 + 4 * 10 + 3] = 0x7F;  // a share far beyond linear light's range
  for (const std::vector<uint8_t>& wrong :
       {std::vector<uint8_t>{}, std::vector<uint8_t>{9}, std::vector<uint8_t>(bytes.begin(), bytes.end() - 1), share}) {
    EXPECT_THROW((void)ColourTable::Parse(wrong), FormatError);
  }
}

TEST(ColourTable, TheLatticeInterpolatesBetweenItsPoints) {
  // Each output channel as 255 less the input: the tetrahedra give it back exactly at every level.
  std::vector<uint16_t> lattice;
  constexpr int32_t kLast = ColourTable::kGridPoints - 1;
  for (int32_t b = 0; b <= kLast; ++b) {
    for (int32_t g = 0; g <= kLast; ++g) {
      for (int32_t r = 0; r <= kLast; ++r) {
        // Three entries a point, in the order blue, green, red, with red moving fastest. Level 0
        // gives 65535 and level kLast exactly 0; multiplying before dividing keeps the integer
        // steps between them even.
        for (const int32_t level : {b, g, r}) lattice.push_back(static_cast<uint16_t>(65535 - level * 65535 / kLast));
      }
    }
  }
  const ColourTable table = ColourTable::Grid(lattice);
  const Picture in = Lattice();
  std::vector<uint8_t> out(3 * static_cast<size_t>(in.width()));
  // Rows 0, 13, 26 and 39 are enough: blue at 0, 65, 130 and 195, each with all greens and reds. A
  // blue of 65 must come out as 190.
  for (int32_t y = 0; y < in.height(); y += 13) {
    table.Apply(in.row(y), out.data(), in.width());
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], 255 - in.row(y)[i]);
  }
}

}  // namespace
}  // namespace quoddle
