// webp.spi: reads a WebP file (lossy, lossless, with or without alpha) from memory through libwebp. An animation
// gives its first frame, placed at its offset on a transparent canvas.
//
// The demuxer parses the container (a truncated file is refused there), then the incremental decoder writes the
// frame straight into the DIB, flipped so that rows land bottom-up, reporting decoded rows as progress. A frame
// without alpha comes out as 24-bit BGR, the canvas it leaves uncovered white. A frame with alpha is decoded as
// BGRA with straight alpha into a 32-bit canvas, which is then composited over white into 24-bit rows in place.
//
// libwebp holds a lossless frame whole (4 bytes a pixel) and a lossy frame's alpha plane whole (1 byte a pixel,
// and 1 or 4 more while its lossless coding is decoded), besides the 32-bit canvas of a frame with alpha; the
// header's estimate counts them.
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "exif_orientation.h"
#include "picture/pixel_cap.h"
#include "spi_exports.h"

namespace quoddle::plugin {
namespace {

// The incremental decoder is fed at most this much more of the frame at a time: little enough that the rows it
// finishes reach the host a few dozen at a time, so that a host building from them works while the next ones decode
// (with 64 KiB, a 12 MP photo's rows came in bursts of some 500), and each call costs next to nothing. A flat
// picture finishes many rows a byte: the feed then shrinks, down to kLeastFeedBytes, while more than a quarter of
// the window the block keeps (kWindowRows) comes at once, so that the rows written and not yet handed over stay
// within it.
constexpr size_t kFeedBytes = size_t{8} << 10;
constexpr size_t kLeastFeedBytes = 16;  // and the first feed, doubled at each feed while the rows come a few at a time

// Rows of 4-byte pixels the lossless decoder keeps beside the whole frame (its cache and the row above).
constexpr uint64_t kLosslessExtraRows = 17;
// The lossless coding's Huffman tables, one set for each group of its entropy image: 10 KiB a group, and an encoder
// may make a few thousand groups of a large picture (the alpha plane of a 16383 x 8192 picture needed 11 MiB).
constexpr uint64_t kLosslessCodeTables = uint64_t{32} << 20;
// What the lossy decoder keeps a column of the frame, for its rows of macroblocks, their filter state and the
// upsampled rows it writes out (some 140 bytes; rounded up), and its tables.
constexpr uint64_t kLossyBytesPerColumn = 256;
constexpr uint64_t kDecoderTables = uint64_t{1} << 20;
// WebPBitstreamFeatures::format of a lossless bitstream, and the lossless coding's colour-indexing transform.
constexpr int kLossless = 2;
constexpr int kColourIndexing = 3;

struct DemuxDeleter {
  void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};
struct IncrementalDeleter {
  void operator()(WebPIDecoder* decoder) const { WebPIDelete(decoder); }
};

uint32_t LittleEndian32(const uint8_t* at) {
  return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}

// Whether every chunk of the RIFF container, up to its end or the file's, is named by four printable characters.
// libwebp's demuxer takes any name and keeps a record of each chunk, so zeros where chunks must be (a file cut short
// into one made at its full size, whose RIFF header claims it all) cost it a record and a walk every 8 bytes, a
// third of the file's size again in memory. The walk reads each chunk's header only, skipping its data (padded to an even size).
bool ChunksHaveNames(const uint8_t* data, size_t size) {
  const size_t end = std::min<uint64_t>(size, uint64_t{8} + LittleEndian32(data + 4));
  for (size_t at = 12; at <= end && end - at >= 8;) {
    if (!std::all_of(data + at, data + at + 4, [](uint8_t c) { return c >= 0x20 && c <= 0x7E; })) return false;
    const uint64_t chunk = LittleEndian32(data + at + 4);
    at += static_cast<size_t>(std::min<uint64_t>(end - at, 8 + chunk + (chunk & 1)));
  }
  return true;
}

// Frame 1 of the file, which the demuxer keeps alive.
class FirstFrame {
 public:
  FirstFrame() = default;
  FirstFrame(const FirstFrame&) = delete;
  FirstFrame& operator=(const FirstFrame&) = delete;
  ~FirstFrame() {
    if (held_) WebPDemuxReleaseIterator(&frame_);
  }

