// Profiles made from code points and from a PNG's gamma and chromaticities, for Little CMS to convert from.
#include "colour/described_profile.h"

#include <array>
#include <optional>

namespace quoddle {

namespace {

constexpr cmsCIExyY kD65{0.3127, 0.3290, 1.0};
constexpr cmsCIExyY kIlluminantC{0.310, 0.316, 1.0};
constexpr cmsCIExyY kDciWhite{0.314, 0.351, 1.0};

struct Primaries {
  cmsCIExyY white;
  cmsCIExyYTRIPLE rgb;
};

constexpr cmsCIExyYTRIPLE kBt709{{0.640, 0.330, 1.0}, {0.300, 0.600, 1.0}, {0.150, 0.060, 1.0}};
constexpr cmsCIExyYTRIPLE kSmpte170{{0.630, 0.340, 1.0}, {0.310, 0.595, 1.0}, {0.155, 0.070, 1.0}};
constexpr cmsCIExyYTRIPLE kP3{{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};

// The primaries a code number names (the colour primaries of the video codings' shared table); unknown numbers,
// and the XYZ of 10, have none.
std::optional<Primaries> PrimariesOf(uint16_t code) {
  switch (code) {
    case 1:
    case 2: return Primaries{kD65, kBt709};  // 2, unspecified, is read as sRGB's
    case 4: return Primaries{kIlluminantC, {{0.67, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.14, 0.08, 1.0}}};
    case 5: return Primaries{kD65, {{0.64, 0.33, 1.0}, {0.29, 0.60, 1.0}, {0.15, 0.06, 1.0}}};
    case 6:
    case 7: return Primaries{kD65, kSmpte170};
    case 8: return Primaries{kIlluminantC, {{0.681, 0.319, 1.0}, {0.243, 0.692, 1.0}, {0.145, 0.049, 1.0}}};
    case 9: return Primaries{kD65, {{0.708, 0.292, 1.0}, {0.170, 0.797, 1.0}, {0.131, 0.046, 1.0}}};
    case 11: return Primaries{kDciWhite, kP3};
    case 12: return Primaries{kD65, kP3};
    case 22: return Primaries{kD65, {{0.630, 0.340, 1.0}, {0.295, 0.605, 1.0}, {0.155, 0.077, 1.0}}};
    default: return std::nullopt;
  }
}

// A curve from coded value to linear light, Y = (aX + b)^g above d and cX below (Little CMS's parametric type 4), or
// a plain power (type 1) when only g is given.
struct Transfer {
  int32_t type;
  std::array<double, 5> parameters;  // g, a, b, c, d
};

// The transfer a code number names, for the SDR ones; PQ and HLG, which need a tone mapping, and unknown numbers have
// none.
std::optional<Transfer> TransferOf(uint16_t code) {
  constexpr Transfer kSrgb{4, {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045}};
  constexpr Transfer kBt709{4, {1 / 0.45, 1 / 1.099, 0.099 / 1.099, 1 / 4.5, 0.081}};
  switch (code) {
    case 1:
    case 6:
    case 14:
    case 15: return kBt709;
    case 2:
    case 13: return kSrgb;  // 2, unspecified, is read as sRGB's
    case 4: return Transfer{1, {2.2}};
    case 5: return Transfer{1, {2.8}};
    case 7: return Transfer{4, {1 / 0.45, 1 / 1.1115, 0.1115 / 1.1115, 1 / 4.0, 0.0913}};
    case 8: return Transfer{1, {1.0}};
    default: return std::nullopt;
  }
}

cmsHPROFILE RgbProfile(const Primaries& primaries, const Transfer& transfer) {
  cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, transfer.type, transfer.parameters.data());
  if (curve == nullptr) return nullptr;
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&primaries.white, &primaries.rgb, curves);
  cmsFreeToneCurve(curve);
  return profile;
}

// A chromaticity of a PNG's cHRM, × 100,000, as a point of the xy plane.
cmsCIExyY Chromaticity(uint32_t x, uint32_t y) { return {x / 100000.0, y / 100000.0, 1.0}; }

cmsHPROFILE GammaProfile(const ColourDescription& description) {
  // 0.01 to 10: a gamma further out is no picture's (and a curve that steep is all black or all white).
  if (description.gamma < 10000 || description.gamma > 10000000) return nullptr;
  Primaries primaries{kD65, kBt709};
  const auto& c = description.chromaticities;
  if (c != decltype(description.chromaticities){}) {
    for (const uint32_t value : c) {
      if (value == 0 || value > 100000) return nullptr;  // outside the xy plane's square
    }
    primaries = {Chromaticity(c[0], c[1]),
                 {Chromaticity(c[2], c[3]), Chromaticity(c[4], c[5]), Chromaticity(c[6], c[7])}};
  }
  return RgbProfile(primaries, Transfer{1, {100000.0 / description.gamma}});
}

}  // namespace

cmsHPROFILE DescribedProfile(const ColourDescription& description) {
  if (description.kind == ColourDescription::Kind::kGamma) return GammaProfile(description);
  if (description.kind != ColourDescription::Kind::kCodePoints) return nullptr;
  const std::optional<Primaries> primaries = PrimariesOf(description.primaries);
  const std::optional<Transfer> transfer = TransferOf(description.transfer);
  if (!primaries || !transfer) return nullptr;
  return RgbProfile(*primaries, *transfer);
}

bool SrgbCodePoints(const ColourDescription& description) {
  return (description.primaries == 1 || description.primaries == 2) &&
         (description.transfer == 13 || description.transfer == 2);
}

cmsHPROFILE LinearSrgbProfile() { return RgbProfile({kD65, kBt709}, Transfer{1, {1.0}}); }

}  // namespace quoddle
