// The 24-bit picture's storage: allocation, copying, resizing and adoption of foreign row blocks.
#include "picture/picture.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

namespace quoddle {

// A width of 5 needs 15 bytes, and (15 + 3) / 4 * 4 gives 16; a width of 4 stays at 12. The width
// must not be negative, as the cast would turn it into a huge size.
size_t RowStride(int32_t width) {
  // 3 × width fits easily in 64 bits; the + 3 rounds up to the next multiple of 4.
  return (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
}

namespace {

// Zero passes, since an empty picture is legal. Callers run this before a side is cast to size_t.
void CheckSides(int32_t width, int32_t height) {
  if (width < 0 || height < 0) throw std::invalid_argument("a picture's sides cannot be negative");
}

}  // namespace

Picture::Picture(int32_t width, int32_t height) { Allocate(width, height); }

Picture::Picture(const Picture& other) { Assign(other); }

Picture& Picture::operator=(const Picture& other) {
  if (&other != this) Assign(other);
  return *this;
}

// The members start from their defaults, so the swap leaves `other` empty.
Picture::Picture(Picture&& other) noexcept { swap(other); }

Picture& Picture::operator=(Picture&& other) noexcept {
  // Going through a local releases the old block on return instead of parking it in `other`, and
  // lets a self-move keep its content.
  Picture taken(std::move(other));
  swap(taken);
  return *this;
}

Picture::~Picture() { Release(); }

Picture Picture::Adopt(uint8_t* block, Releaser release, int32_t width, int32_t height, bool bottomUp,
                       std::shared_ptr<const void> keepAlive) {
  // A throw here comes before ownership is taken, so the block is not released and stays with the
  // caller.
  CheckSides(width, height);
  Picture picture;
  picture.data_ = block;
  picture.release_ = release;
  picture.keepAlive_ = std::move(keepAlive);
  picture.width_ = width;
  picture.height_ = height;
  picture.stride_ = RowStride(width);
  picture.capacity_ = picture.stride_ * static_cast<size_t>(height);
  picture.bottomUp_ = bottomUp;
  return picture;
}

size_t Picture::RowOffset(int32_t y) const noexcept {
  assert(y >= 0 && y < height_);
  // With 3 rows stored bottom-up, y = 0 maps to stored row 2, the last in the block.
  const int32_t stored = bottomUp_ ? height_ - 1 - y : y;
  return static_cast<size_t>(stored) * stride_;
}

void Picture::Release() noexcept {
  if (data_ != nullptr && release_ != nullptr) release_(data_);
  data_ = nullptr;
  release_ = nullptr;
  keepAlive_.reset();  // only now: the release above may run code that keepAlive_ keeps loaded
  capacity_ = 0;
  width_ = height_ = 0;
  stride_ = 0;
  bottomUp_ = false;
}

void Picture::Allocate(int32_t width, int32_t height) {
  CheckSides(width, height);
  const size_t stride = RowStride(width);
  const size_t bytes = stride * static_cast<size_t>(height);
  uint8_t* block = nullptr;
  if (bytes != 0) {
    // calloc hands large blocks over as untouched zero pages, so a picture costs nothing until it is written.
    block = static_cast<uint8_t*>(std::calloc(bytes, 1));
    if (block == nullptr) throw std::bad_alloc();
  }
  // The old block goes only once the new one exists, so a failed allocation leaves the picture
  // intact. This also resets bottomUp_, which is not set below.
  Release();
  data_ = block;
  release_ = block != nullptr ? &std::free : nullptr;
  capacity_ = bytes;
  width_ = width;
  height_ = height;
  stride_ = stride;
}

void Picture::Reallocate(int32_t width, int32_t height) {
  CheckSides(width, height);
  const size_t stride = RowStride(width);
  const size_t bytes = stride * static_cast<size_t>(height);
  // Only a block freed by std::free is reused. Going from 10 × 10 (stride 32) to 5 × 20 (stride
  // 16) needs 320 bytes both times, so the block stays.
  if (bytes > capacity_ || (bytes != 0 && release_ != &std::free)) {
    Allocate(width, height);
    return;
  }
  // capacity_ keeps the block's full size, so a later growth within it needs no allocation.
  width_ = width;
  height_ = height;
  stride_ = stride;
  bottomUp_ = false;
}

void Picture::Assign(const Picture& other) {
  if (&other == this) return;
  Reallocate(other.width_, other.height_);
  // Copying by row(y) lets a bottom-up source land top-down here.
  for (int32_t y = 0; y < height_; ++y) std::memcpy(row(y), other.row(y), RowStride(width_));
}

void Picture::CopyOverlap(const Picture& from) {
  const int32_t rows = std::min(height_, from.height_);
  const size_t bytes = static_cast<size_t>(std::min(width_, from.width_)) * 3;
  for (int32_t y = 0; y < rows; ++y) std::memcpy(row(y), from.row(y), bytes);
}

void Picture::setWidth(int32_t width) {
  if (width == width_) return;
  // Built aside, so a throw leaves this picture unchanged; after the swap, `resized` releases the
  // old block.
  Picture resized(width, height_);
  resized.CopyOverlap(*this);
  swap(resized);
}

void Picture::setHeight(int32_t height) {
  if (height == height_) return;
  Picture resized(width_, height);
  resized.CopyOverlap(*this);
  swap(resized);
}

void Picture::swap(Picture& other) noexcept {
  std::swap(data_, other.data_);
  std::swap(capacity_, other.capacity_);
  std::swap(release_, other.release_);
  // This must travel with release_, which may depend on it.
  std::swap(keepAlive_, other.keepAlive_);
  std::swap(width_, other.width_);
  std::swap(height_, other.height_);
  std::swap(stride_, other.stride_);
  std::swap(bottomUp_, other.bottomUp_);
}

}  // namespace quoddle
