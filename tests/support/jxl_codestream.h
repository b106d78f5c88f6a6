// JPEG XL codestreams made bit by bit, for the tests of the JPEG XL reader and of what it holds.
#pragma once

#include <cstdint>
#include <vector>

namespace quoddle::test {

// Writes a JPEG XL bitstream, each field's least significant bit first.
class JxlBitWriter {
 public:
  JxlBitWriter& Bits(uint32_t value, int count) {
    for (int i = 0; i < count; ++i, ++used_) {
      if (used_ % 8 == 0) bytes_.push_back(0);
      bytes_.back() |= static_cast<uint8_t>(((value >> i) & 1) << (used_ % 8));
    }
    return *this;
  }
  const std::vector<uint8_t>& get() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  int used_ = 0;
};

// A bare codestream of width × height (1 to 2^30 each) with the default image metadata (8-bit sRGB) and no frame
// after it: libjxl gives the basic information, and then finds the frame missing.
inline std::vector<uint8_t> JxlHeaderOnly(uint32_t width, uint32_t height) {
  JxlBitWriter bits;
  bits.Bits(0xFF, 8).Bits(0x0A, 8);
  // The size header: not a multiple of 8 ("small" 0), each side less one as the 30-bit case of its U32 (selector 3),
  // no ratio between them.
  bits.Bits(0, 1).Bits(3, 2).Bits(height - 1, 30).Bits(0, 3).Bits(3, 2).Bits(width - 1, 30);
  bits.Bits(1, 1);  // all_default image metadata
  return bits.get();
}

}  // namespace quoddle::test
