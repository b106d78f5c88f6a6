// The marker segments of a JPEG file's head, walked from the start of the file to the first scan without libjpeg
// (which would keep every segment it was asked to save, however many a file holds), and what the reader takes from
// them: the EXIF orientation's segment and the ICC profile's pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace quoddle::plugin {

// Calls `visit(marker, segment, size)` for each marker segment before the first scan, in file order, until it
// returns false. Each step moves past a marker and its length, and nothing past the file is read; a walk that loses
// its way ends there.
void WalkSegments(const uint8_t* data, size_t size,
                  const std::function<bool(uint8_t marker, const uint8_t* segment, size_t length)>& visit);

// The ICC profile the file's APP2 "ICC_PROFILE" segments carry, its pieces put together in their numbered order;
// empty when there are none, or when their numbering does not make one whole profile (a piece missing, twice or
// out of the count), which is no profile to go by.
std::vector<uint8_t> JpegIccProfile(const uint8_t* data, size_t size);

}  // namespace quoddle::plugin
