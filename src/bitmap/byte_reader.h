// Little-endian reads from a block of bytes that can never pass the block's end.
//
// ByteReader reads at fixed offsets and raises FormatError with the caller's message when a field lies past the
// end; ByteStream walks a block front to back for the RLE decoder, where running out is an ordinary end of data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "base/error.h"

namespace quoddle {

class ByteReader {
 public:
  // `whatEnds` is the refusal given for a read past the end, e.g. "the bitmap header is truncated".
  ByteReader(std::span<const uint8_t> bytes, const char* whatEnds) : bytes_(bytes), whatEnds_(whatEnds) {}

  size_t size() const noexcept { return bytes_.size(); }

  // True when [offset, offset + count) lies inside the block; written so that no sum can wrap.
  bool Holds(uint64_t offset, uint64_t count) const noexcept {
    return offset <= bytes_.size() && count <= bytes_.size() - offset;
  }

  uint8_t U8(size_t offset) const { return At(offset, 1)[0]; }
  uint16_t U16(size_t offset) const {
    const uint8_t* p = At(offset, 2);
    return static_cast<uint16_t>(p[0] | p[1] << 8);
  }
  uint32_t U32(size_t offset) const {
    const uint8_t* p = At(offset, 4);
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
  }
  int32_t I32(size_t offset) const { return static_cast<int32_t>(U32(offset)); }

  std::span<const uint8_t> Bytes(uint64_t offset, uint64_t count) const {
    if (!Holds(offset, count)) throw FormatError(whatEnds_);
    return bytes_.subspan(static_cast<size_t>(offset), static_cast<size_t>(count));
  }

 private:
  const uint8_t* At(uint64_t offset, uint64_t count) const { return Bytes(offset, count).data(); }

  std::span<const uint8_t> bytes_;
  const char* whatEnds_;
};

// A forward cursor over a block. Every read reports whether the block still held the bytes asked for.
class ByteStream {
 public:
  explicit ByteStream(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  size_t remaining() const noexcept { return bytes_.size() - position_; }

  bool Next(uint8_t& byte) noexcept {
    if (position_ == bytes_.size()) return false;
    byte = bytes_[position_++];
    return true;
  }

  // Takes up to `count` bytes: fewer when the block ends first.
  std::span<const uint8_t> Take(size_t count) noexcept {
    const size_t taken = count < remaining() ? count : remaining();
    const std::span<const uint8_t> bytes = bytes_.subspan(position_, taken);
    position_ += taken;
    return bytes;
  }

 private:
  std::span<const uint8_t> bytes_;
  size_t position_ = 0;
};

}  // namespace quoddle
