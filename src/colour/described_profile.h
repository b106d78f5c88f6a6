// The profiles of the descriptions that are not ICC profiles: a video coding's code points (primaries and transfer),
// and a PNG's gamma with its chromaticities, made into Little CMS profiles.
#pragma once

#include <lcms2.h>

#include "colour/colour_description.h"

namespace quoddle {

// The profile `description` (kCodePoints or kGamma) stands for, or nullptr when the conversion does not know its
// code points, its gamma is out of range or its chromaticities make no profile. The caller closes it.
cmsHPROFILE DescribedProfile(const ColourDescription& description);

// Whether `description`'s code points are sRGB's (or unspecified, which is read as sRGB).
bool SrgbCodePoints(const ColourDescription& description);

// Linear light with sRGB's primaries and white: where the separable tables add up. The caller closes it.
cmsHPROFILE LinearSrgbProfile();

}  // namespace quoddle