  // Parses the container and finds the first frame. Returns SPI_BROKEN_DATA when the container is damaged,
  // truncated, or places the frame outside a canvas over the cap.
  int32_t Open(const uint8_t* data, size_t size) {
    if (!ChunksHaveNames(data, size)) return SPI_BROKEN_DATA;
    const WebPData whole{data, size};
    demux_.reset(WebPDemux(&whole));
    if (!demux_) return SPI_BROKEN_DATA;
    canvasWidth_ = WebPDemuxGetI(demux_.get(), WEBP_FF_CANVAS_WIDTH);
    canvasHeight_ = WebPDemuxGetI(demux_.get(), WEBP_FF_CANVAS_HEIGHT);
    if (!WithinPixelCap(canvasWidth_, canvasHeight_)) return SPI_BROKEN_DATA;
    held_ = WebPDemuxGetFrame(demux_.get(), 1, &frame_) != 0;
    if (!held_ || !frame_.complete || frame_.width <= 0 || frame_.height <= 0 || frame_.x_offset < 0 ||
        frame_.y_offset < 0 || int64_t{frame_.x_offset} + frame_.width > canvasWidth_ ||
        int64_t{frame_.y_offset} + frame_.height > canvasHeight_) {
      return SPI_BROKEN_DATA;
    }
    return SPI_SUCCESS;
  }

  // The orientation of the file's EXIF chunk, 1 (as stored) when it has none.
  uint8_t Orientation() const {
    WebPChunkIterator chunk{};
    uint8_t orientation = 1;
    if (WebPDemuxGetChunk(demux_.get(), "EXIF", 1, &chunk) != 0) {
      orientation = ExifOrientation(chunk.chunk.bytes, chunk.chunk.size);
    }
    WebPDemuxReleaseChunkIterator(&chunk);
    return orientation;
  }

  // The ICC profile of the file's ICCP chunk, empty when it has none.
  std::vector<uint8_t> Profile() const {
    WebPChunkIterator chunk{};
    std::vector<uint8_t> profile;
    if (WebPDemuxGetChunk(demux_.get(), "ICCP", 1, &chunk) != 0) {
      profile.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
    }
    WebPDemuxReleaseChunkIterator(&chunk);
    return profile;
  }

  int64_t canvasWidth() const { return canvasWidth_; }
  int64_t canvasHeight() const { return canvasHeight_; }
  const WebPIterator& frame() const { return frame_; }
  bool HasAlpha() const { return frame_.has_alpha != 0; }
  bool CoversCanvas() const {
    return frame_.x_offset == 0 && frame_.y_offset == 0 && frame_.width == canvasWidth_ &&
           frame_.height == canvasHeight_;
  }

  // What libwebp holds for the whole frame while decoding it (see the top); nothing when its bitstream is unknown.
  std::optional<uint64_t> LibraryBytes() const {
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(frame_.fragment.bytes, frame_.fragment.size, &features) != VP8_STATUS_OK) return {};
    const auto width = static_cast<uint64_t>(frame_.width);
    const uint64_t pixels = width * static_cast<uint64_t>(frame_.height);
    const uint64_t lossless = 4 * (pixels + kLosslessExtraRows * width) + kLosslessCodeTables;
    if (features.format == kLossless) return lossless;
    if (!HasAlpha()) return 0;
    // The alpha chunk comes first in the frame: its header byte says whether the plane is coded losslessly, and
    // the coding's first transform whether libwebp decodes it a byte a pixel (colour indices) or four.
    const uint8_t* alpha = frame_.fragment.bytes;
    if (frame_.fragment.size < 10 || std::memcmp(alpha, "ALPH", 4) != 0) return pixels;
    const bool coded = (alpha[8] & 3) == 1;
    const bool indexed = (alpha[9] & 1) == 1 && ((alpha[9] >> 1) & 3) == kColourIndexing;
    return pixels + (!coded ? 0 : indexed ? pixels + kLosslessCodeTables : lossless);
  }

 private:
  std::unique_ptr<WebPDemuxer, DemuxDeleter> demux_;
  WebPIterator frame_{};
  bool held_ = false;
  int64_t canvasWidth_ = 0;
  int64_t canvasHeight_ = 0;
};

int32_t ResultOf(VP8StatusCode status) {
  return status == VP8_STATUS_OUT_OF_MEMORY ? SPI_NO_MEMORY : SPI_BROKEN_DATA;
}

// Reads the first frame of a WebP through libwebp's demuxer and incremental decoder (picture_reader.h).
class WebPReader {
 public:
  // A RIFF container of WEBP chunks.
  static bool Sniff(const uint8_t* head, size_t size) {
    return size >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0;
  }

