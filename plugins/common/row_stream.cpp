// The sink of GetPictureRows: a ring of rows or a block, and the strips cut from it for the host.
#include "row_stream.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "alpha_rows.h"
#include "bitmap/dib_layout.h"

namespace quoddle::plugin {

namespace {

// The small allocations of a decode beside its large blocks (the libraries' tables and state, the info block),
// and what the allocator adds to each large block.
constexpr uint64_t kSmallAllocations = uint64_t{1} << 20;

// The order the rows are handed over in: a reader that writes in order but whose progress does not count rows
// cannot say when a row is final, so its rows wait for the end.
RowOrder OrderOf(const PictureHeader& header, int32_t progressSteps) {
  return progressSteps == header.height ? header.rowOrder : RowOrder::kAnyOrder;
}

}  // namespace

uint64_t DecodeBytes(const PictureHeader& header) {
  const auto width = static_cast<uint64_t>(header.width);
  const uint64_t row = DibRowBytes(width, BitCount(header.form));
  const RowOrder order = OrderOf(header, ProgressSteps(header));
  const int64_t kept = order == RowOrder::kTopDown          ? kStripRows
                       : order == RowOrder::kTopDownInBlock ? std::min<int64_t>(kWindowRows, header.height)
                                                            : header.height;
  uint64_t rows = row * static_cast<uint64_t>(kept);
  if (header.form == PixelForm::kBgra) rows += DibRowBytes(width, 24) * kStripRows;
  return header.libraryBytes + rows + kSmallAllocations;
}

void DescribeHeader(const PictureHeader& header, SpiPictureHeader& out) {
  out.width = static_cast<int32_t>(header.width);
  out.height = static_cast<int32_t>(header.height);
  out.orientation = header.orientation;
  out.streams = 1;  // GetPictureRows reads every input GetPicture reads
  out.decodeBytes = DecodeBytes(header);
}

RowStream::RowStream(const PictureHeader& header, int32_t progressSteps, RowCallbacks host, intptr_t user)
    : header_(header),
      order_(OrderOf(header, progressSteps)),
      host_(host),
      user_(user),
      width_(static_cast<int32_t>(header.width)),
      height_(static_cast<int32_t>(header.height)) {}

int32_t RowStream::Begin() {
  if (order_ == RowOrder::kTopDown) {
    ringStride_ = static_cast<size_t>(DibRowBytes(static_cast<uint64_t>(width_), BitCount(header_.form)));
    ring_.assign(ringStride_ * kStripRows, 0);
  } else if (order_ == RowOrder::kTopDownInBlock) {
    const auto stride = static_cast<size_t>(DibRowBytes(static_cast<uint64_t>(width_), BitCount(header_.form)));
    if (!window_.Map(height_, stride)) return SPI_NO_MEMORY;
  } else {
    // Laid out as GetPicture's DIB.
    if (const int32_t result = AllocateRows(header_, block_.emplace()); result != SPI_SUCCESS) return result;
  }
  if (header_.form == PixelForm::kBgra) {
    composited_.assign(static_cast<size_t>(DibRowBytes(static_cast<uint64_t>(width_), 24)) * kStripRows, 0);
  }

  // The host is told the picture it gets: alpha composited away, so 8 bits with the palette or 24 bits.
  const bool indexed = header_.form == PixelForm::kIndexed;
  const uint32_t paletteCount = indexed ? header_.paletteCount : 0;
  std::vector<uint8_t> info(InfoBlockBytes(paletteCount), 0);
  WriteInfoHeader(info.data(), width_, height_, indexed ? 8 : 24, paletteCount);
  std::memcpy(info.data() + sizeof(SpiBitmapInfoHeader), header_.palette.data(), size_t{4} * paletteCount);
  return host_.start(info.data(), static_cast<int64_t>(info.size()), user_) != 0 ? SPI_ABORTED : SPI_SUCCESS;
}

uint8_t* RowStream::Row(int32_t y) {
  if (block_) return block_->Row(y);
  if (order_ == RowOrder::kTopDownInBlock) return window_.Row(y);
  if (y < handed_ || y >= handed_ + kStripRows || y >= height_) {
    throw std::logic_error("a reader that writes rows top down asked for a row outside its strip");
  }
  return ring_.data() + static_cast<size_t>(y % kStripRows) * ringStride_;
}

size_t RowStream::Stride() const {
  if (block_) return block_->Stride();
  if (order_ == RowOrder::kTopDownInBlock) return window_.Stride();
  throw std::logic_error("a reader that writes rows top down has no block");
}

bool RowStream::Reported(int32_t done) {
  const int32_t end = std::min(done, height_);
  return end > handed_ && HandOver(end);
}

int32_t RowStream::Finish() { return handed_ < height_ && HandOver(height_) ? SPI_ABORTED : SPI_SUCCESS; }

bool RowStream::HandOver(int32_t end) {
  while (handed_ < end) {
    int32_t count = end - handed_;
    const uint8_t* first = nullptr;
    int64_t stride = 0;
    if (order_ != RowOrder::kTopDown) {
      // Rows lie bottom-up in the block.
      first = Row(handed_);
      stride = -static_cast<int64_t>(Stride());
    } else {
      // One run of the ring's slots, up to its end.
      const int32_t slot = handed_ % kStripRows;
      count = std::min(count, kStripRows - slot);
      first = ring_.data() + static_cast<size_t>(slot) * ringStride_;
      stride = static_cast<int64_t>(ringStride_);
    }
    const int32_t top = handed_;
    handed_ += count;  // handed over even if the host stops: nothing is handed twice
    const bool stop = HandStrip(top, count, first, stride);
    if (order_ == RowOrder::kTopDownInBlock) window_.Release(handed_);
    if (stop) return true;
  }
  return false;
}

bool RowStream::HandStrip(int32_t top, int32_t count, const uint8_t* first, int64_t stride) {
  if (header_.form != PixelForm::kBgra) {
    const SpiRowStrip strip{top, count, stride, first};
    return host_.rows(&strip, user_) != 0;
  }
  // Rows of alpha go out composited, kStripRows at a time.
  const size_t outStride = composited_.size() / kStripRows;
  for (int32_t done = 0; done < count; done += kStripRows) {
    const int32_t rows = std::min(kStripRows, count - done);
    for (int32_t i = 0; i < rows; ++i) {
      const uint8_t* in = first + (done + i) * stride;
      BgraRowOverWhite(in, composited_.data() + static_cast<size_t>(i) * outStride, static_cast<size_t>(width_));
    }
    const SpiRowStrip strip{top + done, rows, static_cast<int64_t>(outStride), composited_.data()};
    if (host_.rows(&strip, user_) != 0) return true;
  }
  return false;
}

}  // namespace quoddle::plugin
