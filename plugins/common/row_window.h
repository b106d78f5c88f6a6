// The block of a kTopDownInBlock reader (a library given the whole frame, as libwebp is), whose memory goes back to
// the system as its rows are handed over.
//
// The library needs the whole block to write into, but once a strip has gone to the host its rows are never read or
// written again. The block is a shared anonymous mapping, whose pages the system hands out only as they are first
// written, and the pages of rows handed over are given back (MADV_REMOVE), so the block holds the rows the library
// has written and the host not yet taken: a few dozen for a photo, where a block of the whole picture held them all
// (72 MB at 24 MP). It is not private memory, so a data limit (RLIMIT_DATA) does not count it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quoddle::plugin {

// The rows a window holds at most, written and not yet handed over, for the estimate of a decode: a reader hands
// its rows over a few dozen at a time (WebP feeds its decoder less while they come more than a quarter of this at
// once).
inline constexpr int32_t kWindowRows = 256;

class RowWindow {
 public:
  RowWindow() = default;
  RowWindow(const RowWindow&) = delete;
  RowWindow& operator=(const RowWindow&) = delete;
  ~RowWindow();

  // Maps `height` rows of `stride` bytes, laid out as a DIB's (the bottom row at the lowest address), zeroed. False
  // when the system has no room for the mapping.
  bool Map(int32_t height, size_t stride);

  uint8_t* Row(int32_t y) const { return base_ + static_cast<size_t>(height_ - 1 - y) * stride_; }
  size_t Stride() const { return stride_; }

  // Gives back the pages that hold nothing but rows above row `end` (rows 0 … end − 1, handed over).
  void Release(int32_t end);

 private:
  uint8_t* base_ = nullptr;
  size_t bytes_ = 0;
  size_t stride_ = 0;
  int32_t height_ = 0;
  size_t kept_ = 0;  // bytes from the base still held: the pages above it have been given back
};

}  // namespace quoddle::plugin
