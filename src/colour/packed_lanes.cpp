// A separable colour table's shares packed into lanes, and rows converted with them: pixel by pixel, and sixteen
// pixels at a time with AVX2.
#include "colour/packed_lanes.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace quoddle {

namespace {

constexpr size_t kLevels = 256;

// Input channel j's shares of output channel c, one a level.
std::span<const int32_t> SharesOf(std::span<const int32_t> shares, size_t c, size_t j) {
  return shares.subspan((c * 3 + j) * kLevels, kLevels);
}

#if defined(__x86_64__)

// The tables as plain pointers, copied into the loop: its stores may alias anything, so what it read through a
// pointer to the tables would be read again after every store.
struct LaneTables {
  const uint64_t* words;
  const uint8_t* blue;
  const uint8_t* green;
  const uint8_t* red;
};

// A pixel's three lane sums as levels, into bytes kAt, kAt + 1 and kAt + 2 of `bytes`: each level goes from its table
// into the vector in one instruction, so that no byte is stored on its own.
template <int kAt>
[[gnu::target("avx2,bmi"), gnu::always_inline]] inline __m128i InsertPixel(__m128i bytes, const LaneTables& tables,
                                                                        uint64_t sums) {
  bytes = _mm_insert_epi8(bytes, tables.blue[sums & 0xFFFF], kAt);
  bytes = _mm_insert_epi8(bytes, tables.green[_bextr_u64(sums, 16, 16)], kAt + 1);
  return _mm_insert_epi8(bytes, tables.red[sums >> 32], kAt + 2);  // nothing above the third lane
}

// Four pixels, twelve bytes, converted into the low twelve bytes of a vector. The bytes are read as three words and
// taken apart in registers: reading each on its own would be twelve more loads, and loads are what the loop is
// short of, with six look-ups a pixel.
[[gnu::target("avx2,bmi"), gnu::always_inline]] inline __m128i ConvertFour(const LaneTables& tables,
                                                                        const uint8_t* in) {
  uint32_t words[3];
  std::memcpy(words, in, sizeof words);
  const auto level = [&](int32_t i) { return size_t{static_cast<uint8_t>(words[i / 4] >> (8 * (i % 4)))}; };
  const auto sums = [&](int32_t pixel) {
    return tables.words[level(3 * pixel)] + tables.words[kLevels + level(3 * pixel + 1)] +
           tables.words[2 * kLevels + level(3 * pixel + 2)];
  };
  __m128i bytes = _mm_setzero_si128();
  bytes = InsertPixel<0>(bytes, tables, sums(0));
  bytes = InsertPixel<3>(bytes, tables, sums(1));
  bytes = InsertPixel<6>(bytes, tables, sums(2));
  return InsertPixel<9>(bytes, tables, sums(3));
}

// The whole groups of sixteen pixels, 48 bytes, which leave as three vectors made of four groups of twelve bytes.
// Returns how many pixels it converted.
[[gnu::target("avx2,bmi")]] int32_t ConvertSixteens(const LaneTables tables, const uint8_t* in, uint8_t* out,
                                                     int32_t width) {
  int32_t x = 0;
  for (; x + 16 <= width; x += 16, in += 48, out += 48) {
    // All 48 bytes are read before any is written, as `out` may be `in`.
    const __m128i first = ConvertFour(tables, in);
    const __m128i second = ConvertFour(tables, in + 12);
    const __m128i third = ConvertFour(tables, in + 24);
    const __m128i fourth = ConvertFour(tables, in + 36);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(first, _mm_slli_si128(second, 12)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16),
                     _mm_or_si128(_mm_srli_si128(second, 4), _mm_slli_si128(third, 8)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32),
                     _mm_or_si128(_mm_srli_si128(third, 8), _mm_slli_si128(fourth, 4)));
  }
  return x;
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi");
  return has;
}

#endif

}  // namespace

std::optional<PackedLanes> PackedLanes::Pack(std::span<const int32_t> shares, std::span<const uint8_t> encode) {
  // Each channel's shares less their least, so that no lane goes below 0 and the three add up without a borrow;
  // the lane's table is then the encoding from the least sum to the greatest.
  std::array<int32_t, 3> least{}, span{};
  for (size_t c = 0; c < 3; ++c) {
    for (size_t j = 0; j < 3; ++j) {
      const std::span<const int32_t> of = SharesOf(shares, c, j);
      const auto [low, high] = std::minmax_element(of.begin(), of.end());
      least[c] += *low;
      span[c] += *high - *low;
    }
    if (span[c] > 0xFFFF) return std::nullopt;
  }
  PackedLanes lanes;
  lanes.words_.assign(3 * kLevels, 0);
  for (size_t c = 0; c < 3; ++c) {
    for (size_t j = 0; j < 3; ++j) {
      const std::span<const int32_t> of = SharesOf(shares, c, j);
      const int32_t low = *std::min_element(of.begin(), of.end());
      for (size_t v = 0; v < kLevels; ++v) {
        lanes.words_[j * kLevels + v] += static_cast<uint64_t>(of[v] - low) << (16 * c);
      }
    }
  }
  const int32_t whole = static_cast<int32_t>(encode.size()) - 1;  // linear light 1.0
  for (size_t c = 0; c < 3; ++c) {
    lanes.laneStart_[c] = lanes.encoded_.size();
    for (int32_t k = 0; k <= span[c]; ++k) lanes.encoded_.push_back(encode[std::clamp(k + least[c], 0, whole)]);
  }
  return lanes;
}

void PackedLanes::Convert(const uint8_t* in, uint8_t* out, int32_t width) const {
  int32_t done = 0;
#if defined(__x86_64__)
  if (HasAvx2()) {
    const uint8_t* blue = encoded_.data();
    done = ConvertSixteens({words_.data(), blue, blue + laneStart_[1], blue + laneStart_[2]}, in, out, width);
  }
#endif
  const size_t bytesDone = 3 * static_cast<size_t>(done);
  ConvertPlainly(in + bytesDone, out + bytesDone, width - done);
}

void PackedLanes::ConvertPlainly(const uint8_t* in, uint8_t* out, int32_t width) const {
  // A pixel is three loads and two additions of the three lanes, and a look-up a channel: no clipping, as each
  // lane's table covers every sum the lane can reach.
  const uint64_t* packed = words_.data();
  const uint8_t* blue = encoded_.data();
  const uint8_t* green = blue + laneStart_[1];
  const uint8_t* red = blue + laneStart_[2];
  for (int32_t x = 0; x < width; ++x, in += 3, out += 3) {
    const uint64_t sum = packed[in[0]] + packed[256 + size_t{in[1]}] + packed[512 + size_t{in[2]}];
    out[0] = blue[sum & 0xFFFF];
    out[1] = green[(sum >> 16) & 0xFFFF];
    out[2] = red[(sum >> 32) & 0xFFFF];
  }
}

}  // namespace quoddle
