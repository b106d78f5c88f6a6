// Rows of straight alpha composited over white, four pixels at a time (alpha_rows.h).
#include "alpha_rows.h"

#include <cstring>

#include "picture/alpha.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quoddle::plugin {
namespace {

#if defined(__SSE2__)

// OverWhite of every 16-bit lane of two pixels, each pixel's four lanes with its alpha in the fourth.
inline __m128i LanesOverWhite(__m128i lanes) {
  const __m128i alpha =
      _mm_shufflehi_epi16(_mm_shufflelo_epi16(lanes, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
  const __m128i clear = _mm_mullo_epi16(alpha, _mm_sub_epi16(_mm_set1_epi16(255), lanes));  // a·(255 − c)
  const __m128i t = _mm_sub_epi16(_mm_set1_epi16(static_cast<int16_t>(65152)), clear);
  return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, _mm_set1_epi16(1)), _mm_srli_epi16(t, 8)), 8);
}

// Red and blue of two pixels' lanes swapped: RGBA made BGRA.
inline __m128i SwapRedAndBlue(__m128i lanes) {
  return _mm_shufflehi_epi16(_mm_shufflelo_epi16(lanes, _MM_SHUFFLE(3, 0, 1, 2)), _MM_SHUFFLE(3, 0, 1, 2));
}

// Writes four pixels of blue, green, red and a fourth byte as three bytes each: four bytes at a time, each pixel's
// fourth written over by the next, and the last one's too when the row goes on after it (`more`).
inline void StoreThree(__m128i packed, uint8_t* out, bool more) {
  uint32_t pixels[4];
  for (int p = 0; p < 4; ++p, packed = _mm_srli_si128(packed, 4)) {
    pixels[p] = static_cast<uint32_t>(_mm_cvtsi128_si32(packed));
  }
  std::memcpy(out, &pixels[0], 4);
  std::memcpy(out + 3, &pixels[1], 4);
  std::memcpy(out + 6, &pixels[2], 4);
  if (more) {
    std::memcpy(out + 9, &pixels[3], 4);
  } else {
    std::memcpy(out + 9, &pixels[3], 2);
    out[11] = static_cast<uint8_t>(pixels[3] >> 16);
  }
}

// Four pixels of 8-bit samples composited, blue first or (kSwap) red first.
template <bool kSwap>
inline void FourPixels(const uint8_t* in, uint8_t* out, bool more) {
  const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  const __m128i zero = _mm_setzero_si128();
  __m128i low = LanesOverWhite(_mm_unpacklo_epi8(pixels, zero));
  __m128i high = LanesOverWhite(_mm_unpackhi_epi8(pixels, zero));
  if constexpr (kSwap) low = SwapRedAndBlue(low), high = SwapRedAndBlue(high);
  StoreThree(_mm_packus_epi16(low, high), out, more);
}

// Four pixels of 16-bit big-endian RGBA composited by their high bytes: read as little-endian lanes, the high byte
// is each lane's low one.
inline void FourWidePixels(const uint8_t* in, uint8_t* out, bool more) {
  const __m128i highBytes = _mm_set1_epi16(0xFF);
  const __m128i first = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), highBytes);
  const __m128i second = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16)), highBytes);
  StoreThree(_mm_packus_epi16(SwapRedAndBlue(LanesOverWhite(first)), SwapRedAndBlue(LanesOverWhite(second))), out,
             more);
}

constexpr size_t kStep = 4;

#endif

}  // namespace

void BgraRowOverWhite(const uint8_t* bgra, uint8_t* bgr, size_t width) {
  size_t x = 0;
#if defined(__SSE2__)
  // Each step reads 16 bytes before it writes 13 at or before them, so the row may be converted in place.
  for (; width - x >= kStep; x += kStep) FourPixels<false>(bgra + 4 * x, bgr + 3 * x, width - x > kStep);
#endif
  BgraOverWhite(bgra + 4 * x, bgr + 3 * x, width - x);
}

void RgbaRowOverWhite(const uint8_t* rgba, uint8_t* bgr, size_t width) {
  size_t x = 0;
#if defined(__SSE2__)
  for (; width - x >= kStep; x += kStep) FourPixels<true>(rgba + 4 * x, bgr + 3 * x, width - x > kStep);
#endif
  for (; x < width; ++x) {
    const uint8_t* in = rgba + 4 * x;
    uint8_t* out = bgr + 3 * x;
    out[0] = OverWhite(in[2], in[3]), out[1] = OverWhite(in[1], in[3]), out[2] = OverWhite(in[0], in[3]);
  }
}

void Rgba16RowOverWhite(const uint8_t* rgba, uint8_t* bgr, size_t width) {
  size_t x = 0;
#if defined(__SSE2__)
  for (; width - x >= kStep; x += kStep) FourWidePixels(rgba + 8 * x, bgr + 3 * x, width - x > kStep);
#endif
  for (; x < width; ++x) {
    const uint8_t* in = rgba + 8 * x;
    uint8_t* out = bgr + 3 * x;
    out[0] = OverWhite(in[4], in[6]), out[1] = OverWhite(in[2], in[6]), out[2] = OverWhite(in[0], in[6]);
  }
}

}  // namespace quoddle::plugin
