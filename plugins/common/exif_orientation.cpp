// A walk of IFD0 of an EXIF block that never reads outside the block: every offset is checked against the block's
// size before a byte is read, and the walk visits at most the entries IFD0 declares and the block can hold.
#include "exif_orientation.h"

#include <algorithm>
#include <cstring>

namespace quoddle::plugin {
namespace {

constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kShort = 3;
constexpr size_t kTiffHeaderBytes = 8;  // byte order (2), 42 (2), offset of IFD0 (4)
constexpr size_t kEntryBytes = 12;      // tag (2), type (2), count (4), value or its offset (4)

// Reads 2- and 4-byte fields in the block's byte order; the caller has checked that they lie inside it.
class Fields {
 public:
  Fields(const uint8_t* block, bool bigEndian) : block_(block), bigEndian_(bigEndian) {}

  uint32_t U16(size_t at) const {
    const uint8_t* p = block_ + at;
    return bigEndian_ ? (uint32_t{p[0]} << 8 | p[1]) : (uint32_t{p[1]} << 8 | p[0]);
  }
  uint32_t U32(size_t at) const {
    return bigEndian_ ? (U16(at) << 16 | U16(at + 2)) : (U16(at + 2) << 16 | U16(at));
  }

 private:
  const uint8_t* block_;
  bool bigEndian_;
};

}  // namespace

bool HasExifPrefix(const uint8_t* block, size_t size) {
  return size >= sizeof kExifPrefix && std::memcmp(block, kExifPrefix, sizeof kExifPrefix) == 0;
}

uint8_t ExifOrientation(const uint8_t* block, size_t size) {
  if (HasExifPrefix(block, size)) {
    block += sizeof kExifPrefix;
    size -= sizeof kExifPrefix;
  }
  if (size < kTiffHeaderBytes) return 1;
  const bool little = block[0] == 'I' && block[1] == 'I';
  const bool big = block[0] == 'M' && block[1] == 'M';
  if (!little && !big) return 1;
  const Fields fields(block, big);
  if (fields.U16(2) != 42) return 1;
  const uint64_t directory = fields.U32(4);
  if (directory > size || size - directory < 2) return 1;
  const uint64_t declared = fields.U16(directory);
  const uint64_t entries = std::min<uint64_t>(declared, (size - directory - 2) / kEntryBytes);
  for (uint64_t i = 0; i < entries; ++i) {
    const auto entry = static_cast<size_t>(directory + 2 + i * kEntryBytes);
    if (fields.U16(entry) != kOrientationTag) continue;
    if (fields.U16(entry + 2) != kShort || fields.U32(entry + 4) != 1) return 1;
    const uint32_t value = fields.U16(entry + 8);  // a single SHORT sits in the first 2 bytes of the value field
    return value >= 1 && value <= 8 ? static_cast<uint8_t>(value) : 1;
  }
  return 1;
}

}  // namespace quoddle::plugin
