// The 24-bit picture: rows of blue, green, red bytes, each row padded to a multiple of 4 bytes, row 0 at the top.
//
// A picture owns one block of rows. Our own blocks are top-down and come from calloc; a block made by another
// allocator (a plug-in's bottom-up DIB rows) can be adopted without a copy and is handed back to its releaser.
// Code that walks pixels goes through row(y) and never touches the padding after a row's last pixel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace quoddle {

// Bytes in one stored row of a 24-bit picture: 3 × width rounded up to a multiple of 4.
size_t RowStride(int32_t width);

class Picture {
 public:
  using Releaser = void (*)(void*);

  Picture() noexcept = default;
  // A zero-filled picture. Negative sides are a caller's mistake (std::invalid_argument).
  Picture(int32_t width, int32_t height);
  Picture(const Picture& other);
  Picture& operator=(const Picture& other);
  Picture(Picture&& other) noexcept;
  Picture& operator=(Picture&& other) noexcept;
  ~Picture();

  // Takes over `block`, which holds `height` rows of RowStride(width) bytes, bottom row first when `bottomUp`.
  // The block is given back through `release` when the picture lets it go; `keepAlive` (a plug-in library whose
  // SpiFree is `release`, for example) is held until then and dropped only after the release.
  static Picture Adopt(uint8_t* block, Releaser release, int32_t width, int32_t height, bool bottomUp,
                       std::shared_ptr<const void> keepAlive = {});

  bool empty() const noexcept { return width_ == 0 || height_ == 0; }
  int32_t width() const noexcept { return width_; }
  int32_t height() const noexcept { return height_; }
  size_t stride() const noexcept { return stride_; }

  uint8_t* row(int32_t y) noexcept { return data_ + RowOffset(y); }
  const uint8_t* row(int32_t y) const noexcept { return data_ + RowOffset(y); }

  // Makes this picture an identical copy of `other`.
  void Assign(const Picture& other);
  // Change one side, keeping the pixels both sizes share; new pixels are zero.
  void setWidth(int32_t width);
  void setHeight(int32_t height);
  // Sets both sides for a caller that is about to write every pixel: the content is left unspecified, and the
  // block is reused when it is large enough.
  void Reallocate(int32_t width, int32_t height);
  void swap(Picture& other) noexcept;

 private:
  size_t RowOffset(int32_t y) const noexcept;
  void Release() noexcept;
  // Points this picture at a fresh zeroed top-down block for width × height (or at nothing when it is empty).
  void Allocate(int32_t width, int32_t height);
  void CopyOverlap(const Picture& from);

  uint8_t* data_ = nullptr;
  size_t capacity_ = 0;  // bytes in the block
  Releaser release_ = nullptr;
  std::shared_ptr<const void> keepAlive_;  // whatever `release_` needs to stay valid
  int32_t width_ = 0;
  int32_t height_ = 0;
  size_t stride_ = 0;
  bool bottomUp_ = false;
};

inline void swap(Picture& a, Picture& b) noexcept { a.swap(b); }

}  // namespace quoddle
