// AV1's OBUs and the head of its sequence header, read with a bit reader that cannot leave its OBU
// (av1_sequence.h).
#include "av1_sequence.h"

#include <algorithm>

namespace quoddle::plugin {
namespace {

// The stream as two ranges one after the other, indexed as one.
struct Stream {
  const uint8_t* head;
  uint64_t headSize;
  const uint8_t* body;
  uint64_t size;  // both ranges

  uint8_t At(uint64_t i) const { return i < headSize ? head[i] : body[i - headSize]; }
};

// MSB-first bits of the stream's bytes [begin, end).
class BitReader {
 public:
  BitReader(const Stream& stream, uint64_t begin, uint64_t end) : stream_(stream), bit_(begin * 8), end_(end * 8) {}

  // The next `count` (at most 32) bits as a number; false, and nothing read, when fewer are left.
  bool Read(uint32_t count, uint32_t& value) {
    if (count > 32 || end_ - bit_ < count) return false;
    uint64_t v = 0;
    for (uint32_t i = 0; i < count; ++i, ++bit_) v = v << 1 | ((stream_.At(bit_ / 8) >> (7 - bit_ % 8)) & 1u);
    value = static_cast<uint32_t>(v);
    return true;
  }
  // Passes `count` bits, any number; false, and nothing passed, when fewer are left.
  bool Skip(uint64_t count) {
    if (end_ - bit_ < count) return false;
    bit_ += count;
    return true;
  }
  // uvlc(): a run of zeros, a one, then as many bits as there were zeros; 32 zeros or more stand for 2^32 − 1.
  bool SkipUvlc() {
    uint32_t zeros = 0;
    for (uint32_t bit = 0; bit == 0; ++zeros) {
      if (!Read(1, bit)) return false;
    }
    return --zeros >= 32 || Skip(zeros);
  }

 private:
  const Stream& stream_;
  uint64_t bit_;
  uint64_t end_;
};

// sequence_header_obu() up to max_frame_height_minus_1, in the order the AV1 bitstream defines its fields.
bool ReadFrameSides(BitReader& bits, FrameSides& sides) {
  uint32_t reduced = 0, flag = 0, timingInfo = 0, decoderModelInfo = 0, initialDisplayDelay = 0, points = 0;
  if (!bits.Skip(3 + 1) || !bits.Read(1, reduced)) return false;  // seq_profile, still_picture
  if (reduced != 0) {
    if (!bits.Skip(5)) return false;  // seq_level_idx[0]
  } else {
    uint32_t bufferDelayBits = 0;
    if (!bits.Read(1, timingInfo)) return false;
    if (timingInfo != 0) {
      // num_units_in_display_tick, time_scale, equal_picture_interval [num_ticks_per_picture_minus_1]
      if (!bits.Skip(32 + 32) || !bits.Read(1, flag) || (flag != 0 && !bits.SkipUvlc())) return false;
      if (!bits.Read(1, decoderModelInfo)) return false;
      if (decoderModelInfo != 0) {
        // buffer_delay_length_minus_1, num_units_in_decoding_tick, buffer_removal_time_length_minus_1,
        // frame_presentation_time_length_minus_1
        if (!bits.Read(5, bufferDelayBits) || !bits.Skip(32 + 5 + 5)) return false;
        ++bufferDelayBits;
      }
    }
    if (!bits.Read(1, initialDisplayDelay) || !bits.Read(5, points)) return false;
    for (uint32_t i = 0; i <= points; ++i) {
      uint32_t level = 0;
      if (!bits.Skip(12) || !bits.Read(5, level)) return false;  // operating_point_idc, seq_level_idx
      if (level > 7 && !bits.Skip(1)) return false;              // seq_tier
      if (decoderModelInfo != 0) {
        // decoder_model_present_for_this_op [encoder_decoder_buffer_delay, decoder_buffer_delay, low_delay_mode_flag]
        if (!bits.Read(1, flag) || (flag != 0 && !bits.Skip(2 * uint64_t{bufferDelayBits} + 1))) return false;
      }
      if (initialDisplayDelay != 0) {
        // initial_display_delay_present_for_this_op [initial_display_delay_minus_1]
        if (!bits.Read(1, flag) || (flag != 0 && !bits.Skip(4))) return false;
      }
    }
  }
  uint32_t widthBits = 0, heightBits = 0, widthMinus1 = 0, heightMinus1 = 0;
  if (!bits.Read(4, widthBits) || !bits.Read(4, heightBits) || !bits.Read(widthBits + 1, widthMinus1) ||
      !bits.Read(heightBits + 1, heightMinus1)) {
    return false;
  }
  sides = {widthMinus1 + 1, heightMinus1 + 1};  // at most 2^16 each: no overflow
  return true;
}

constexpr uint32_t kSequenceHeader = 1;  // obu_type

}  // namespace

FrameSides LargestDeclaredFrame(const uint8_t* head, size_t headSize, const uint8_t* body, size_t bodySize) {
  FrameSides largest;
  const Stream stream{head, headSize, body, uint64_t{headSize} + bodySize};
  for (uint64_t at = 0; at < stream.size;) {
    // obu_header: forbidden bit, obu_type (4), obu_extension_flag, obu_has_size_field, reserved bit
    const uint8_t header = stream.At(at++);
    if ((header & 0x80) != 0) break;
    if ((header & 0x04) != 0 && at++ == stream.size) break;  // the extension byte
    uint64_t size = stream.size - at;
    if ((header & 0x02) != 0) {
      // leb128(): at most 8 bytes of 7 bits each
      size = 0;
      for (uint32_t i = 0;; ++i) {
        if (i == 8 || at == stream.size) return largest;
        const uint8_t byte = stream.At(at++);
        size |= uint64_t{byte & 0x7Fu} << (7 * i);
        if ((byte & 0x80) == 0) break;
      }
      if (size > stream.size - at) break;
    }
    if ((header >> 3 & 15u) == kSequenceHeader) {
      BitReader bits(stream, at, at + size);
      if (FrameSides sides; ReadFrameSides(bits, sides)) {
        largest = {std::max(largest.width, sides.width), std::max(largest.height, sides.height)};
      }
    }
    at += size;
  }
  return largest;
}

}  // namespace quoddle::plugin
