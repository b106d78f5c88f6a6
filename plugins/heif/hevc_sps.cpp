// HEVC's NAL units in hvcC and in an item's data, and the head of the sequence parameter set, read with a bit
// reader that cannot leave the SPS's first bytes (hevc_sps.h).
#include "hevc_sps.h"

#include <string.h>

#include <algorithm>
#include <array>

namespace quoddle::plugin {
namespace {

// The SPS fields up to pic_height_in_luma_samples take at most 131 bytes: 8 + 96 bits, 7 sub-layers of 2 + 2 + 88
// + 8 bits, then four ue(v) of at most 63 bits and one flag. A longer read fails, as a cut-short SPS does.
constexpr size_t kSpsHeadBytes = 160;

// The first bytes of an SPS's payload, emulation prevention removed.
struct SpsHead {
  std::array<uint8_t, kSpsHeadBytes> bytes{};
  size_t size = 0;
};

// The payload after the 2-byte NAL unit header, with each 00 00 03 turned into 00 00, up to kSpsHeadBytes bytes.
SpsHead Unescaped(const uint8_t* nal, size_t size) {
  SpsHead head;
  uint32_t zeros = 0;
  for (size_t i = 2; i < size && head.size < head.bytes.size(); ++i) {
    if (zeros >= 2 && nal[i] == 3) {
      zeros = 0;
      continue;
    }
    zeros = nal[i] == 0 ? zeros + 1 : 0;
    head.bytes[head.size++] = nal[i];
  }
  return head;
}

// MSB-first bits of an SpsHead.
class BitReader {
 public:
  explicit BitReader(const SpsHead& head) : head_(head) {}

  // The next `count` (at most 32) bits as a number; false, and nothing read, when fewer are left.
  bool Read(uint32_t count, uint32_t& value) {
    if (count > 32 || head_.size * 8 - bit_ < count) return false;
    uint64_t v = 0;
    for (uint32_t i = 0; i < count; ++i, ++bit_) v = v << 1 | ((head_.bytes[bit_ / 8] >> (7 - bit_ % 8)) & 1u);
    value = static_cast<uint32_t>(v);
    return true;
  }
  // Passes `count` bits; false, and nothing passed, when fewer are left.
  bool Skip(uint64_t count) {
    if (head_.size * 8 - bit_ < count) return false;
    bit_ += count;
    return true;
  }
  // ue(v): a run of at most 31 zeros, a one, then as many bits as there were zeros; 2^zeros − 1 + those bits.
  bool ReadUe(uint32_t& value) {
    uint32_t zeros = 0;
    for (uint32_t bit = 0; bit == 0; ++zeros) {
      if (zeros > 31 || !Read(1, bit)) return false;
    }
    uint32_t rest = 0;
    if (!Read(--zeros, rest)) return false;
    value = static_cast<uint32_t>((uint64_t{1} << zeros) - 1 + rest);  // at most 2^32 − 2
    return true;
  }

