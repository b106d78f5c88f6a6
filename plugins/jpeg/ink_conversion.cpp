// Little CMS's conversion from the file's CMYK profile to sRGB, and the checks a profile passes first.
#include "ink_conversion.h"

#include <lcms2.h>

namespace quoddle::plugin {

namespace {

constexpr size_t kIccHeaderBytes = 128;

// The size the profile's header declares (its first four bytes, big-endian).
size_t DeclaredSize(const std::vector<uint8_t>& profile) {
  return size_t{profile[0]} << 24 | size_t{profile[1]} << 16 | size_t{profile[2]} << 8 | profile[3];
}

bool Acceptable(const std::vector<uint8_t>& profile) {
  return profile.size() >= kIccHeaderBytes && profile.size() <= kMaxInkProfileBytes &&
         DeclaredSize(profile) <= profile.size();
}

// The profiles, closed however the conversion's making ends.
struct Profiles {
  cmsHPROFILE inks = nullptr;
  cmsHPROFILE srgb = nullptr;
  Profiles() = default;
  Profiles(const Profiles&) = delete;
  Profiles& operator=(const Profiles&) = delete;
  ~Profiles() {
    if (inks != nullptr) cmsCloseProfile(inks);
    if (srgb != nullptr) cmsCloseProfile(srgb);
  }
};

}  // namespace

uint64_t InkConversionBytes(size_t profileBytes) {
  // Little CMS's own figures: a profile's tables take a few times its bytes; the conversion samples the inks on a
  // lattice of at most 23 points an ink, three 16-bit values a point.
  constexpr uint64_t kLattice = uint64_t{23} * 23 * 23 * 23 * 3 * 2;
  constexpr uint64_t kSmall = uint64_t{1} << 20;
  return profileBytes == 0 ? 0 : 4 * uint64_t{profileBytes} + kLattice + kSmall;
}

InkConversion::~InkConversion() {
  if (transform_ != nullptr) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform_));
}

bool InkConversion::Make(const std::vector<uint8_t>& profile, bool inverted) {
  if (transform_ != nullptr || !Acceptable(profile)) return false;
  Profiles profiles;
  // Only the bytes the header declares are the profile.
  profiles.inks = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(DeclaredSize(profile)));
  if (profiles.inks == nullptr || cmsGetColorSpace(profiles.inks) != cmsSigCmykData) return false;
  profiles.srgb = cmsCreate_sRGBProfile();
  if (profiles.srgb == nullptr) return false;
  transform_ = cmsCreateTransform(profiles.inks, inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8, profiles.srgb, TYPE_BGR_8,
                                  INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOCACHE);
  return transform_ != nullptr;
}

void InkConversion::Convert(const uint8_t* inks, uint8_t* bgr, uint32_t width) const {
  cmsDoTransform(static_cast<cmsHTRANSFORM>(transform_), inks, bgr, width);
}

}  // namespace quoddle::plugin
