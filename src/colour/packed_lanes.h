// A separable colour table in the form its rows are converted with: for each input channel's level, its shares of
// the three output channels in the 16-bit lanes of one word, so that a pixel's three sums are two additions, and each
// lane's sums encoded as sRGB levels, so that a channel is one look-up. Made from the table's shares and encoding
// after they are checked (ColourTable::Separable), never handed between processes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quoddle {

class PackedLanes {
 public:
  // The packed form of shares [c][j][v] and the encoding of linear light 0 … kLinearOne, as ColourTable::Separable
  // takes them; none when a lane's sums span more than 16 bits.
  static std::optional<PackedLanes> Pack(std::span<const int32_t> shares, std::span<const uint8_t> encode);

  // Converts `width` pixels of blue, green, red from `in` to `out`, which may be the same row: sixteen pixels at a
  // time where the processor has AVX2, pixel by pixel elsewhere, with the same bytes as ConvertPlainly.
  void Convert(const uint8_t* in, uint8_t* out, int32_t width) const;

  // The same conversion one pixel at a time, as plainly as it can be written: the reference Convert is held to.
  void ConvertPlainly(const uint8_t* in, uint8_t* out, int32_t width) const;

 private:
  PackedLanes() = default;

  // 3 × 256, [j][v]: input channel j's shares at level v less each one's least, output channel c in bits 16c to
  // 16c + 15. The least shares make no lane go below 0, and the three words of a pixel add up without a carry, as
  // each lane's greatest sum is its span, under 2^16: the bits above the third lane stay 0.
  std::vector<uint64_t> words_;
  std::vector<uint8_t> encoded_;       // each lane's sums 0 … its span as levels, the lanes one after another
  std::array<size_t, 3> laneStart_{};  // where each lane's levels start in encoded_
};

}  // namespace quoddle
