// libjxl's float stripes made rows and handed to the sink in order (jxl_rows.h).
#include "jxl_rows.h"

#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#else
#include <cmath>
#endif

#include "picture/alpha.h"

namespace quoddle::plugin {
namespace {

// v rounded to the nearest integer, ties to even, as libjxl rounds (the processor's rounding, never changed here).
inline int32_t NearestInt(float v) {
#if defined(__SSE2__)
  return _mm_cvtss_si32(_mm_set_ss(v));
#else
  return static_cast<int32_t>(std::lrint(v));
#endif
}

// A float sample as libjxl gives it at 8 bits, or the high byte of what it gives at 16. NaN counts as 0.
template <bool kDeep>
inline uint8_t Sample(float v) {
  v = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
  if constexpr (kDeep) return static_cast<uint8_t>(NearestInt(v * 65535.0f) >> 8);
  return static_cast<uint8_t>(NearestInt(v * 255.0f));
}

// `count` pixels of red, green, blue (and alpha) into a row of the sink's form: for a gray picture, whose three
// samples are alike, gray indices, otherwise blue, green, red; alpha composited over white.
template <bool kDeep>
void Convert(const float* in, bool gray, bool alpha, size_t count, uint8_t* out) {
  switch ((gray ? 0 : 2) + (alpha ? 1 : 0)) {
    case 0:
      for (size_t i = 0; i < count; ++i) out[i] = Sample<kDeep>(in[3 * i]);
      break;
    case 1:
      for (size_t i = 0; i < count; ++i) out[i] = OverWhite(Sample<kDeep>(in[4 * i]), Sample<kDeep>(in[4 * i + 3]));
      break;
    case 2:
      for (size_t i = 0; i < count; ++i, in += 3, out += 3) {
        out[0] = Sample<kDeep>(in[2]), out[1] = Sample<kDeep>(in[1]), out[2] = Sample<kDeep>(in[0]);
      }
      break;
    default:
      for (size_t i = 0; i < count; ++i, in += 4, out += 3) {
        const uint8_t alpha = Sample<kDeep>(in[3]);
        out[0] = OverWhite(Sample<kDeep>(in[2]), alpha), out[1] = OverWhite(Sample<kDeep>(in[1]), alpha);
        out[2] = OverWhite(Sample<kDeep>(in[0]), alpha);
      }
      break;
  }
}

}  // namespace

JxlRows::JxlRows(RowSink& sink, Progress& progress, size_t width, size_t height, bool gray, bool alpha, bool deep)
    : sink_(sink),
      progress_(progress),
      width_(width),
      height_(height),
      gray_(gray),
      alpha_(alpha),
      deep_(deep),
      rowBytes_(width * (gray ? 1 : 3)) {}

void JxlRows::Stripe(void* opaque, size_t x, size_t y, size_t count, const void* pixels) noexcept {
  auto& rows = *static_cast<JxlRows*>(opaque);
  if (rows.stopped_ || rows.outside_ || rows.outOfMemory_) return;
  try {
    rows.Write(x, y, count, static_cast<const float*>(pixels));
  } catch (const std::bad_alloc&) {
    rows.outOfMemory_ = true;
  }
}

void JxlRows::Write(size_t x, size_t y, size_t count, const float* samples) {
  if (y < next_ || y >= height_ || x > width_ || count > width_ - x) {
    outside_ = true;
    return;
  }
  while (band_.size() <= y - next_) {
    PendingRow row;
    if (!spare_.empty()) {
      row = std::move(spare_.back());
      spare_.pop_back();
    }
    row.pixels.resize(rowBytes_);
    row.written = 0;
    band_.push_back(std::move(row));
  }
  PendingRow& row = band_[y - next_];
  if (count > width_ - row.written) {
    outside_ = true;
    return;
  }
  uint8_t* out = row.pixels.data() + x * (rowBytes_ / width_);
  if (deep_) {
    Convert<true>(samples, gray_, alpha_, count, out);
  } else {
    Convert<false>(samples, gray_, alpha_, count, out);
  }
  row.written += count;
  if (y == next_) HandOver();
}

void JxlRows::HandOver() {
  while (!band_.empty() && band_.front().written == width_ && !stopped_) {
    std::memcpy(sink_.Row(static_cast<int32_t>(next_)), band_.front().pixels.data(), rowBytes_);
    spare_.push_back(std::move(band_.front()));
    band_.pop_front();
    ++next_;
    // Progress counts whole rows handed over; the last step is the common code's, once the frame is done.
    if (next_ < height_) stopped_ = progress_.Stopped(static_cast<int32_t>(next_));
  }
}

}  // namespace quoddle::plugin
