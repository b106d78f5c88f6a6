// GetPictureRows built once on every reader's ReadRows: the rows handed to the host in strips as they become final,
// so that the host never holds the whole picture (the interface's rules are in input/spi_api.h).
//
// How much the plug-in holds follows the reader's row order (PictureHeader::rowOrder). A kTopDown reader writes
// into a ring of kStripRows rows, and each strip goes to the host as soon as the reader reports it done: the decode
// holds a few rows, not a picture. Every other reader writes into a block of the whole picture, laid out as
// GetPicture's DIB, which is handed over in strips as its rows become final (kTopDownInBlock, whose block gives its
// pages back as they go: row_window.h) or once ReadRows is done (kAnyOrder). Rows of straight alpha (kBgra) are
// composited over white on their way out, a strip at a time, so that the host always gets 8- or 24-bit rows.
//
// GetPictureHeader tells the host what such a decode holds at once (DecodeBytes): the library's share the reader
// judged from the header, and the ring or the block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "picture_reader.h"
#include "row_window.h"
#include "spi_plugin.h"

namespace quoddle::plugin {

// The rows a kTopDown reader's ring holds: every row it may ask for ahead of the last it reported done.
inline constexpr int32_t kStripRows = kRowsAhead;

// What the host passed to GetPictureRows.
struct RowCallbacks {
  SpiRowsStartFn start;
  SpiRowStripFn rows;
};

// The sink of one GetPictureRows call, and what it hands to the host.
class RowStream final : public RowSink, public ProgressWatcher {
 public:
  RowStream(const PictureHeader& header, int32_t progressSteps, RowCallbacks host, intptr_t user);
  RowStream(const RowStream&) = delete;
  RowStream& operator=(const RowStream&) = delete;
  ~RowStream() = default;

  // Allocates the ring or the block and tells the host the picture's header. SPI_SUCCESS, SPI_NO_MEMORY, or
  // SPI_ABORTED when the host's start callback refuses.
  int32_t Begin();

  uint8_t* Row(int32_t y) override;
  // The block's stride; a ring has no block (std::logic_error).
  size_t Stride() const override;

  // Hands the rows above `done` to the host, for a reader whose rows become final in order; true to stop.
  bool Reported(int32_t done) override;

  // Once ReadRows has succeeded: hands over every row not yet handed over. SPI_SUCCESS, or SPI_ABORTED when the
  // host's callback stops.
  int32_t Finish();

  // Whether ReadRows' progress reports hand rows over (the reader's rows become final in order).
  bool inOrder() const { return order_ != RowOrder::kAnyOrder; }

 private:
  // Hands rows [handed_, end) to the host; true when it asks to stop.
  bool HandOver(int32_t end);
  // Hands `count` rows from `first` (row `top`), `stride` apart, compositing rows of alpha first.
  bool HandStrip(int32_t top, int32_t count, const uint8_t* first, int64_t stride);

  const PictureHeader& header_;
  RowOrder order_;
  RowCallbacks host_;
  intptr_t user_;
  int32_t width_;
  int32_t height_;
  int32_t handed_ = 0;  // rows above this one have been handed over
  std::optional<DibBlocks> block_;  // the whole picture, for a kAnyOrder reader
  RowWindow window_;                // the whole picture, given back as it is handed over, for kTopDownInBlock
  std::vector<uint8_t> ring_;       // kStripRows rows, row y in slot y % kStripRows, for a kTopDown reader
  size_t ringStride_ = 0;
  std::vector<uint8_t> composited_;  // rows of alpha composited over white on their way out
};

// What one GetPictureRows call of a picture with `header` (within the pixel cap) holds at once: the reader's
// libraryBytes, the ring or the block with the strip of composited rows, and the small allocations of the common
// code and the libraries.
uint64_t DecodeBytes(const PictureHeader& header);

// GetPictureHeader's answer from a header within the pixel cap.
void DescribeHeader(const PictureHeader& header, SpiPictureHeader& out);

// GetPictureHeader: the header, refused as GetPicture refuses it, and the colours, read on the same reader.
template <PictureReader Reader>
int32_t ReadPictureHeader(const uint8_t* file, size_t size, SpiPictureHeader& out) {
  if (!Reader::Sniff(file, size)) return SPI_UNKNOWN_FORMAT;
  Reader reader;
  PictureHeader header;
  if (const int32_t result = reader.ReadHeader(file, size, header); result != SPI_SUCCESS) return result;
  if (!WithinPixelCap(header.width, header.height)) return SPI_BROKEN_DATA;
  if constexpr (EstimatingReader<Reader>) {
    if (const int32_t result = reader.Estimate(header); result != SPI_SUCCESS) return result;
  }
  DescribeHeader(header, out);
  DescribeColour(reader, file, size, out.colour);
  return SPI_SUCCESS;
}

template <PictureReader Reader>
int32_t StreamPicture(const uint8_t* file, size_t size, bool toSrgb, RowCallbacks host, SpiProgressFn callback,
                      intptr_t user) {
  const auto rows = [&](Reader& reader, PictureHeader& header, Progress& progress) -> int32_t {
    RowStream stream(header, progress.total(), host, user);
    if (const int32_t result = stream.Begin(); result != SPI_SUCCESS) return result;
    if (stream.inOrder()) progress.Watch(&stream);
    if (const int32_t result = reader.ReadRows(header, stream, progress); result != SPI_SUCCESS) return result;
    if (const int32_t result = stream.Finish(); result != SPI_SUCCESS) return result;
    return progress.StoppedAtEnd() ? SPI_ABORTED : SPI_SUCCESS;
  };
  return DecodeWith<Reader>(file, size, toSrgb, callback, user, rows);
}

}  // namespace quoddle::plugin
