// The ftyp brands, the primary item's transforms, and grids and AV1 frames checked against their ispe, read from
// the boxes with a bounded walker (heif_boxes.h).
#include "heif_boxes.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "av1_sequence.h"
#include "hevc_sps.h"

namespace quoddle::plugin {
namespace {

uint32_t BigEndian32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
uint32_t BigEndian16(const uint8_t* p) { return uint32_t{p[0]} << 8 | p[1]; }

// An unsigned big-endian number of `bytes` bytes (0, 2, 4 or 8) at `at`, moving `at` past it; false when it does
// not fit before `end` or passes 64 bits.
bool ReadNumber(const uint8_t*& at, const uint8_t* end, size_t bytes, uint64_t& value) {
  if (bytes > 8 || static_cast<size_t>(end - at) < bytes) return false;
  value = 0;
  for (size_t i = 0; i < bytes; ++i) value = value << 8 | at[i];
  at += bytes;
  return true;
}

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

// Calls `visit(meta)` for each meta box among the top-level boxes, up to the first box that runs past the file.
// libheif 1.15 reads the last meta box it can parse, and stops at the first top-level box it cannot: one of
// these, but which one depends on every box inside them. So the checks that keep a decode bounded hold for every
// meta box, and only the orientation is read from one (the last).
template <typename Visit>
void ForEachTopLevelMeta(const uint8_t* file, size_t size, Visit visit) {
  for (const uint8_t* at = file; at < file + size;) {
    const Box box = BoxAt(at, file + size);
    if (box.payload == nullptr) return;
    if (std::memcmp(box.type, "meta", 4) == 0) visit(box);
    at = box.end;
  }
}

Box LastTopLevelMeta(const uint8_t* file, size_t size) {
  Box meta;
  ForEachTopLevelMeta(file, size, [&](const Box& box) { meta = box; });
  return meta;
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
  const Turn* const found = std::find(std::begin(kOrientations) + 1, std::end(kOrientations), turn);
  // Never the end: the group has these eight elements.
  return found == std::end(kOrientations) ? 1 : static_cast<uint8_t>(found - std::begin(kOrientations));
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

namespace {

// The boxes of the top-level meta box the reader looks into, each with a null payload when missing, and its
// properties indexed once: ipco's boxes in order, and each item's property indices from its first ipma entry.
// Indexing once keeps every later lookup linear in what it looks at, however many items a file declares.
struct MetaBoxes {
  Box iinf, iloc, idat, iref, ipco, ipma;
  std::vector<Box> properties;                                         // ipco's boxes, up to one that runs past it
  std::unordered_map<uint32_t, std::vector<uint32_t>> associations;   // item: its property indices, from 1
};

// ipma: version and flags, the entry count, then each entry's item, association count and associations (7-bit
// indices, or 15-bit ones when flags bit 0 is set, below an "essential" bit). An entry that runs past the box ends
// the walk; an item's later entries are passed over.
void IndexAssociations(MetaBoxes& boxes) {
  const uint8_t* at = boxes.ipma.payload;
  const uint8_t* const end = boxes.ipma.end;
  if (at == nullptr || end - at < 8) return;
  const uint8_t version = at[0];
  const bool wideIndex = (at[3] & 1) != 0;
  const uint32_t entries = BigEndian32(at + 4);
  at += 8;
  const size_t idBytes = version < 1 ? 2 : 4;
  const size_t associationBytes = wideIndex ? 2 : 1;
  for (uint32_t e = 0; e < entries; ++e) {
    if (static_cast<size_t>(end - at) < idBytes + 1) return;
    const uint32_t item = idBytes == 2 ? BigEndian16(at) : BigEndian32(at);
    const uint32_t count = at[idBytes];
    at += idBytes + 1;
    if (static_cast<size_t>(end - at) < count * associationBytes) return;
    const auto [entry, added] = boxes.associations.try_emplace(item);
    for (uint32_t a = 0; a < count; ++a, at += associationBytes) {
      if (added) entry->second.push_back(wideIndex ? BigEndian16(at) & 0x7FFF : at[0] & 0x7Fu);
    }
  }
}

MetaBoxes FindMetaBoxes(const Box& meta) {
  MetaBoxes boxes;
  if (meta.payload == nullptr || meta.end - meta.payload < 4) return boxes;
  const uint8_t* const first = meta.payload + 4;  // meta is a full box: version and flags first
  boxes.iinf = FindBox(first, meta.end, "iinf");
  boxes.iloc = FindBox(first, meta.end, "iloc");
  boxes.idat = FindBox(first, meta.end, "idat");
  boxes.iref = FindBox(first, meta.end, "iref");
  const Box iprp = FindBox(first, meta.end, "iprp");
  if (iprp.payload != nullptr) {
    boxes.ipco = FindBox(iprp.payload, iprp.end, "ipco");
    boxes.ipma = FindBox(iprp.payload, iprp.end, "ipma");
  }
  if (boxes.ipco.payload == nullptr || boxes.ipma.payload == nullptr) return boxes;
  for (const uint8_t* at = boxes.ipco.payload; at < boxes.ipco.end;) {
    const Box property = BoxAt(at, boxes.ipco.end);
    if (property.payload == nullptr) break;
    boxes.properties.push_back(property);
    at = property.end;
  }
  IndexAssociations(boxes);
  return boxes;
}

// Calls `visit` with each property box of `itemId`, in the order of its ipma entry. An index past ipco's boxes
// ends the walk.
template <typename Visit>
void ForEachProperty(const MetaBoxes& boxes, uint32_t itemId, Visit visit) {
  const auto entry = boxes.associations.find(itemId);
  if (entry == boxes.associations.end()) return;
  for (const uint32_t index : entry->second) {
    if (index == 0) continue;  // no property
    if (index > boxes.properties.size()) return;
    visit(boxes.properties[index - 1]);
  }
}

// The sides an item's ispe gives, {0, 0} without one.
std::pair<uint32_t, uint32_t> IspeOf(const MetaBoxes& boxes, uint32_t itemId) {
  std::pair<uint32_t, uint32_t> sides{0, 0};
  ForEachProperty(boxes, itemId, [&](const Box& property) {
    if (std::memcmp(property.type, "ispe", 4) == 0 && property.end - property.payload >= 12) {
      sides = {BigEndian32(property.payload + 4), BigEndian32(property.payload + 8)};
    }
  });
  return sides;
}

// The references of iref: for each of its boxes of `type`, calls `visit(from, to)` with the item it is from and
// each item it points to. A box that runs past iref, or whose count does, ends the walk.
template <typename Visit>
void ForEachReference(const Box& iref, const char* type, Visit visit) {
  if (iref.payload == nullptr || iref.end - iref.payload < 4) return;
  const size_t idBytes = iref.payload[0] == 0 ? 2 : 4;
  const auto idAt = [idBytes](const uint8_t* p) { return idBytes == 2 ? BigEndian16(p) : BigEndian32(p); };
  for (const uint8_t* at = iref.payload + 4; at < iref.end;) {
    const Box reference = BoxAt(at, iref.end);
    if (reference.payload == nullptr) return;
    at = reference.end;
    const auto bytes = static_cast<size_t>(reference.end - reference.payload);
    if (std::memcmp(reference.type, type, 4) != 0 || bytes < idBytes + 2) continue;
    const uint32_t from = idAt(reference.payload);
    const size_t count = BigEndian16(reference.payload + idBytes);
    if (bytes < idBytes + 2 + count * idBytes) return;
    for (size_t i = 0; i < count; ++i) visit(from, idAt(reference.payload + idBytes + 2 + i * idBytes));
  }
}

// The first item a grid `itemId` is derived from (its first dimg reference); 0 when there is none.
uint32_t FirstTile(const Box& iref, uint32_t itemId) {
  uint32_t tile = 0;
  ForEachReference(iref, "dimg", [&](uint32_t from, uint32_t to) {
    if (tile == 0 && from == itemId) tile = to;
  });
  return tile;
}

// Calls `visit(id, type)` for each item of the infe boxes of iinf (version 2 and later: the earlier ones have no
// item type).
template <typename Visit>
void ForEachItem(const Box& iinf, Visit visit) {
  const uint8_t* at = iinf.payload;
  if (at == nullptr || iinf.end - at < 6) return;
  at += at[0] == 0 ? 6 : 8;  // version and flags, then a 16- or 32-bit entry count
  while (at < iinf.end) {
    const Box infe = BoxAt(at, iinf.end);
    if (infe.payload == nullptr) return;
    at = infe.end;
    if (std::memcmp(infe.type, "infe", 4) != 0 || infe.end - infe.payload < 4) continue;
    const uint8_t version = infe.payload[0];
    const size_t idBytes = version == 2 ? 2 : version >= 3 ? 4 : 0;  // as libheif reads them
    if (idBytes == 0 || static_cast<size_t>(infe.end - infe.payload) < 4 + idBytes + 2 + 4) continue;
    const uint32_t id = idBytes == 2 ? BigEndian16(infe.payload + 4) : BigEndian32(infe.payload + 4);
    visit(id, infe.payload + 4 + idBytes + 2);
  }
}

// Calls `visit(bytes, length)` for each extent of `itemId` in iloc, in order (construction method 0, the file, or
// 1, idat); false when iloc cannot be read up to the item's last extent, or an extent starts outside its source.
// An extent of length 0, or one that runs past the end of its source, reaches that end.
template <typename Visit>
bool ForEachExtent(const Box& iloc, const Box& idat, const uint8_t* file, size_t size, uint32_t itemId,
                   Visit visit) {
  const uint8_t* at = iloc.payload;
  const uint8_t* const end = iloc.end;
  if (at == nullptr || end - at < 8) return false;
  const uint8_t version = at[0];
  // Each field is 4 or 8 bytes; libheif reads a field of any other declared size as 0 from no bytes at all, and so
  // does the walker, so that both find the same extents.
  const auto fieldBytes = [](uint32_t declared) -> size_t { return declared == 4 || declared == 8 ? declared : 0; };
  const size_t offsetBytes = fieldBytes(at[4] >> 4), lengthBytes = fieldBytes(at[4] & 15u);
  const size_t baseBytes = fieldBytes(at[5] >> 4);
  const size_t indexBytes = version >= 2 ? fieldBytes(at[5] & 15u) : 0;  // libheif reads indices from version 2
  at += 6;
  uint64_t items = 0;
  if (!ReadNumber(at, end, version < 2 ? 2 : 4, items)) return false;
  for (uint64_t i = 0; i < items; ++i) {
    uint64_t id = 0, method = 0, ignored = 0, base = 0, extents = 0;
    if (!ReadNumber(at, end, version < 2 ? 2 : 4, id)) return false;
    if (version >= 1 && !ReadNumber(at, end, 2, method)) return false;
    method &= 15;
    if (!ReadNumber(at, end, 2, ignored) || !ReadNumber(at, end, baseBytes, base) || !ReadNumber(at, end, 2, extents)) {
      return false;
    }
    const uint8_t* const from = method == 0 ? file : method == 1 ? idat.payload : nullptr;
    const uint64_t available = method == 0 ? size : method == 1 && from != nullptr ? idat.end - idat.payload : 0;
    for (uint64_t e = 0; e < extents; ++e) {
      uint64_t offset = 0, length = 0;
      if (!ReadNumber(at, end, indexBytes, ignored) || !ReadNumber(at, end, offsetBytes, offset) ||
          !ReadNumber(at, end, lengthBytes, length)) {
        return false;
      }
      if (id != itemId) continue;
      if (from == nullptr || base > available || offset > available - base) return false;
      const uint64_t left = available - base - offset;
      visit(from + base + offset, length == 0 || length > left ? left : length);
    }
    if (id == itemId) return true;
  }
  return false;
}

// The data of `itemId`: its extents joined, as libheif reads an item. Empty when the item has none that can be
// read, or when they add up to more than the file's size, which no item of a sound file does (overlapping extents
// could otherwise make a small file's item as large as the walker was willing to copy).
std::vector<uint8_t> ItemData(const MetaBoxes& boxes, const uint8_t* file, size_t size, uint32_t itemId) {
  std::vector<uint8_t> data;
  bool fits = true;
  const bool read = ForEachExtent(boxes.iloc, boxes.idat, file, size, itemId, [&](const uint8_t* bytes, uint64_t length) {
    fits = fits && length <= size - data.size();
    if (fits) data.insert(data.end(), bytes, bytes + length);
  });
  if (!read || !fits) data.clear();
  return data;
}

// True when `check(boxes)` holds for the boxes of every top-level meta box.
template <typename Check>
bool EveryMeta(const uint8_t* file, size_t size, Check check) {
  bool holds = true;
  ForEachTopLevelMeta(file, size, [&](const Box& meta) { holds = holds && check(FindMetaBoxes(meta)); });
  return holds;
}

// Whether the first bytes of an item's coded data (up to 8) are all zeros.
bool StartsWithZeros(const std::vector<uint8_t>& data) {
  const size_t head = std::min<size_t>(data.size(), 8);
  return head > 0 && std::all_of(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(head),
                                 [](uint8_t byte) { return byte == 0; });
}

// True unless an item of type `itemType` has a codec configuration (`configType`, its first `configSkip` bytes
// passed over) and data from which `largest` finds a frame wider or taller than the item's ispe, each side rounded
// up to a multiple of 8, or data that starts with zeros or that `broken` refuses, among the items of one meta box.
template <typename Largest, typename Broken>
bool DeclaredFramesFitIn(const MetaBoxes& boxes, const uint8_t* file, size_t size, const char* itemType,
                         const char* configType, size_t configSkip, Largest largest, Broken broken) {
  bool fit = true;
  ForEachItem(boxes.iinf, [&](uint32_t id, const uint8_t* type) {
    if (!fit || std::memcmp(type, itemType, 4) != 0) return;
    const uint8_t* config = nullptr;
    size_t configSize = 0;
    ForEachProperty(boxes, id, [&](const Box& property) {
      if (config == nullptr && std::memcmp(property.type, configType, 4) == 0 &&
          static_cast<size_t>(property.end - property.payload) >= configSkip) {
        config = property.payload + configSkip;
        configSize = static_cast<size_t>(property.end - config);
      }
    });
    const std::vector<uint8_t> data = ItemData(boxes, file, size, id);
    // Coded data starts with a NAL unit's length or an OBU's header, never with zeros: a file cut short and padded
    // with zeros (or a head followed by nothing) would have the decoder make a whole picture of them.
    if (StartsWithZeros(data) || broken(data)) {
      fit = false;
      return;
    }
    const FrameSides frame = largest(config, configSize, data.empty() ? nullptr : data.data(), data.size());
    const auto [width, height] = IspeOf(boxes, id);
    const auto roundUp8 = [](uint32_t side) { return (uint64_t{side} + 7) / 8 * 8; };
    fit = frame.width <= roundUp8(width) && frame.height <= roundUp8(height);
  });
  return fit;
}

// The same for the items of every top-level meta box.
template <typename Largest, typename Broken>
bool DeclaredFramesFit(const uint8_t* file, size_t size, const char* itemType, const char* configType,
                       size_t configSkip, Largest largest, Broken broken) {
  return EveryMeta(file, size, [&](const MetaBoxes& boxes) {
    return DeclaredFramesFitIn(boxes, file, size, itemType, configType, configSkip, largest, broken);
  });
}

}  // namespace

namespace {

// The codec configuration first among one meta box's properties; the costliest coding without one.
Coding CodingIn(const Box& meta) {
  Coding coding;
  if (meta.payload == nullptr || meta.end - meta.payload < 4) return coding;
  const Box iprp = FindBox(meta.payload + 4, meta.end, "iprp");
  const Box ipco = iprp.payload != nullptr ? FindBox(iprp.payload, iprp.end, "ipco") : Box{};
  if (ipco.payload == nullptr) return coding;
  for (const uint8_t* at = ipco.payload; at < ipco.end;) {
    const Box property = BoxAt(at, ipco.end);
    if (property.payload == nullptr) break;
    at = property.end;
    const auto bytes = static_cast<size_t>(property.end - property.payload);
    if (std::memcmp(property.type, "hvcC", 4) == 0 && bytes > 16) {
      // chroma_format_idc in the low 2 bits of byte 16: 0 4:0:0, 1 4:2:0, 2 4:2:2, 3 4:4:4
      constexpr uint32_t kQuarters[4] = {4, 6, 8, 12};
      return {false, kQuarters[property.payload[16] & 3]};
    }
    if (std::memcmp(property.type, "av1C", 4) == 0 && bytes > 2) {
      // byte 2: ..., monochrome (0x10), subsampling_x (0x08), subsampling_y (0x04), ...
      const uint8_t flags = property.payload[2];
      const uint32_t quarters = (flags & 0x10) != 0 ? 4 : (flags & 0x0C) == 0x0C ? 6 : (flags & 0x08) != 0 ? 8 : 12;
      return {true, quarters};
    }
  }
  return coding;
}

}  // namespace

Coding CodingOf(const uint8_t* file, size_t size) {
  std::optional<Coding> costliest;
  ForEachTopLevelMeta(file, size, [&](const Box& meta) {
    const Coding coding = CodingIn(meta);
    costliest = costliest ? Coding{costliest->av1 || coding.av1, std::max(costliest->quarterSamples, coding.quarterSamples)}
                          : coding;
  });
  return costliest.value_or(Coding{});
}

namespace {

// The output sides a grid's or an overlay's data gives, {0, 0} when the data cannot be read. grid: version, flags,
// rows − 1, columns − 1, then the sides; iovl: version, flags, four 16-bit fill values, then the sides. The sides
// take 16 bits, or 32 when flags bit 0 is set.
std::pair<uint32_t, uint32_t> CanvasOf(const std::vector<uint8_t>& data, size_t sidesAt) {
  if (data.size() < sidesAt || data[0] != 0) return {0, 0};
  const bool wide = (data[1] & 1) != 0;
  if (data.size() < sidesAt + (wide ? 8 : 4)) return {0, 0};
  const uint8_t* const sides = data.data() + sidesAt;
  return wide ? std::pair{BigEndian32(sides), BigEndian32(sides + 4)}
              : std::pair{BigEndian16(sides), BigEndian16(sides + 2)};
}

bool DerivedImagesHoldTogetherIn(const MetaBoxes& boxes, const uint8_t* file, size_t size) {
  bool together = true;
  ForEachItem(boxes.iinf, [&](uint32_t id, const uint8_t* type) {
    const bool grid = std::memcmp(type, "grid", 4) == 0;
    if (!together || (!grid && std::memcmp(type, "iovl", 4) != 0)) return;
    const std::vector<uint8_t> data = ItemData(boxes, file, size, id);
    const auto canvas = CanvasOf(data, grid ? 4 : 10);
    together = canvas.first != 0 && canvas.second != 0 && IspeOf(boxes, id) == canvas;
    if (together && grid) {
      const auto [tileWidth, tileHeight] = IspeOf(boxes, FirstTile(boxes.iref, id));
      together = uint64_t{data[3] + 1u} * tileWidth >= canvas.first && uint64_t{data[2] + 1u} * tileHeight >= canvas.second;
    }
  });
  return together;
}

}  // namespace

bool DerivedImagesHoldTogether(const uint8_t* file, size_t size) {
  return EveryMeta(file, size, [&](const MetaBoxes& boxes) { return DerivedImagesHoldTogetherIn(boxes, file, size); });
}

namespace {

// The items each item is made from, as libheif decodes them: a derived item's dimg references, each as often as
// it is listed, and an item's auxiliary images (auxl references to it).
struct Derivations {
  std::unordered_map<uint32_t, std::vector<uint32_t>> ingredients;
  std::unordered_map<uint32_t, std::vector<uint32_t>> auxiliaries;
};

// Works out the pixels decoded to make `item`, memoised in `decoded`; false when the item is made from itself or
// the derivations nest deeper than kMaxNesting. `inProgress` holds the items on the current path.
class DecodePlanner {
 public:
  static constexpr int kMaxNesting = 16;

  DecodePlanner(const MetaBoxes& boxes, const Derivations& derivations) : boxes_(boxes), derivations_(derivations) {}

  bool Plan(uint32_t item, int depth, uint64_t& pixels) {
    if (const auto found = decoded_.find(item); found != decoded_.end()) {
      pixels = found->second;
      return true;
    }
    if (depth > kMaxNesting || !inProgress_.insert(item).second) return false;
    const auto [width, height] = IspeOf(boxes_, item);
    pixels = uint64_t{width} * height;
    largest_ = std::max(largest_, pixels);
    for (const auto* made : {&derivations_.ingredients, &derivations_.auxiliaries}) {
      const auto from = made->find(item);
      if (from == made->end()) continue;
      for (const uint32_t part : from->second) {
        uint64_t partPixels = 0;
        if (!Plan(part, depth + 1, partPixels)) return false;
        pixels = partPixels > UINT64_MAX - pixels ? UINT64_MAX : pixels + partPixels;
      }
    }
    inProgress_.erase(item);
    decoded_.emplace(item, pixels);
    return true;
  }
  uint64_t largest() const { return largest_; }

 private:
  const MetaBoxes& boxes_;
  const Derivations& derivations_;
  std::unordered_map<uint32_t, uint64_t> decoded_;
  std::unordered_set<uint32_t> inProgress_;
  uint64_t largest_ = 0;
};

}  // namespace

DecodePlan PlanDecode(const uint8_t* file, size_t size, uint32_t primary) {
  DecodePlan plan{true, 0, 0};
  ForEachTopLevelMeta(file, size, [&](const Box& meta) {
    const MetaBoxes boxes = FindMetaBoxes(meta);
    Derivations derivations;
    ForEachReference(boxes.iref, "dimg", [&](uint32_t from, uint32_t to) { derivations.ingredients[from].push_back(to); });
    ForEachReference(boxes.iref, "auxl", [&](uint32_t from, uint32_t to) { derivations.auxiliaries[to].push_back(from); });
    DecodePlanner planner(boxes, derivations);
    uint64_t decoded = 0;
    plan.sound = planner.Plan(primary, 0, decoded) && plan.sound;
    plan.decodedPixels = std::max(plan.decodedPixels, decoded);
    plan.largestItem = std::max(plan.largestItem, planner.largest());
  });
  return plan;
}

bool Av1FramesFitTheirItems(const uint8_t* file, size_t size) {
  // av1C: 4 bytes of fixed fields, then the configOBUs, which libheif puts ahead of the item's data
  return DeclaredFramesFit(file, size, "av01", "av1C", 4, LargestDeclaredFrame,
                           [](const std::vector<uint8_t>&) { return false; });
}

bool HevcPicturesFitTheirItems(const uint8_t* file, size_t size) {
  // hvcC whole: its fixed fields say how the data's NAL units are led, and its arrays come ahead of the data
  const auto zeroRuns = [](const std::vector<uint8_t>& data) { return HevcDataHasZeroRuns(data.data(), data.size()); };
  return DeclaredFramesFit(file, size, "hvc1", "hvcC", 0, LargestDeclaredPicture, zeroRuns);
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
  const MetaBoxes boxes = FindMetaBoxes(LastTopLevelMeta(file, size));
  ForEachProperty(boxes, itemId, [&](const Box& property) {
    const bool hasByte = property.end > property.payload;
    if (std::memcmp(property.type, "irot", 4) == 0 && hasByte) {
      transforms.orientation = RotatedOrientation(transforms.orientation, property.payload[0] & 3u);
    } else if (std::memcmp(property.type, "imir", 4) == 0 && hasByte) {
      transforms.orientation = MirroredOrientation(transforms.orientation, property.payload[0] & 1u);
    } else if (std::memcmp(property.type, "clap", 4) == 0) {
      transforms.cropped = true;
    }
  });
  return transforms;
}

}  // namespace quoddle::plugin
