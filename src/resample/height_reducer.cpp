// The streaming height reduction: boundaries worked out one destination row at a time, every row added once.
#include "resample/height_reducer.h"

#include <algorithm>
#include <cassert>
#include <stdexcept>

namespace quoddle {

namespace {

// Destination row bytes from the column sums: 65536 · whole + part is below 2^48, so exact in a double.
QUODDLE_LANE_CLONES
void WriteReducedRow(const PixelLanes* whole, const PixelLanes* part, size_t width, AreaQuotient quotient,
                     uint8_t* out) {
  for (size_t x = 0; x < width; ++x) {
    const PixelLanes w = whole[x];
    const PixelLanes p = part[x];
    const PixelAreas sum = {
        kFixedOne * static_cast<double>(w[0]) + p[0], kFixedOne * static_cast<double>(w[1]) + p[1],
        kFixedOne * static_cast<double>(w[2]) + p[2], kFixedOne * static_cast<double>(w[3]) + p[3]};
    NarrowPixel(__builtin_convertvector((sum + quotient.rounding) * quotient.inverse, PixelLanes), out + 3 * x);
  }
}

// sums[x] += weight · row[x] for every column; whole rows come with weight 1.
QUODDLE_LANE_CLONES
void AddWeighted(PixelLanes* sums, const PixelLanes* row, size_t width, int32_t weight) {
  if (weight == 1) {
    for (size_t x = 0; x < width; ++x) sums[x] += row[x];
  } else {
    for (size_t x = 0; x < width; ++x) sums[x] += weight * row[x];
  }
}

// D, once the sides are known to be a reduction the column sums hold.
int64_t CheckedDivisor(int32_t width, int32_t sourceHeight, int32_t height) {
  if (width < 1 || height < 1 || height >= sourceHeight || sourceHeight > kMaxSummedSide) {
    throw std::invalid_argument("a height reduction needs 1 ≤ height < source height ≤ 2^23 and a width");
  }
  return Divisor(sourceHeight, height);
}

}  // namespace

HeightReducer::HeightReducer(int32_t width, int32_t sourceHeight, int32_t height)
    : sourceHeight_(sourceHeight),
      quotient_(CheckedDivisor(width, sourceHeight, height)),
      end_(BoundaryAt(sourceHeight, height, 1)) {
  destination_.Reallocate(width, height);
  whole_.assign(static_cast<size_t>(width), PixelLanes{});
  part_.assign(whole_.size(), PixelLanes{});
}

void HeightReducer::AddPart(const PixelLanes* row, int32_t weight) {
  AddWeighted(part_.data(), row, part_.size(), weight);
}

void HeightReducer::CloseTarget() {
  WriteReducedRow(whole_.data(), part_.data(), whole_.size(), quotient_, destination_.row(target_));
  std::fill(whole_.begin(), whole_.end(), PixelLanes{});
  std::fill(part_.begin(), part_.end(), PixelLanes{});
  ++target_;
  if (target_ < destination_.height()) end_ = BoundaryAt(sourceHeight_, destination_.height(), target_ + 1);
}

void HeightReducer::AddRow(const PixelLanes* row) {
  if (target_ >= destination_.height()) throw std::logic_error("HeightReducer was given more rows than it reduces");
  if (nextRow_ != end_.whole) {
    AddWeighted(whole_.data(), row, whole_.size(), 1);
    AddedWholeRow();
    return;
  }
  // Boundary j + 1 falls inside this row: b goes to row j, 65536 − b to row j + 1. (Its fraction is not 0: a
  // boundary on the row's upper edge closed row j on the row above.)
  assert(end_.fraction != 0);
  const int32_t fraction = end_.fraction;
  AddPart(row, fraction);
  CloseTarget();
  AddPart(row, kFixedOne - fraction);
  CloseOnLowerEdge(nextRow_++);
}

void HeightReducer::AddedWholeRow() { CloseOnLowerEdge(nextRow_++); }

void HeightReducer::CloseOnLowerEdge(int32_t r) {
  // A boundary on row r's lower edge (fraction 0) ends row j there; after the last row a = N and b = 0.
  if (target_ < destination_.height() && r + 1 == end_.whole && end_.fraction == 0) CloseTarget();
}

}  // namespace quoddle
