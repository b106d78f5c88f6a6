// Running channel sums of a row, and width reductions taken from them as differences of areas.
#include "resample/row_sums.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "resample/fixed_point.h"

namespace quoddle {

namespace {

static_assert(255LL * kMaxSummedSide < std::numeric_limits<int32_t>::max(), "P_k must fit in int32_t");

using SixteenBytes = uint8_t __attribute__((vector_size(16)));

// Pixel p (0 … 3) of a 16-byte load as lanes: each lane repeats one of its bytes (bytes 3p, 3p + 1, 3p + 2), and
// kByteLanes keeps one copy and clears the fourth lane. The indices are constants, so the shuffle is one
// instruction, and __builtin_shufflevector is understood by GCC and Clang alike.
constexpr PixelLanes kByteLanes = {0xFF, 0xFF, 0xFF, 0};

template <int p>
inline PixelLanes Spread(SixteenBytes raw) {
  constexpr int b = 3 * p;
  return reinterpret_cast<PixelLanes>(__builtin_shufflevector(raw, raw, b, b, b, b, b + 1, b + 1, b + 1, b + 1, b + 2,
                                                              b + 2, b + 2, b + 2, b + 2, b + 2, b + 2, b + 2)) &
         kByteLanes;
}

// Asks for the bytes 2 KiB ahead of `at`: the hardware prefetcher alone left the row loop below waiting on memory
// (engine_bench measures the ring set with and without the hint). The address is formed as an integer because it may
// lie past the picture; a prefetch never faults.
inline void Prefetch(const uint8_t* at) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): deliberate, see above; the pointer is never dereferenced.
  __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(at) + 2048));
}

QUODDLE_LANE_CLONES
void LoadSums(const uint8_t* row, int32_t width, PixelLanes* prefix) {
  PixelLanes sum{};
  prefix[0] = sum;
  int32_t k = 0;
  // Four pixels a step through one 16-byte load, while the load stays inside the row's 3 · width bytes.
  for (; 3 * static_cast<int64_t>(k) + 16 <= 3 * static_cast<int64_t>(width); k += 4) {
    SixteenBytes raw;
    Prefetch(row + 3 * static_cast<size_t>(k));
    std::memcpy(&raw, row + 3 * static_cast<size_t>(k), sizeof raw);
    const PixelLanes first = Spread<0>(raw);
    const PixelLanes firstTwo = first + Spread<1>(raw);
    const PixelLanes third = Spread<2>(raw);
    prefix[k + 1] = sum + first;
    prefix[k + 2] = sum + firstTwo;
    prefix[k + 3] = sum + firstTwo + third;
    sum += firstTwo + (third + Spread<3>(raw));
    prefix[k + 4] = sum;
  }
  for (; k < width; ++k) {
    sum += WidenPixel(row + 3 * static_cast<size_t>(k));
    prefix[k + 1] = sum;
  }
}

// Each P_k at positions[i] into kept[i], in one running sum along the row: the pixels between two positions are
// added up, four a step, in int32_t lanes, which hold the bytes of kMaxSummedSide pixels, and then into int64_t.
QUODDLE_LANE_CLONES
void LoadKeptSums(const uint8_t* row, const int32_t* positions, size_t count, WideSums* kept) {
  WideSums total{};
  int32_t k = 0;
  for (size_t i = 0; i < count; ++i) {
    while (k < positions[i]) {
      const int32_t end = positions[i] - k > kMaxSummedSide ? k + kMaxSummedSide : positions[i];
      PixelLanes sum{};
      for (; 3 * static_cast<int64_t>(k) + 16 <= 3 * static_cast<int64_t>(end); k += 4) {
        SixteenBytes raw;
        Prefetch(row + 3 * static_cast<size_t>(k));
        std::memcpy(&raw, row + 3 * static_cast<size_t>(k), sizeof raw);
        sum += (Spread<0>(raw) + Spread<1>(raw)) + (Spread<2>(raw) + Spread<3>(raw));
      }
      for (; k < end; ++k) sum += WidenPixel(row + 3 * static_cast<size_t>(k));
      for (int c = 0; c < 3; ++c) total[c] += sum[c];
    }
    kept[i] = total;
  }
}

