// The ftyp brands and the primary item's transforms, read from the boxes with a bounded walker (heif_boxes.h).
#include "heif_boxes.h"

#include <array>
#include <cstring>

namespace quoddle::plugin {
namespace {

uint32_t BigEndian32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
uint32_t BigEndian16(const uint8_t* p) { return uint32_t{p[0]} << 8 | p[1]; }

bool IsAnyOf(const uint8_t* brand, std::initializer_list<const char*> brands) {
  for (const char* b : brands) {
    if (std::memcmp(brand, b, 4) == 0) return true;
  }
  return false;
}

// One box inside [begin, end): its type and its payload (after the size, the type and a 64-bit size when given).
struct Box {
  const uint8_t* type = nullptr;
  const uint8_t* payload = nullptr;
  const uint8_t* end = nullptr;  // the next box
};

// The box at `at`, or nothing (payload null) when its header or its size does not fit before `end`. A size of 0
// reaches the end of the enclosing range.
Box BoxAt(const uint8_t* at, const uint8_t* end) {
  const auto left = static_cast<uint64_t>(end - at);
  if (left < 8) return {};
  uint64_t boxSize = BigEndian32(at);
  size_t header = 8;
  if (boxSize == 1) {
    if (left < 16) return {};
    boxSize = uint64_t{BigEndian32(at + 8)} << 32 | BigEndian32(at + 12);
    header = 16;
  } else if (boxSize == 0) {
    boxSize = left;
  }
  if (boxSize < header || boxSize > left) return {};
  return {at + 4, at + header, at + boxSize};
}

// The first box of type `type` among the boxes of [begin, end); payload null when there is none.
Box FindBox(const uint8_t* begin, const uint8_t* end, const char* type) {
  for (const uint8_t* at = begin; at < end;) {
    const Box box = BoxAt(at, end);
    if (box.payload == nullptr) return {};
    if (std::memcmp(box.type, type, 4) == 0) return box;
    at = box.end;
  }
  return {};
}

// A picture turned by an element of the square's symmetry group, as the matrix that maps a centred coordinate
// (x to the right, y downwards) of the stored picture to the shown one.
using Turn = std::array<int8_t, 4>;  // {xx, xy, yx, yy}: x' = xx·x + xy·y, y' = yx·x + yy·y

// EXIF's Orientation 1 … 8 as those matrices: index 0 is unused.
constexpr Turn kOrientations[9] = {
    Turn{1, 0, 0, 1},   Turn{1, 0, 0, 1},   Turn{-1, 0, 0, 1},  Turn{-1, 0, 0, -1}, Turn{1, 0, 0, -1},
    Turn{0, 1, 1, 0},   Turn{0, -1, 1, 0},  Turn{0, -1, -1, 0}, Turn{0, 1, -1, 0},
};

// `then` applied after `first`.
constexpr Turn Compose(const Turn& then, const Turn& first) {
  return {static_cast<int8_t>(then[0] * first[0] + then[1] * first[2]),
          static_cast<int8_t>(then[0] * first[1] + then[1] * first[3]),
          static_cast<int8_t>(then[2] * first[0] + then[3] * first[2]),
          static_cast<int8_t>(then[2] * first[1] + then[3] * first[3])};
}

uint8_t OrientationOf(const Turn& turn) {
  for (uint8_t k = 1; k <= 8; ++k) {
    if (kOrientations[k] == turn) return k;
  }
  return 1;  // unreachable: the group has these eight elements
}

constexpr Turn kQuarterTurnAnticlockwise = kOrientations[8];
constexpr Turn kLeftRightMirror = kOrientations[2];
constexpr Turn kTopBottomMirror = kOrientations[4];
static_assert(Compose(kQuarterTurnAnticlockwise, kQuarterTurnAnticlockwise) == kOrientations[3]);
// As libheif's own names for EXIF's 5 and 7 have it: turned a quarter turn clockwise, then mirrored.
static_assert(Compose(kLeftRightMirror, kOrientations[6]) == kOrientations[5]);
static_assert(Compose(kTopBottomMirror, kOrientations[6]) == kOrientations[7]);

}  // namespace

BrandFamily FamilyOf(const uint8_t* head, size_t size) {
  if (size < 16 || std::memcmp(head + 4, "ftyp", 4) != 0) return BrandFamily::kNone;
  const uint32_t boxSize = BigEndian32(head);
  if (boxSize < 16) return BrandFamily::kNone;
  const size_t end = boxSize < size ? boxSize : size;
  bool heif = false;
  // The major brand at 8, the minor version at 12, then the compatible brands.
  for (size_t at = 8; at + 4 <= end; at += at == 8 ? 8 : 4) {
    if (IsAnyOf(head + at, {"avif", "avis"})) return BrandFamily::kAvif;
    heif = heif || IsAnyOf(head + at, {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1"});
  }
  return heif ? BrandFamily::kHeif : BrandFamily::kNone;
}

uint8_t RotatedOrientation(uint8_t orientation, uint32_t turns) {
  Turn turn = kOrientations[orientation >= 1 && orientation <= 8 ? orientation : 1];
  for (uint32_t i = 0; i < (turns & 3); ++i) turn = Compose(kQuarterTurnAnticlockwise, turn);
  return OrientationOf(turn);
}

uint8_t MirroredOrientation(uint8_t orientation, uint32_t axis) {
  const Turn turn = kOrientations[orientation >= 1 && orientation <= 8 ? orientation : 1];
  return OrientationOf(Compose((axis & 1) == 0 ? kTopBottomMirror : kLeftRightMirror, turn));
}

ItemTransforms TransformsOf(const uint8_t* file, size_t size, uint32_t itemId) {
  ItemTransforms transforms;
  const uint8_t* const fileEnd = file + size;
  const Box meta = FindBox(file, fileEnd, "meta");
  if (meta.payload == nullptr || meta.end - meta.payload < 4) return transforms;
  const Box iprp = FindBox(meta.payload + 4, meta.end, "iprp");  // meta is a full box: version and flags first
  if (iprp.payload == nullptr) return transforms;
  const Box ipco = FindBox(iprp.payload, iprp.end, "ipco");
  const Box ipma = FindBox(iprp.payload, iprp.end, "ipma");
  if (ipco.payload == nullptr || ipma.payload == nullptr) return transforms;

  // ipma: version and flags, the entry count, then each entry's item, association count and associations.
  const uint8_t* at = ipma.payload;
  const uint8_t* const end = ipma.end;
  if (end - at < 8) return transforms;
  const uint8_t version = at[0];
  const bool wideIndex = (at[3] & 1) != 0;  // flags bit 0: 15-bit property indices
  const uint32_t entries = BigEndian32(at + 4);
  at += 8;
  const size_t idBytes = version < 1 ? 2 : 4;
  const size_t associationBytes = wideIndex ? 2 : 1;
  for (uint32_t e = 0; e < entries; ++e) {
    if (static_cast<size_t>(end - at) < idBytes + 1) return transforms;
    const uint32_t item = idBytes == 2 ? BigEndian16(at) : BigEndian32(at);
    const uint32_t count = at[idBytes];
    at += idBytes + 1;
    if (static_cast<size_t>(end - at) < count * associationBytes) return transforms;
    if (item != itemId) {
      at += count * associationBytes;
      continue;
    }
    for (uint32_t a = 0; a < count; ++a, at += associationBytes) {
      const uint32_t index = wideIndex ? BigEndian16(at) & 0x7FFF : at[0] & 0x7Fu;
      if (index == 0) continue;  // no property
      // The index-th box of ipco, counted from 1.
      const uint8_t* boxAt = ipco.payload;
      Box property;
      for (uint32_t i = 1; i <= index; ++i) {
        property = BoxAt(boxAt, ipco.end);
        if (property.payload == nullptr) return transforms;
        boxAt = property.end;
      }
      const bool hasByte = property.end > property.payload;
      if (std::memcmp(property.type, "irot", 4) == 0 && hasByte) {
        transforms.orientation = RotatedOrientation(transforms.orientation, property.payload[0] & 3u);
      } else if (std::memcmp(property.type, "imir", 4) == 0 && hasByte) {
        transforms.orientation = MirroredOrientation(transforms.orientation, property.payload[0] & 1u);
      } else if (std::memcmp(property.type, "clap", 4) == 0) {
        transforms.cropped = true;
      }
    }
    return transforms;
  }
  return transforms;
}

}  // namespace quoddle::plugin
