// Reading the current page of an open TIFF into 24-bit rows, composited over white, a band or a scanline at a time.
#pragma once

#include <tiffio.h>

#include <cstdint>

#include "picture_reader.h"

namespace quoddle::plugin {

// How a page is read: `bandRows` rows at a time through the interface's own reader, or one scanline at a time.
struct ReadPlan {
  uint32_t bandRows = 0;  // 0: scanlines
  uint64_t bytes = 0;     // what the reader and libtiff hold for it: the raster and the decoded strips, tiles or line
};

// The page read through libtiff's RGBA interface: a band of whole strips or tile rows at a time, or a scanline at a
// time when a single strip is too large to hold. Rows come as the file stores them, its first row at the top and
// its first column at the left, whatever its Orientation tag says; the host turns the picture.
class TiffPage {
 public:
  TiffPage() = default;
  TiffPage(TiffPage&&) = delete;  // nor copied: the interface's state is ended once
  ~TiffPage();

  // Starts reading the page of width × height and plans how: bands of whole strips or tile rows while one band
  // holds little, else scanlines where the page's layout allows them, else bands all the same. Returns SPI_SUCCESS,
  // or SPI_BROKEN_DATA when the RGBA interface cannot read the page's layout or libtiff cannot size a row.
  int32_t Begin(TIFF* tiff, uint32_t width, uint32_t height);

  // What reading the page holds at once, once it has begun: the plan's raster and buffers, and libtiff's offsets
  // and sizes of every strip or tile.
  uint64_t Bytes() const;

  // Fills every row of the sink. Returns SPI_SUCCESS, SPI_BROKEN_DATA when libtiff cannot read the page, or
  // SPI_ABORTED when the progress callback stops it (after each band or scanline, counting rows).
  int32_t Read(RowSink& sink, Progress& progress);

 private:
  TIFF* tiff_ = nullptr;
  TIFFRGBAImage image_{};
  bool begun_ = false;  // image_ holds the interface's state, ended with the page
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  ReadPlan plan_;
};

}  // namespace quoddle::plugin