template <bool kAdd>
[[gnu::always_inline]] inline void WalkEdges(const PixelLanes* prefix, const AreaEdge* edges, int32_t count,
                                             AreaQuotient quotient, PixelLanes* out) {
  PixelAreas previous{};  // Q_0 = 0
  for (int32_t l = 0; l < count; ++l) {
    const AreaEdge edge = edges[l];
    // Lane by lane, which compilers turn into one conversion each, where __builtin_convertvector gets split.
    const PixelLanes below = prefix[edge.k];
    const PixelLanes above = prefix[edge.k + 1];
    const PixelAreas low = {static_cast<double>(below[0]), static_cast<double>(below[1]),
                            static_cast<double>(below[2]), static_cast<double>(below[3])};
    const PixelAreas high = {static_cast<double>(above[0]), static_cast<double>(above[1]),
                             static_cast<double>(above[2]), static_cast<double>(above[3])};
    // Q_(l+1): both products and their sum are integers below 2^48, so each step is exact, fused or not.
    const PixelAreas area = edge.low * low + edge.high * high;
    Put<kAdd>(out[l], __builtin_convertvector((area - previous + quotient.rounding) * quotient.inverse, PixelLanes));
    previous = area;
  }
}

QUODDLE_LANE_CLONES
void ReduceSums(const PixelLanes* prefix, const AreaEdge* edges, int32_t count, AreaQuotient quotient,
                PixelLanes* out, bool add) {
  if (add) {
    WalkEdges<true>(prefix, edges, count, quotient, out);
  } else {
    WalkEdges<false>(prefix, edges, count, quotient, out);
  }
}

// D, once the sides are known to be a reduction.
int64_t CheckedDivisor(int32_t n, int32_t nPrime) {
  if (nPrime < 1 || nPrime >= n) throw std::invalid_argument("a width reduction needs 1 ≤ nPrime < n");
  return Divisor(n, nPrime);
}

}  // namespace

WidthReduction::WidthReduction(int32_t n, int32_t nPrime)
    : quotient_(CheckedDivisor(n, nPrime)), divisor_(Divisor(n, nPrime)), rounding_(RoundingTerm(divisor_)) {
  edges_.reserve(static_cast<size_t>(nPrime));
  for (int32_t i = 1; i <= nPrime; ++i) {
    const Boundary at = BoundaryAt(n, nPrime, i);
    if (at.whole == n) {
      edges_.push_back({n - 1, 0.0, static_cast<double>(kFixedOne)});
    } else {
      edges_.push_back({at.whole, static_cast<double>(kFixedOne - at.fraction), static_cast<double>(at.fraction)});
    }
  }
}

RowSums::RowSums(int32_t width) : width_(width) {
  if (width < 1) throw std::invalid_argument("RowSums takes rows of at least one pixel");
  if (!wide()) prefix_.resize(static_cast<size_t>(width) + 1);
}

void RowSums::Require(const WidthReduction& reduction) {
  if (!wide()) return;
  for (const AreaEdge& edge : reduction.edges_) {
    positions_.push_back(edge.k);
    positions_.push_back(edge.k + 1);
  }
  std::sort(positions_.begin(), positions_.end());
  positions_.erase(std::unique(positions_.begin(), positions_.end()), positions_.end());
  kept_.resize(positions_.size());
}

void RowSums::Load(const uint8_t* row) {
  if (wide()) {
    LoadKeptSums(row, positions_.data(), positions_.size(), kept_.data());
  } else {
    LoadSums(row, width_, prefix_.data());
  }
}

void RowSums::Reduce(const WidthReduction& reduction, PixelLanes* destination, bool add) const {
  if (wide()) {
    ReduceWide(reduction, destination, add);
  } else {
    ReduceSums(prefix_.data(), reduction.edges_.data(), reduction.width(), reduction.quotient_, destination, add);
  }
}

// ReduceSums on the kept int64_t sums, each channel ⌊(ΔQ + R) / D⌋ as ReduceWidth divides it.
void RowSums::ReduceWide(const WidthReduction& reduction, PixelLanes* destination, bool add) const {
  WideSums previous{};  // Q_0 = 0
  for (int32_t l = 0; l < reduction.width(); ++l) {
    const AreaEdge edge = reduction.edges_[l];
    const auto at = std::lower_bound(positions_.begin(), positions_.end(), edge.k);
    if (at == positions_.end() || *at != edge.k) throw std::logic_error("RowSums was not made ready for a width");
    const size_t i = static_cast<size_t>(at - positions_.begin());
    // P_(k+1) is kept next to P_k, as both were asked for and no integer lies between them.
    const auto low = static_cast<int64_t>(edge.low);
    const auto high = static_cast<int64_t>(edge.high);
    PixelLanes value{};
    for (int c = 0; c < 3; ++c) {
      const int64_t area = low * kept_[i][c] + high * kept_[i + 1][c];
      value[c] = ReducedByte(area - previous[c], reduction.rounding_, reduction.divisor_);
      previous[c] = area;
    }
    destination[l] = add ? destination[l] + value : value;
  }
}

}  // namespace quoddle
