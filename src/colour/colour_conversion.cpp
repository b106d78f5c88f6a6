// A picture's colour description made into a colour table: its profile checked and opened with Little CMS, the
// conversion into sRGB made once, and sampled into the table's cheapest shape that holds it.
#include "colour/colour_conversion.h"

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "colour/described_profile.h"

namespace quoddle {

namespace {

struct ProfileCloser {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

struct TransformDeleter {
  void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
using Transform = std::unique_ptr<void, TransformDeleter>;

constexpr cmsUInt32Number kIntent = INTENT_RELATIVE_COLORIMETRIC;
constexpr cmsUInt32Number kFlags = cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOCACHE;

// The deviation from adding up the channels' shares that still counts as none: under a tenth of the darkest sRGB
// step, in linear light.
constexpr double kSeparableSlack = 2e-5;

Transform MakeTransform(cmsHPROFILE from, cmsUInt32Number inFormat, cmsHPROFILE to, cmsUInt32Number outFormat,
                        cmsUInt32Number flags = kFlags) {
  return Transform(cmsCreateTransform(from, inFormat, to, outFormat, kIntent, flags));
}

using Rgb = std::array<float, 3>;  // blue, green, red

// Linear light 0 … kLinearOne as sRGB levels, the same for every picture: made once, from the grays between the two
// profiles.
const std::vector<uint8_t>& SrgbEncoding() {
  static const std::vector<uint8_t> encoding = [] {
    std::vector<uint8_t> levels(ColourTable::kEncodeSize);
    const Profile linear(LinearSrgbProfile());
    const Profile srgb(cmsCreate_sRGBProfile());
    const Transform encode = MakeTransform(linear.get(), TYPE_BGR_FLT, srgb.get(), TYPE_BGR_FLT);
    if (!encode) throw std::logic_error("Little CMS makes no conversion from linear sRGB to sRGB");
    std::vector<Rgb> grays(levels.size());
    for (size_t i = 0; i < grays.size(); ++i) grays[i].fill(static_cast<float>(i) / ColourTable::kLinearOne);
    std::vector<Rgb> coded(levels.size());
    cmsDoTransform(encode.get(), grays.data(), coded.data(), static_cast<cmsUInt32Number>(grays.size()));
    for (size_t i = 0; i < levels.size(); ++i) {
      levels[i] = static_cast<uint8_t>(std::lround(std::clamp(coded[i][1], 0.0F, 1.0F) * 255.0F));
    }
    return levels;
  }();
  return encoding;
}

// The table of an RGB conversion that is a sum of each channel's share in linear light (matrix and curves: every
// conversion between profiles of primaries and tone curves); none when a lattice of colours shows it is not.
std::optional<ColourTable> SeparableTable(cmsHPROFILE from) {
  const Profile linear(LinearSrgbProfile());
  const Transform toLight = MakeTransform(from, TYPE_BGR_FLT, linear.get(), TYPE_BGR_FLT);
  if (!toLight) return std::nullopt;
  // Black, then each channel's 256 levels with the others at 0.
  std::vector<Rgb> in(1 + 3 * 256, Rgb{});
  for (size_t j = 0; j < 3; ++j) {
    for (size_t v = 0; v < 256; ++v) in[1 + j * 256 + v][j] = static_cast<float>(v) / 255.0F;
  }
  std::vector<Rgb> out(in.size());
  cmsDoTransform(toLight.get(), in.data(), out.data(), static_cast<cmsUInt32Number>(in.size()));
  const Rgb black = out[0];
  const auto share = [&](size_t c, size_t j, size_t v) { return out[1 + j * 256 + v][c] - black[c]; };
  // A lattice of colours, 5 levels a channel: each must be black plus its channels' shares.
  std::vector<Rgb> probe;
  std::vector<std::array<size_t, 3>> levels;
  for (size_t b = 0; b < 256; b += 63) {
    for (size_t g = 0; g < 256; g += 63) {
      for (size_t r = 0; r < 256; r += 63) {
        const auto level = [](size_t v) { return static_cast<float>(v) / 255.0F; };
        probe.push_back({level(b), level(g), level(r)});
        levels.push_back({b, g, r});
      }
    }
  }
  std::vector<Rgb> probed(probe.size());
  cmsDoTransform(toLight.get(), probe.data(), probed.data(), static_cast<cmsUInt32Number>(probe.size()));
  for (size_t i = 0; i < probe.size(); ++i) {
    for (size_t c = 0; c < 3; ++c) {
      const double sum = black[c] + share(c, 0, levels[i][0]) + share(c, 1, levels[i][1]) + share(c, 2, levels[i][2]);
      if (!(std::fabs(sum - probed[i][c]) <= kSeparableSlack)) return std::nullopt;  // NaN is no sum either
    }
  }
  std::vector<int32_t> shares(size_t{3} * 3 * 256);
  for (size_t c = 0; c < 3; ++c) {
    for (size_t j = 0; j < 3; ++j) {
      for (size_t v = 0; v < 256; ++v) {
        // Black goes with the first channel's shares, so that the three add up to the whole.
        const double light = share(c, j, v) + (j == 0 ? black[c] : 0.0F);
        const double scaled = std::round(light * ColourTable::kLinearOne);
        if (!(std::fabs(scaled) <= ColourTable::kMaxShare)) return std::nullopt;
        shares[(c * 3 + j) * 256 + v] = static_cast<int32_t>(scaled);
      }
    }
  }
  return ColourTable::Separable(std::move(shares), SrgbEncoding());
}

// The table of any RGB conversion: sampled at the lattice's points.
std::optional<ColourTable> GridTable(cmsHPROFILE from) {
  const Profile srgb(cmsCreate_sRGBProfile());
  const Transform convert = MakeTransform(from, TYPE_BGR_16, srgb.get(), TYPE_BGR_16);
  if (!convert) return std::nullopt;
  constexpr int32_t kLast = ColourTable::kGridPoints - 1;
  std::vector<uint16_t> points;
  points.reserve(size_t{ColourTable::kGridSize} * 3);
  for (int32_t b = 0; b <= kLast; ++b) {
    for (int32_t g = 0; g <= kLast; ++g) {
      for (int32_t r = 0; r <= kLast; ++r) {
        for (const int32_t level : {b, g, r}) points.push_back(static_cast<uint16_t>(level * 65535 / kLast));
      }
    }
  }
  std::vector<uint16_t> lattice(points.size());
  cmsDoTransform(convert.get(), points.data(), lattice.data(), ColourTable::kGridSize);
  return ColourTable::Grid(std::move(lattice));
}

// The table of a gray conversion: a gray level's sRGB colour, the same curve for every channel of a gray row.
std::optional<ColourTable> GrayTable(cmsHPROFILE from) {
  const Profile srgb(cmsCreate_sRGBProfile());
  const Transform convert = MakeTransform(from, TYPE_GRAY_8, srgb.get(), TYPE_BGR_8);
  if (!convert) return std::nullopt;
  std::array<uint8_t, 256> gray{};
  for (size_t v = 0; v < gray.size(); ++v) gray[v] = static_cast<uint8_t>(v);
  std::vector<uint8_t> bgr(size_t{3} * 256);
  cmsDoTransform(convert.get(), gray.data(), bgr.data(), 256);
  std::vector<uint8_t> curves(size_t{3} * 256);
  for (size_t c = 0; c < 3; ++c) {
    for (size_t v = 0; v < 256; ++v) curves[c * 256 + v] = bgr[v * 3 + c];
  }
  return ColourTable::Curves(std::move(curves));
}

uint32_t BigEndian32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

// Why `profile` is refused before Little CMS opens it, or "" when it is not.
std::string ProfileFault(const std::vector<uint8_t>& profile) {
  constexpr size_t kHeaderAndCount = 132;  // the 128-byte header and the tag count
  if (profile.size() > kMaxColourProfileBytes) {
    return "its colour profile has " + std::to_string(profile.size()) + " bytes, more than a profile may have (" +
           std::to_string(kMaxColourProfileBytes) + ")";
  }
  if (profile.size() < kHeaderAndCount) {
    return "its colour profile is cut short: " + std::to_string(profile.size()) + " bytes";
  }
  if (const uint32_t declared = BigEndian32(profile.data()); declared > profile.size()) {
    return "its colour profile is cut short: " + std::to_string(profile.size()) + " of " + std::to_string(declared) +
           " bytes";
  }
  return "";
}

// The conversion from an opened profile: its table, unless it is sRGB within the tolerance.
ColourConversion ConversionFrom(cmsHPROFILE from) {
  std::optional<ColourTable> table;
  const cmsColorSpaceSignature space = cmsGetColorSpace(from);
  if (space == cmsSigRgbData) {
    table = SeparableTable(from);
    if (!table) table = GridTable(from);
  } else if (space == cmsSigGrayData) {
    table = GrayTable(from);
  } else {
    return {std::nullopt, "its colour profile is not for RGB or gray samples"};
  }
  if (!table) return {std::nullopt, "Little CMS cannot convert from its colour profile"};
  if (table->NearIdentity(kSrgbToleranceLevels)) return {};
  return {std::move(table), ""};
}

}  // namespace

ColourConversion ConversionFor(const ColourDescription& description) {
  using Kind = ColourDescription::Kind;
  switch (description.kind) {
    case Kind::kNone:
    case Kind::kSrgb: return {};
    case Kind::kCodePoints:
      if (SrgbCodePoints(description)) return {};
      [[fallthrough]];
    case Kind::kGamma: {
      const Profile profile(DescribedProfile(description));
      if (!profile) return {};
      return ConversionFrom(profile.get());
    }
    case Kind::kIcc: {
      if (std::string fault = ProfileFault(description.profile); !fault.empty()) return {std::nullopt, fault};
      const Profile profile(cmsOpenProfileFromMem(description.profile.data(),
                                                  static_cast<cmsUInt32Number>(description.profile.size())));
      if (!profile) return {std::nullopt, "Little CMS refuses its colour profile"};
      return ConversionFrom(profile.get());
    }
  }
  return {};
}

}  // namespace quoddle
