// The three shapes of a colour table applied to rows, compared with doing nothing, and carried as bytes.
#include "colour/colour_table.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "base/error.h"

namespace quoddle {

namespace {

// These counts are the only sizes the factories and Parse accept: 2,304 shares, 768 curve levels
// and 14,739 lattice values.
constexpr size_t kShareCount = size_t{3} * 3 * 256;
constexpr size_t kCurveCount = size_t{3} * 256;
constexpr size_t kLatticeCount = size_t{ColourTable::kGridSize} * 3;

// A lattice value (65,535 for level 255) times 255, the tetrahedron's fractions' scale, back to a level, rounded.
constexpr int32_t kLatticeScale = 255 * 257;
// Adding half the scale before the division rounds to nearest. For example, a lattice value of
// 32,896 arrives as 32,896 × 255 = 8,388,480 and leaves as 128.
uint8_t LatticeLevel(int32_t scaled) {
  return static_cast<uint8_t>(std::clamp((scaled + kLatticeScale / 2) / kLatticeScale, 0, 255));
}

// Copies the values' memory as it lies, in the machine's own byte order, so both ends must share
// one. An empty vector adds nothing, which Serialize relies on.
template <typename Value>
void Append(std::vector<uint8_t>& bytes, const std::vector<Value>& values) {
  const auto* first = reinterpret_cast<const uint8_t*>(values.data());
  bytes.insert(bytes.end(), first, first + values.size() * sizeof(Value));
}

template <typename Value>
std::vector<Value> Take(std::span<const uint8_t> bytes, size_t count) {
  // The size must match exactly, neither short nor long, before anything is allocated or copied.
  if (bytes.size() != count * sizeof(Value)) {
    throw FormatError("a colour table of " + std::to_string(bytes.size()) + " bytes where " +
                      std::to_string(count * sizeof(Value)) + " were due");
  }
  std::vector<Value> values(count);
  // Copied rather than read in place, because Parse's body starts one byte into its input and need
  // not be aligned for Value.
  std::memcpy(values.data(), bytes.data(), bytes.size());
  return values;
}

}  // namespace

ColourTable ColourTable::Separable(std::vector<int32_t> shares, std::vector<uint8_t> encode) {
  if (shares.size() != kShareCount || encode.size() != static_cast<size_t>(kEncodeSize) ||
      std::any_of(shares.begin(), shares.end(), [](int32_t share) { return std::abs(share) > kMaxShare; })) {
    throw FormatError("a separable colour table out of shape");
  }
  ColourTable table;
  table.kind_ = Kind::kSeparable;
  table.shares_ = std::move(shares);
  table.encode_ = std::move(encode);
  // Built from the members, since the parameters have been moved from by now.
  table.packed_ = PackedLanes::Pack(table.shares_, table.encode_);
  return table;
}

ColourTable ColourTable::Curves(std::vector<uint8_t> curves) {
  if (curves.size() != kCurveCount) throw FormatError("colour curves out of shape");
  ColourTable table;
  table.kind_ = Kind::kCurves;
  table.curves_ = std::move(curves);
  return table;
}

ColourTable ColourTable::Grid(std::vector<uint16_t> lattice) {
  // With the count right, the highest index ApplyGrid reads is 16 × (867 + 51 + 3) + 2 = 14,738,
  // the last value.
  if (lattice.size() != kLatticeCount) throw FormatError("a colour lattice out of shape");
  ColourTable table;
  table.kind_ = Kind::kGrid;
  table.lattice_ = std::move(lattice);
  return table;
}

void ColourTable::Apply(const uint8_t* in, uint8_t* out, int32_t width) const {
  switch (kind_) {
    case Kind::kSeparable: return packed_ ? packed_->Convert(in, out, width) : ApplyUnpacked(in, out, width);
    case Kind::kCurves: return ApplyCurves(in, out, width);
    case Kind::kGrid: return ApplyGrid(in, out, width);
  }
}

void ColourTable::ApplyPlainly(const uint8_t* in, uint8_t* out, int32_t width) const {
  if (kind_ == Kind::kSeparable && packed_) return packed_->ConvertPlainly(in, out, width);
  Apply(in, out, width);  // the other shapes have only their plain loop
}

void ColourTable::ApplyUnpacked(const uint8_t* in, uint8_t* out, int32_t width) const {
  // Shares too far apart for 16-bit lanes: each sum clipped on its own.
  const int32_t* share = shares_.data();
  for (int32_t x = 0; x < width; ++x, in += 3, out += 3) {
    const size_t b = in[0], g = in[1], r = in[2];  // all three read before `out`, which may be `in`, is written
    for (size_t c = 0; c < 3; ++c) {
      const int32_t* shareOf = share + c * 3 * 256;
      // The clamp keeps the index inside encode_'s 8,193 entries: a sum of 9,000 reads entry
      // 8,192, and one of -50 reads entry 0.
      out[c] = encode_[std::clamp(shareOf[b] + shareOf[256 + g] + shareOf[512 + r], 0, kLinearOne)];
    }
  }
}

// Each output byte depends only on the input byte at its own place, so `in` and `out` may be one
// row without a temporary.
void ColourTable::ApplyCurves(const uint8_t* in, uint8_t* out, int32_t width) const {
  const uint8_t* curve = curves_.data();
  for (int32_t x = 0; x < width; ++x, in += 3, out += 3) {
    out[0] = curve[in[0]];
    out[1] = curve[256 + in[1]];
    out[2] = curve[512 + in[2]];
  }
}

void ColourTable::ApplyGrid(const uint8_t* in, uint8_t* out, int32_t width) const {
  // Lattice strides of blue, green and red, in values.
  constexpr int32_t kStride[3] = {kGridPoints * kGridPoints * 3, kGridPoints * 3, 3};
  for (int32_t x = 0; x < width; ++x, in += 3, out += 3) {
    int32_t base = 0;
    int32_t step[3];
    int32_t fraction[3];  // out of 255
    for (int32_t axis = 0; axis < 3; ++axis) {
      // Scaling by 16 puts level 255 on the last lattice point. Level 100 gives 1,600, so index 6
      // and fraction 70; level 255 gives 4,080, so index 16 and fraction 0.
      const int32_t position = in[axis] * (kGridPoints - 1);
      const int32_t index = position / 255;
      fraction[axis] = position - index * 255;
      // At the last point there is no neighbour, and a full stride could read beyond the lattice.
      // A step of 0 reads the same point again, and the fraction there is 0 anyway.
      step[axis] = index < kGridPoints - 1 ? kStride[axis] : 0;
      base += index * kStride[axis];
    }
    // The axes by falling fraction: the tetrahedron walks from the base along the first, then the second, then the
    // third.
    int32_t order[3] = {0, 1, 2};
    // Three compare-and-swaps sort three axes: fractions 10, 70, 200 go from order 0, 1, 2 through
    // 1, 0, 2 and 1, 2, 0 to 2, 1, 0. Ties may fall either way, as the corner between two equal
    // fractions gets no weight.
    if (fraction[order[0]] < fraction[order[1]]) std::swap(order[0], order[1]);
    if (fraction[order[1]] < fraction[order[2]]) std::swap(order[1], order[2]);
    if (fraction[order[0]] < fraction[order[1]]) std::swap(order[0], order[1]);
    const uint16_t* corner0 = lattice_.data() + base;
    const uint16_t* corner1 = corner0 + step[order[0]];
    const uint16_t* corner2 = corner1 + step[order[1]];
    const uint16_t* corner3 = corner2 + step[order[2]];
    const int32_t f0 = fraction[order[0]], f1 = fraction[order[1]], f2 = fraction[order[2]];
    uint8_t result[3];
    for (int32_t c = 0; c < 3; ++c) {
      // Regrouped, the corners weigh 255 - f0, f0 - f1, f1 - f2 and f2. The sort keeps these from
      // going negative and they add up to 255: fractions 200, 70, 10 give 55, 130, 60, 10. A gray
      // pixel has equal fractions, so it blends only the base and the opposite corner.
      const int32_t scaled = corner0[c] * 255 + (corner1[c] - corner0[c]) * f0 + (corner2[c] - corner1[c]) * f1 +
                             (corner3[c] - corner2[c]) * f2;
      result[c] = LatticeLevel(scaled);
    }
    // Written only once all three channels are done, since `out` may be `in`.
    std::memcpy(out, result, 3);
  }
}

// Runs the 256 grays and 16³ = 4,096 colours through Apply as one row of 4,352 pixels, and stops
// at the first channel that moves by more than `levels`; a move of exactly `levels` passes.
bool ColourTable::NearIdentity(int32_t levels) const {
  // Every gray, and a lattice of colours 17 levels apart from black to white.
  std::vector<uint8_t> probe;
  for (int32_t v = 0; v < 256; ++v) probe.insert(probe.end(), {uint8_t(v), uint8_t(v), uint8_t(v)});
  for (int32_t b = 0; b < 256; b += 17) {
    for (int32_t g = 0; g < 256; g += 17) {
      for (int32_t r = 0; r < 256; r += 17) probe.insert(probe.end(), {uint8_t(b), uint8_t(g), uint8_t(r)});
    }
  }
  std::vector<uint8_t> converted(probe.size());
  Apply(probe.data(), converted.data(), static_cast<int32_t>(probe.size() / 3));
  for (size_t i = 0; i < probe.size(); ++i) {
    if (std::abs(int32_t{converted[i]} - int32_t{probe[i]}) > levels) return false;
  }
  return true;
}

// A kind byte, then the vectors in the order Parse takes them. Each factory fills only its own
// kind's vectors, so the others add no bytes: 17,410 in all for a separable table, 769 for curves,
// 29,479 for a grid. packed_ is left out because Separable builds it again.
std::vector<uint8_t> ColourTable::Serialize() const {
  std::vector<uint8_t> bytes{static_cast<uint8_t>(kind_)};
  Append(bytes, shares_);
  Append(bytes, encode_);
  Append(bytes, curves_);
  Append(bytes, lattice_);
  return bytes;
}

ColourTable ColourTable::Parse(std::span<const uint8_t> bytes) {
  // Checked first, because subspan(1) and bytes[0] both need at least one byte.
  if (bytes.empty()) throw FormatError("an empty colour table");
  const std::span<const uint8_t> body = bytes.subspan(1);
  switch (static_cast<Kind>(bytes[0])) {
    case Kind::kSeparable: {
      const size_t shareBytes = kShareCount * sizeof(int32_t);
      // first() and subspan() need this many bytes to be there. Whatever follows the shares must
      // then be exactly the encoding, or Take throws.
      if (body.size() < shareBytes) throw FormatError("a separable colour table cut short");
      return Separable(Take<int32_t>(body.first(shareBytes), kShareCount),
                       Take<uint8_t>(body.subspan(shareBytes), kEncodeSize));
    }
    case Kind::kCurves: return Curves(Take<uint8_t>(body, kCurveCount));
    case Kind::kGrid: return Grid(Take<uint16_t>(body, kLatticeCount));
  }
  // Reached when the first byte matches no Kind, as the switch has no default.
  throw FormatError("a colour table of unknown kind " + std::to_string(bytes[0]));
}

}  // namespace quoddle
