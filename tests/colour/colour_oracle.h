// Little CMS's own conversion of 8-bit pixels into sRGB, as the tests' oracle: the relative colorimetric intent with
// black point compensation, pixel by pixel, with none of the colour room's tables in between.
#pragma once

#include <lcms2.h>

#include <cstdint>
#include <vector>

#include "picture/picture.h"

namespace quoddle::test {

// `picture` (blue, green, red) converted from `profile` into sRGB; gray profiles take each pixel's green as its gray.
inline Picture LcmsConverted(const Picture& picture, cmsHPROFILE profile) {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  const bool gray = cmsGetColorSpace(profile) == cmsSigGrayData;
  cmsHTRANSFORM transform = cmsCreateTransform(profile, gray ? TYPE_GRAY_8 : TYPE_BGR_8, srgb, TYPE_BGR_8,
                                               INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_BLACKPOINTCOMPENSATION);
  Picture converted(picture.width(), picture.height());
  std::vector<uint8_t> grays(static_cast<size_t>(picture.width()));
  for (int32_t y = 0; y < picture.height(); ++y) {
    const uint8_t* in = picture.row(y);
    if (gray) {
      for (size_t x = 0; x < grays.size(); ++x) grays[x] = in[3 * x + 1];
      in = grays.data();
    }
    cmsDoTransform(transform, in, converted.row(y), static_cast<cmsUInt32Number>(picture.width()));
  }
  cmsDeleteTransform(transform);
  cmsCloseProfile(srgb);
  return converted;
}

// The bytes of `profile` as an ICC profile file; the profile is closed.
inline std::vector<uint8_t> SavedProfile(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::vector<uint8_t> bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

}  // namespace quoddle::test
