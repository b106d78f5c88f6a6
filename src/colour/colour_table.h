// The conversion of a picture's rows into sRGB, made once a picture (colour_conversion.h makes it with Little CMS)
// and applied to every row as it streams: plain tables, with no library call per pixel, that can be handed from the
// decoding process to the tool as bytes and checked there.
//
// Three shapes, each the cheapest that holds the conversion:
// - kSeparable, for RGB described by primaries and tone curves (Adobe RGB, Display P3, a PNG's gAMA and cHRM, most
//   ICC profiles): each input level's share of each output channel in linear light, summed, clipped and encoded as
//   sRGB through a table of kEncodeSize levels; applied as packed lanes (packed_lanes.h), 3 look-ups and 3 more a
//   pixel.
// - kCurves, for gray: one curve a channel.
// - kGrid, for any other RGB conversion: the conversion sampled on a kGridPoints³ lattice and interpolated between
//   the four lattice points of the tetrahedron around each pixel.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "colour/packed_lanes.h"

namespace quoddle {

class ColourTable {
 public:
  enum class Kind : uint8_t { kSeparable = 1, kCurves = 2, kGrid = 3 };

  // Linear light 1.0 in the separable sums: 13 bits, so that a step of the darkest sRGB levels (12.92 a unit of
  // linear light) is under half a level, and the sums of a conversion between real gamuts (from -2 to 3, say) fit
  // in 16-bit lanes.
  static constexpr int32_t kLinearOne = 1 << 13;
  static constexpr int32_t kEncodeSize = kLinearOne + 1;
  static constexpr int32_t kMaxShare = 8 * kLinearOne;
  static constexpr int32_t kGridPoints = 17;
  static constexpr int32_t kGridSize = kGridPoints * kGridPoints * kGridPoints;

  // share(c, j, v): output channel c's part, in linear light, of input channel j at level v (channels in the rows'
  // order: blue, green, red). encode(s): the sRGB level of linear light s / kLinearOne, s from 0 to kLinearOne.
  static ColourTable Separable(std::vector<int32_t> shares, std::vector<uint8_t> encode);
  // curve(c, v): output channel c for input level v of the same channel.
  static ColourTable Curves(std::vector<uint8_t> curves);
  // The output (blue, green, red; 65,535 is level 255) at lattice point ((b × 17) + g) × 17 + r.
  static ColourTable Grid(std::vector<uint16_t> lattice);

  Kind kind() const { return kind_; }

  // Converts `width` pixels of blue, green, red from `in` to `out`, which may be the same row.
  void Apply(const uint8_t* in, uint8_t* out, int32_t width) const;

  // The same conversion one pixel at a time, as plainly as it can be written: the bytes Apply must give, for the
  // tests and benchmarks that hold the faster loops to it.
  void ApplyPlainly(const uint8_t* in, uint8_t* out, int32_t width) const;

  // Whether every pixel comes out within `levels` of itself: a description that is sRGB in all but name.
  bool NearIdentity(int32_t levels) const;

  // The table as bytes, and back; Parse raises FormatError for bytes that are no table (a wrong size, a share out of
  // range), so that what another process hands over is checked before it is used.
  std::vector<uint8_t> Serialize() const;
  static ColourTable Parse(std::span<const uint8_t> bytes);

 private:
  ColourTable() = default;

  void ApplyUnpacked(const uint8_t* in, uint8_t* out, int32_t width) const;
  void ApplyCurves(const uint8_t* in, uint8_t* out, int32_t width) const;
  void ApplyGrid(const uint8_t* in, uint8_t* out, int32_t width) const;

  Kind kind_ = Kind::kCurves;
  std::vector<int32_t> shares_;   // kSeparable: 3 × 3 × 256, [c][j][v]
  // kSeparable, as applied; none when a lane's sums span more than 16 bits, and the shares are applied one by one.
  std::optional<PackedLanes> packed_;
  std::vector<uint8_t> encode_;   // kSeparable: kEncodeSize levels
  std::vector<uint8_t> curves_;   // kCurves: 3 × 256, [c][v]
  std::vector<uint16_t> lattice_;  // kGrid: kGridSize × 3
};

}  // namespace quoddle
