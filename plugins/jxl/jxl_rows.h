// The rows of a JPEG XL frame as libjxl renders it a stripe at a time, handed to the sink in order as each is whole.
//
// libjxl 0.7 renders a frame group by group (256 × 256 pixels, or up to 1024 on a side) only for an image-out
// callback of three or four float samples a pixel; for one of 8- or 16-bit samples, or of one or two (gray), it
// first decodes the whole frame into planes of floats (12 bytes a pixel, 290 MB at 24 MP) and then converts row by
// row. So the callback takes red, green, blue (and alpha) as floats, gray pictures too, and they are made 8- or
// 16-bit here exactly as libjxl makes them, ⌊v · (2^b − 1)⌉ (to nearest, ties to even) of v clamped to
// 0 … 1: for every sample of the test files and of a 24 MP photo, the bytes its own 8- and 16-bit outputs give.
//
// A group's stripes complete rows only once every group beside it is done, so the rows of the groups under way are
// kept here, in the sink's form (gray indices, or blue, green, red with alpha composited over white), and each row is
// handed to the sink as soon as it and every row above it are whole: a band of one row of groups for a file as
// encoders write it, whose groups come in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "picture_reader.h"

namespace quoddle::plugin {

class JxlRows {
 public:
  // Rows of `width` × `height` pixels of red, green, blue (and alpha when `alpha`) float samples, of a `gray` picture
  // or not, deeper than 8 bits when `deep`, for `sink`, with progress counted in whole rows handed over.
  JxlRows(RowSink& sink, Progress& progress, size_t width, size_t height, bool gray, bool alpha, bool deep);

  // The float samples a pixel libjxl is asked for.
  uint32_t channels() const { return alpha_ ? 4 : 3; }

  // libjxl's callback: `count` pixels of row y from column x. It runs on the decoding thread and may not throw.
  static void Stripe(void* rows, size_t x, size_t y, size_t count, const void* pixels) noexcept;

  // Whether every row has been handed over, each pixel written once.
  bool Whole() const { return !outside_ && !stopped_ && !outOfMemory_ && next_ == height_; }
  bool stopped() const { return stopped_; }
  bool outOfMemory() const { return outOfMemory_; }

 private:
  // A row under way: its pixels in the sink's form, and how many have been written.
  struct PendingRow {
    std::vector<uint8_t> pixels;
    size_t written = 0;
  };

  void Write(size_t x, size_t y, size_t count, const float* samples);
  // Hands over the whole rows at the top of the band.
  void HandOver();

  RowSink& sink_;
  Progress& progress_;
  size_t width_;
  size_t height_;
  bool gray_;
  bool alpha_;
  bool deep_;
  size_t rowBytes_;
  size_t next_ = 0;  // the row to hand over next; band_[i] is row next_ + i
  std::deque<PendingRow> band_;
  std::vector<PendingRow> spare_;  // handed-over rows, kept for the next ones
  bool stopped_ = false;           // the progress callback asked to stop: later stripes are passed over
  bool outside_ = false;           // a stripe reached past the picture or wrote a pixel twice (never from libjxl)
  bool outOfMemory_ = false;       // a row of the band could not be allocated
};

}  // namespace quoddle::plugin