 private:
  const SpsHead& head_;
  uint64_t bit_ = 0;
};

// seq_parameter_set_rbsp() up to pic_height_in_luma_samples, in the order the HEVC bitstream defines its fields.
bool ReadPictureSides(BitReader& bits, FrameSides& sides) {
  uint32_t subLayersMinus1 = 0;
  // sps_video_parameter_set_id, sps_max_sub_layers_minus1, sps_temporal_id_nesting_flag
  if (!bits.Skip(4) || !bits.Read(3, subLayersMinus1) || !bits.Skip(1)) return false;
  // profile_tier_level(1, sps_max_sub_layers_minus1): the general profile, its flags and general_level_idc
  if (!bits.Skip(96)) return false;
  std::array<uint32_t, 8> profilePresent{}, levelPresent{};
  for (uint32_t i = 0; i < subLayersMinus1; ++i) {
    if (!bits.Read(1, profilePresent[i]) || !bits.Read(1, levelPresent[i])) return false;
  }
  if (subLayersMinus1 > 0 && !bits.Skip(2 * uint64_t{8 - subLayersMinus1})) return false;  // reserved_zero_2bits
  for (uint32_t i = 0; i < subLayersMinus1; ++i) {
    if (profilePresent[i] != 0 && !bits.Skip(88)) return false;  // the sub-layer's profile
    if (levelPresent[i] != 0 && !bits.Skip(8)) return false;     // sub_layer_level_idc
  }
  uint32_t id = 0, chroma = 0, width = 0, height = 0;
  if (!bits.ReadUe(id) || !bits.ReadUe(chroma)) return false;  // sps_seq_parameter_set_id, chroma_format_idc
  if (chroma == 3 && !bits.Skip(1)) return false;               // separate_colour_plane_flag
  if (!bits.ReadUe(width) || !bits.ReadUe(height)) return false;
  sides = {width, height};
  return true;
}

constexpr uint32_t kSps = 33;  // nal_unit_type

// Widens `largest` by the NAL unit of `size` bytes at `nal` when it is a readable SPS.
void Consider(const uint8_t* nal, size_t size, FrameSides& largest) {
  if (size < 2 || (nal[0] >> 1 & 0x3Fu) != kSps) return;
  const SpsHead head = Unescaped(nal, size);
  BitReader bits(head);
  if (FrameSides sides; ReadPictureSides(bits, sides)) {
    largest = {std::max(largest.width, sides.width), std::max(largest.height, sides.height)};
  }
}

// A big-endian number of `bytes` (1 … 4) bytes at `at`.
uint32_t BigEndian(const uint8_t* at, size_t bytes) {
  uint32_t value = 0;
  for (size_t i = 0; i < bytes; ++i) value = value << 8 | at[i];
  return value;
}

// Widens `largest` by the SPSs among the NAL units of `data`, each led by a big-endian length of `lengthBytes`
// bytes, up to one whose length runs past the data.
void WidenByUnits(const uint8_t* data, size_t size, size_t lengthBytes, FrameSides& largest) {
  for (size_t i = 0; size - i >= lengthBytes;) {
    const size_t length = BigEndian(data + i, lengthBytes);
    i += lengthBytes;
    if (length > size - i) break;
    Consider(data + i, length, largest);
    i += length;
  }
}

}  // namespace

FrameSides LargestDeclaredPicture(const uint8_t* config, size_t configSize, const uint8_t* data, size_t dataSize) {
  FrameSides largest;
  // hvcC: 22 bytes of fixed fields (lengthSizeMinusOne in the low 2 bits of the last), numOfArrays, then each array:
  // its NAL unit type byte, numNalus (16 bits), and each NAL unit led by a 16-bit length.
  constexpr size_t kFixed = 22;
  if (config == nullptr || configSize <= kFixed) return largest;
  const size_t lengthBytes = (config[kFixed - 1] & 3u) + 1;
  size_t at = kFixed + 1;
  for (uint32_t array = 0; array < config[kFixed]; ++array) {
    if (configSize - at < 3) break;
    const uint32_t units = BigEndian(config + at + 1, 2);
    at += 3;
    uint32_t unit = 0;
    for (; unit < units && configSize - at >= 2; ++unit) {
      const size_t length = BigEndian(config + at, 2);
      at += 2;
      if (length > configSize - at) break;
      Consider(config + at, length, largest);
      at += length;
    }
    if (unit < units) break;
  }
  // libheif 1.15 hands libde265 the data as NAL units led by 4 bytes, whatever hvcC says (lossy.heic with its
  // lengthSizeMinusOne set to 0 decodes to the same picture); the walk by hvcC's length covers a libheif that
  // follows it.
  if (data != nullptr) {
    WidenByUnits(data, dataSize, 4, largest);
    if (lengthBytes != 4) WidenByUnits(data, dataSize, lengthBytes, largest);
  }
  return largest;
}

bool HevcDataHasZeroRuns(const uint8_t* data, size_t size) {
  constexpr uint8_t kZeros[3] = {0, 0, 0};
  for (size_t at = 0; size - at >= 4;) {
    const uint32_t length = uint32_t{data[at]} << 24 | uint32_t{data[at + 1]} << 16 | uint32_t{data[at + 2]} << 8 |
                            uint32_t{data[at + 3]};
    at += 4;
    if (length == 0) return true;
    if (length > size - at) return false;
    if (::memmem(data + at, length, kZeros, sizeof kZeros) != nullptr) return true;
    at += length;
  }
  return false;
}

}  // namespace quoddle::plugin