  // The canvas, in 24-bit rows, or in 32-bit ones when the frame has alpha, and the EXIF orientation.
  int32_t ReadHeader(const uint8_t* data, size_t size, PictureHeader& header) {
    if (const int32_t result = first_.Open(data, size); result != SPI_SUCCESS) return result;
    header.width = first_.canvasWidth();
    header.height = first_.canvasHeight();
    header.form = first_.HasAlpha() ? PixelForm::kBgra : PixelForm::kBgr;
    header.depth = 24;  // alpha is composited over white
    header.progressSteps = first_.frame().height;
    // libwebp decodes the frame top down into the block, and counts the rows it has finished.
    header.rowOrder = first_.CoversCanvas() ? RowOrder::kTopDownInBlock : RowOrder::kAnyOrder;
    header.orientation = first_.Orientation();
    // A bitstream libwebp cannot read is refused when it is decoded; the most a frame may need stands for it.
    const auto width = static_cast<uint64_t>(first_.frame().width);
    const uint64_t lossless = 4 * (width * static_cast<uint64_t>(first_.frame().height) + kLosslessExtraRows * width);
    header.libraryBytes = first_.LibraryBytes().value_or(lossless) + width * kLossyBytesPerColumn + kDecoderTables;
    return SPI_SUCCESS;
  }

  // The ICC profile of the ICCP chunk.
  int32_t ReadColour(const uint8_t*, size_t, PictureColour& colour) {
    colour.profile = first_.Profile();
    if (!colour.profile.empty()) colour.kind = SPI_COLOUR_ICC;
    return SPI_SUCCESS;
  }

  // libwebp writes the frame straight into the sink's block: flipped, so that its top row lands at the highest
  // address, as a DIB's rows lie.
  int32_t ReadRows(const PictureHeader& header, RowSink& sink, Progress& progress) {
    const WebPIterator& frame = first_.frame();
    const bool alpha = header.form == PixelForm::kBgra;
    const int bytesPerPixel = alpha ? 4 : 3;
    // The canvas a frame without alpha leaves uncovered is white; with alpha it is transparent, so white once
    // composited.
    if (!alpha && !first_.CoversCanvas()) {
      for (int32_t y = 0; y < header.height; ++y) std::memset(sink.Row(y), 255, 3 * static_cast<size_t>(header.width));
    }

    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return SPI_INTERNAL_ERROR;
    config.options.flip = 1;  // libwebp writes the frame's top row last, at the highest address: bottom-up rows
    config.output.colorspace = alpha ? MODE_BGRA : MODE_BGR;
    config.output.is_external_memory = 1;
    // The lowest address of the frame is its bottom row, which sits on canvas row y_offset + height − 1.
    uint8_t* const lowest = sink.Row(frame.y_offset + frame.height - 1) + size_t(bytesPerPixel) * frame.x_offset;
    uint8_t* const end = sink.Row(0) + sink.Stride();
    config.output.u.RGBA.rgba = lowest;
    config.output.u.RGBA.stride = static_cast<int>(sink.Stride());
    config.output.u.RGBA.size = static_cast<size_t>(end - lowest);

    std::unique_ptr<WebPIDecoder, IncrementalDeleter> decoder(WebPIDecode(nullptr, 0, &config));
    if (!decoder) return SPI_NO_MEMORY;
    const uint8_t* const bytes = frame.fragment.bytes;
    const size_t total = frame.fragment.size;
    size_t fed = 0;
    size_t feed = kLeastFeedBytes;
    int finished = 0;
    for (;;) {
      fed = std::min(total, fed + feed);
      const VP8StatusCode status = WebPIUpdate(decoder.get(), bytes, fed);
      if (status == VP8_STATUS_OK) break;
      if (status != VP8_STATUS_SUSPENDED) return ResultOf(status);
      if (fed == total) return SPI_BROKEN_DATA;  // the frame's data ended before its last row
      int rows = 0;
      if (WebPIDecGetRGB(decoder.get(), &rows, nullptr, nullptr, nullptr) == nullptr) continue;
      const int burst = rows - finished;
      finished = rows;
      feed = burst > kWindowRows / 4 ? std::max(kLeastFeedBytes, feed / 2) : std::min(kFeedBytes, feed * 2);
      if (rows < frame.height && progress.Stopped(rows)) return SPI_ABORTED;
    }
    return SPI_SUCCESS;
  }

 private:
  FirstFrame first_;
};

constexpr Format kFormats[] = {{"*.webp", "WebP file"}};

}  // namespace

const PluginDefinition kPluginDefinition = PluginOf<WebPReader>("Quoddle WebP reader (libwebp)", kFormats);

}  // namespace quoddle::plugin
