// Running channel sums of a row, and width reductions taken from them as differences of areas.
#include "ring/row_sums.h"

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
// (a 12 MP ring set ran about a tenth faster with the hint). The address is formed as an integer because it may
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

QUODDLE_LANE_CLONES
void ReduceSums(const PixelLanes* prefix, const AreaEdge* edges, int32_t count, AreaQuotient quotient,
                PixelLanes* out) {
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
    out[l] = __builtin_convertvector((area - previous + quotient.rounding) * quotient.inverse, PixelLanes);
    previous = area;
  }
}

// D, once the sides are known to be a reduction the running sums hold.
int64_t CheckedDivisor(int32_t n, int32_t nPrime) {
  if (nPrime < 1 || nPrime >= n || n > kMaxSummedSide) {
    throw std::invalid_argument("a width reduction needs 1 ≤ nPrime < n ≤ 2^23");
  }
  return Divisor(n, nPrime);
}

}  // namespace

WidthReduction::WidthReduction(int32_t n, int32_t nPrime) : quotient_(CheckedDivisor(n, nPrime)) {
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
  if (width < 1 || width > kMaxSummedSide) throw std::invalid_argument("RowSums takes rows of 1 … 2^23 pixels");
  prefix_.resize(static_cast<size_t>(width) + 1);
}

void RowSums::Load(const uint8_t* row) { LoadSums(row, width_, prefix_.data()); }

void RowSums::Reduce(const WidthReduction& reduction, PixelLanes* destination) const {
  ReduceSums(prefix_.data(), reduction.edges_.data(), reduction.width(), reduction.quotient_, destination);
}

}  // namespace quoddle
