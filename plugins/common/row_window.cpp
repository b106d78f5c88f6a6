// A block of rows whose pages go back to the system as the rows are handed over (row_window.h).
#include "row_window.h"

#include <sys/mman.h>
#include <unistd.h>

namespace quoddle::plugin {

RowWindow::~RowWindow() {
  if (base_ != nullptr) ::munmap(base_, bytes_);
}

bool RowWindow::Map(int32_t height, size_t stride) {
  bytes_ = static_cast<size_t>(height) * stride;
  void* block = ::mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return false;
  base_ = static_cast<uint8_t*>(block);
  stride_ = stride;
  height_ = height;
  kept_ = bytes_;
  return true;
}

void RowWindow::Release(int32_t end) {
  // Rows 0 … end − 1 lie from the start of row end − 1 to the top of the block; whole pages from there up go back.
  const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  const size_t from = (static_cast<size_t>(height_ - end) * stride_ + page - 1) / page * page;
  if (from >= kept_) return;
  // A failure leaves the pages where they are: memory held longer, nothing lost.
  (void)::madvise(base_ + from, kept_ - from, MADV_REMOVE);
  kept_ = from;
}

}  // namespace quoddle::plugin
