// The walk over a JPEG's marker segments, and the ICC profile put together from its APP2 pieces.
#include "jpeg_segments.h"

#include <cstring>

namespace quoddle::plugin {

void WalkSegments(const uint8_t* data, size_t size,
                  const std::function<bool(uint8_t marker, const uint8_t* segment, size_t length)>& visit) {
  constexpr uint8_t kStartOfScan = 0xDA, kEndOfImage = 0xD9;
  size_t at = 2;  // past the start-of-image marker
  while (at < size && data[at] == 0xFF) {
    while (at < size && data[at] == 0xFF) ++at;  // fill bytes before the marker code
    if (at == size) break;
    const uint8_t marker = data[at++];
    if (marker == kStartOfScan || marker == kEndOfImage) break;
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // TEM and RSTn stand alone
    if (size - at < 2) break;
    const size_t length = size_t{data[at]} << 8 | data[at + 1];  // counts itself, not the marker
    if (length < 2 || length > size - at) break;
    if (!visit(marker, data + at + 2, length - 2)) break;
    at += length;
  }
}

std::vector<uint8_t> JpegIccProfile(const uint8_t* data, size_t size) {
  constexpr uint8_t kApp2 = 0xE2;
  constexpr char kSignature[] = "ICC_PROFILE";  // with its NUL: 12 bytes, then the piece's number and the count
  constexpr size_t kPrefix = sizeof kSignature + 2;
  struct Piece {
    const uint8_t* bytes = nullptr;
    size_t size = 0;
  };
  std::vector<Piece> pieces;  // by number - 1, once the count is known
  bool whole = true;
  WalkSegments(data, size, [&](uint8_t marker, const uint8_t* segment, size_t length) {
    if (marker != kApp2 || length < kPrefix || std::memcmp(segment, kSignature, sizeof kSignature) != 0) return true;
    const size_t number = segment[sizeof kSignature], count = segment[sizeof kSignature + 1];
    if (pieces.empty()) pieces.resize(count);
    if (number == 0 || count != pieces.size() || number > count || pieces[number - 1].bytes != nullptr) {
      whole = false;
      return false;
    }
    pieces[number - 1] = {segment + kPrefix, length - kPrefix};
    return true;
  });
  std::vector<uint8_t> profile;
  if (!whole) return profile;
  for (const Piece& piece : pieces) {
    if (piece.bytes == nullptr) return {};
    profile.insert(profile.end(), piece.bytes, piece.bytes + piece.size);
  }
  return profile;
}

}  // namespace quoddle::plugin
