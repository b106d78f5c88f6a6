// From a picture's colour description to the table that converts its rows into sRGB, made with Little CMS 2: the
// relative colorimetric intent with black point compensation, as from an 8-bit RGB picture to an 8-bit sRGB one.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "colour/colour_description.h"
#include "colour/colour_table.h"

namespace quoddle {

// A profile may have this many bytes at most; a larger one is refused before Little CMS sees it.
inline constexpr size_t kMaxColourProfileBytes = size_t{4} << 20;

// A description whose conversion moves no pixel further than this many levels is sRGB in all but name: its
// picture keeps its bytes exactly.
inline constexpr int32_t kSrgbToleranceLevels = 1;

struct ColourConversion {
  std::optional<ColourTable> table;  // none: the samples stay as they are
  std::string warning;               // why the description was refused and the samples taken as sRGB; "" when not
};

// The conversion `description` calls for: none for a picture without a description, for sRGB and for what is sRGB
// within kSrgbToleranceLevels; none with a warning for a profile over kMaxColourProfileBytes, one cut short, one
// that Little CMS refuses or one for samples that are neither RGB nor gray ("its colour profile is cut short: 300
// of 3,144 bytes"). Code points and gammas the conversion does not know (an HDR transfer, reserved values) are
// taken as sRGB without a warning. Never raises for anything in the description.
ColourConversion ConversionFor(const ColourDescription& description);

}  // namespace quoddle
