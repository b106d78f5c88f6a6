// T2DIntArray: a dynamic array of rows of 32-bit integers whose every element access is checked.
//
// An index outside a table or a row raises DynArrayOutOfRange; access to a table or row that holds no storage
// raises DynArrayNullData. The enlargement kernels keep their coefficient table in one and never trigger either.
#pragma once

#include <cstdint>
#include <vector>

#include "base/error.h"

namespace quoddle {

class DynArrayOutOfRange : public Error {
 public:
  DynArrayOutOfRange() : Error("dynamic array index out of range") {}
};

class DynArrayNullData : public Error {
 public:
  DynArrayNullData() : Error("dynamic array holds no data") {}
};

namespace detail {

template <typename Item>
class CheckedArray {
 public:
  void setLength(int32_t length) { items_.resize(length > 0 ? static_cast<size_t>(length) : 0); }
  int32_t length() const { return static_cast<int32_t>(items_.size()); }

  Item& operator[](int64_t index) { return items_[Checked(index)]; }
  const Item& operator[](int64_t index) const { return items_[Checked(index)]; }

 private:
  size_t Checked(int64_t index) const {
    if (items_.empty()) throw DynArrayNullData();
    if (index < 0 || static_cast<uint64_t>(index) >= items_.size()) throw DynArrayOutOfRange();
    return static_cast<size_t>(index);
  }

  std::vector<Item> items_;
};

}  // namespace detail

using IntArray = detail::CheckedArray<int32_t>;
using T2DIntArray = detail::CheckedArray<IntArray>;

}  // namespace quoddle
