// The conversion of a CMYK or YCCK JPEG's inks into sRGB through the file's own ICC profile, with Little CMS and the
// intent the host uses for every other picture (relative colorimetric, black point compensation). The host converts
// only RGB and gray rows, so these files are converted here, when the host asks for sRGB; otherwise, and when the
// file carries no profile the conversion can use, the inks are made RGB plainly (CmykToBgr).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quoddle::plugin {

// The largest profile taken, as for the host's profiles: a larger one is no profile a file needs.
inline constexpr size_t kMaxInkProfileBytes = size_t{4} << 20;

// About the most Little CMS holds for a conversion through a profile of `profileBytes` (the profile read into its
// tables, and the sampled four-dimensional table the conversion runs on); 0 for no profile.
uint64_t InkConversionBytes(size_t profileBytes);

class InkConversion {
 public:
  InkConversion() = default;
  InkConversion(const InkConversion&) = delete;
  InkConversion& operator=(const InkConversion&) = delete;
  ~InkConversion();

  // Makes the conversion through `profile` for inks stored as they are (0: no ink) or, with `inverted`, as files
  // with an Adobe marker store them (0: full ink). False, with nothing made, for a profile that is too large, cut
  // short of its declared size, not for CMYK, or refused by Little CMS.
  bool Make(const std::vector<uint8_t>& profile, bool inverted);
  bool made() const { return transform_ != nullptr; }

  // Converts `width` pixels of four bytes into blue, green, red.
  void Convert(const uint8_t* inks, uint8_t* bgr, uint32_t width) const;

 private:
  void* transform_ = nullptr;  // cmsHTRANSFORM
};

}  // namespace quoddle::plugin
