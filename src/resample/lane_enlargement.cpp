// The width enlargement in lanes: the plan built from the literal positions and weights, then three run walkers.
#include "resample/lane_enlargement.h"

#include <immintrin.h>

#include <algorithm>
#include <numeric>
#include <stdexcept>

namespace quoddle {

namespace {

PixelFloats ToFloats(PixelLanes lanes) { return __builtin_convertvector(lanes, PixelFloats); }

// What a linear run's columns share: N + ½ = 2q · s0 + q + ½ + 2p · d is `base` + 2p · `difference`, in lanes.
struct LinearPair {
  PixelLanes s0;
  PixelLanes s1;
  PixelFloats base;        // 2q · s0 + q + ½; the fourth lane, 0 in s0 and s1, gives ⌊(q + ½) / 2q⌋ = 0
  PixelFloats difference;  // d = s1 − s0
};

LinearPair MakePair(LinearScale scale, PixelLanes s0, PixelLanes s1) {
  return {s0, s1, 2 * scale.q * ToFloats(s0) + (scale.q + 0.5f), ToFloats(s1 - s0)};
}

// The floor of N / 2q, and in `lanes` the channels (bits 0 … 2) where it is an integer in a marked column.
[[gnu::always_inline]] inline PixelLanes LinearFloor(const LinearColumn& column, LinearScale scale,
                                                     const LinearPair& pair, int& lanes) {
  const PixelFloats quotient = (pair.base + column.twiceP * pair.difference) * scale.inverse;
  const PixelLanes value = __builtin_convertvector(quotient, PixelLanes);
  const PixelLanes integer = __builtin_convertvector(quotient - column.margin, PixelLanes) != value;
  lanes = _mm_movemask_ps(reinterpret_cast<__m128>(integer));
  return value;
}

// Where N / 2q is an integer k, the extended sum may fall just short of k, and EnlargeWidth then truncates it to
// k − 1: takes 1 off those channels of `out`, which holds k (or has had k added to it). Comparing the sum with k
// needs no truncation, so this costs a few x87 steps.
void SettleIntegerLanes(const LinearColumn& column, LinearScale scale, const LinearPair& pair, PixelLanes& out) {
  int lanes = 0;
  const PixelLanes floor = LinearFloor(column, scale, pair, lanes);
  for (int c = 0; c < 3; ++c) {
    if ((lanes >> c & 1) == 0) continue;
    const long double sum =
        LinearSum(column.fraction, static_cast<uint8_t>(pair.s0[c]), static_cast<uint8_t>(pair.s1[c]));
    if (sum < floor[c]) out[c] -= 1;
  }
}

// A run of linear columns, a chunk at a time: the floors first, noting the columns that hold an integer quotient
// without a branch (they come at no predictable place), then those few columns.
template <bool kAdd>
[[gnu::always_inline]] inline void LinearRun(const LinearColumn* columns, int32_t count, LinearScale scale,
                                             PixelLanes s0, PixelLanes s1, PixelLanes* out) {
  constexpr int32_t kChunk = 64;
  const LinearPair pair = MakePair(scale, s0, s1);
  for (int32_t begin = 0; begin < count; begin += kChunk) {
    const int32_t end = std::min(count, begin + kChunk);
    int32_t noted[kChunk];
    int32_t notes = 0;
    for (int32_t j = begin; j < end; ++j) {
      int lanes = 0;
      Put<kAdd>(out[j], LinearFloor(columns[j], scale, pair, lanes));
      noted[notes] = j;
      notes += lanes != 0;
    }
    for (int32_t k = 0; k < notes; ++k) SettleIntegerLanes(columns[noted[k]], scale, pair, out[noted[k]]);
  }
}

template <bool kAdd>
[[gnu::always_inline]] inline void CubicRun(const CubicColumn* columns, int32_t count, const PixelLanes* source,
                                            PixelLanes* out) {
  const PixelLanes zero{};
  const PixelLanes top = PixelLanes{} + 0xFF0000;
  for (int32_t j = 0; j < count; ++j) {
    const CubicColumn& column = columns[j];
    const PixelLanes* s = source + column.whole;
    // CubicValue in lanes: the same int32_t sum (under 2^25 in magnitude), clamp and shift.
    PixelLanes sum = column.weights[0] * s[-1] + column.weights[1] * s[0] + column.weights[2] * s[1] +
                     column.weights[3] * s[2] + 0x8000;
    sum = sum < zero ? zero : sum;
    sum = sum > top ? top : sum;
    Put<kAdd>(out[j], sum >> kFixedShift);
  }
}

template <bool kAdd>
[[gnu::always_inline]] inline void WalkRuns(const ZoneRun* runs, size_t count, const LinearColumn* linear,
                                            const CubicColumn* cubic, LinearScale scale, const PixelLanes* source,
                                            PixelLanes* destination) {
  for (const ZoneRun* run = runs; run != runs + count; ++run) {
    PixelLanes* out = destination + run->begin;
    const int32_t length = run->end - run->begin;
    switch (run->zone) {
      case Zone::kCopy:
        for (int32_t j = 0; j < length; ++j) Put<kAdd>(out[j], source[run->whole]);
        break;
      case Zone::kLinear:
        LinearRun<kAdd>(linear + run->begin, length, scale, source[run->whole], source[run->whole + 1], out);
        break;
      case Zone::kCubic:
        CubicRun<kAdd>(cubic + run->begin, length, source, out);
        break;
    }
  }
}

// The row walker: the runs in order, a few to a row, all in one call.
QUODDLE_LANE_CLONES
void EnlargeRuns(const ZoneRun* runs, size_t count, const LinearColumn* linear, const CubicColumn* cubic,
                 LinearScale scale, const PixelLanes* source, PixelLanes* destination, bool add) {
  if (add) {
    WalkRuns<true>(runs, count, linear, cubic, scale, source, destination);
  } else {
    WalkRuns<false>(runs, count, linear, cubic, scale, source, destination);
  }
}

// p / q in lowest terms has an even denominator other than a power of two.
bool MayMissInteger(int64_t p, int64_t q) {
  const int64_t reduced = q / std::gcd(p, q);
  return reduced % 2 == 0 && (reduced & (reduced - 1)) != 0;
}

}  // namespace

LinearScale LinearScaleOf(int32_t nPrime) {
  const auto q = static_cast<float>(nPrime - 1);
  return {q, 1.0f / (2 * q)};
}

LinearColumn LinearColumnOf(int32_t n, int32_t nPrime, int32_t j) {
  const SourcePosition at = SourcePositionOf(n, nPrime, j);
  const int64_t q = nPrime - 1;
  const int64_t p = static_cast<int64_t>(n - 1) * j - static_cast<int64_t>(at.whole) * q;
  const float margin = MayMissInteger(p, q) ? 1.0f / (2 * static_cast<float>(q)) : 0.0f;
  return {2 * static_cast<float>(p), margin, at.fraction};
}

PixelLanes LinearLanes(const LinearColumn& column, LinearScale scale, PixelLanes s0, PixelLanes s1) {
  PixelLanes value{};
  LinearRun<false>(&column, 1, scale, s0, s1, &value);
  return value;
}

namespace {

// Destination row j of a height enlargement in the linear zone: every pixel between rows a and a + 1.
void LinearRow(const LinearColumn& column, LinearScale scale, const uint8_t* row, const uint8_t* below,
               int32_t width, uint8_t* out) {
  for (size_t x = 0; x < static_cast<size_t>(width); ++x) {
    NarrowPixel(LinearLanes(column, scale, WidenPixel(row + 3 * x), WidenPixel(below + 3 * x)), out + 3 * x);
  }
}

}  // namespace

void LaneEnlargeHeight(const Picture& source, Picture& destination) {
  const int32_t n = source.height();
  const int32_t nPrime = destination.height();
  if (destination.width() != source.width() || n < 1 || nPrime <= n || nPrime > kMaxLaneEdge) {
    throw std::invalid_argument("a lane height enlargement needs a taller destination of at most 1024 rows");
  }
  const LinearScale scale = LinearScaleOf(nPrime);
  const EnlargementPlan plan(n, nPrime);
  for (const EnlargementPlan::Run& run : plan.runs) {
    for (int32_t j = run.begin; j < run.end; ++j) {
      const SourcePosition at = plan.positions[j];
      if (run.zone != Zone::kLinear) {
        EnlargeColumns(source, destination.row(j), at, plan.weights[j], run.zone);
        continue;
      }
      LinearRow(LinearColumnOf(n, nPrime, j), scale, source.row(at.whole), source.row(at.whole + 1), source.width(),
                destination.row(j));
    }
  }
}

LaneEnlargement::LaneEnlargement(int32_t n, int32_t nPrime)
    : scale_(LinearScaleOf(nPrime)), linear_(static_cast<size_t>(nPrime)), cubic_(static_cast<size_t>(nPrime)) {
  if (n < 1 || nPrime <= n || nPrime > kMaxLaneEdge) {
    throw std::invalid_argument("a lane enlargement needs a wider destination of at most 1024 pixels");
  }
  const T2DIntArray table = CoefficientTable(n, nPrime);
  for (int32_t j = 0; j < nPrime; ++j) {
    const int32_t whole = SourcePositionOf(n, nPrime, j).whole;
    const Zone zone = ZoneOf(whole, n);
    if (zone == Zone::kLinear) linear_[j] = LinearColumnOf(n, nPrime, j);
    if (zone == Zone::kCubic) cubic_[j] = {whole, {table[j][0], table[j][1], table[j][2], table[j][3]}};
    // A linear run keeps to one source interval, so that its two source pixels stay the same.
    const bool sameRun =
        !runs_.empty() && runs_.back().zone == zone && (zone != Zone::kLinear || runs_.back().whole == whole);
    if (!sameRun) runs_.push_back({zone, j, j, whole});
    runs_.back().end = j + 1;
  }
}

void LaneEnlargement::EnlargeRow(const PixelLanes* source, PixelLanes* destination) const {
  EnlargeRuns(runs_.data(), runs_.size(), linear_.data(), cubic_.data(), scale_, source, destination, false);
}

void LaneEnlargement::AddEnlargedRow(const PixelLanes* source, PixelLanes* sums) const {
  EnlargeRuns(runs_.data(), runs_.size(), linear_.data(), cubic_.data(), scale_, source, sums, true);
}

}  // namespace quoddle
