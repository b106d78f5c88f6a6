// webp.spi: reads a WebP file (lossy, lossless, with or without alpha) from memory through libwebp. An animation
// gives its first frame, placed at its offset on a transparent canvas.
//
// The demuxer parses the container (a truncated file is refused there), then the incremental decoder writes the
// frame straight into the DIB, flipped so that rows land bottom-up, reporting decoded rows as progress. A frame
// without alpha that covers the canvas comes out as 24-bit BGR; anything else as 32-bit BGRA with straight alpha.
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "picture/pixel_cap.h"
#include "spi_exports.h"

namespace quoddle::plugin {
namespace {

constexpr Format kFormats[] = {{"*.webp", "WebP file"}};
constexpr char kName[] = "Quoddle WebP reader (libwebp)";

// The incremental decoder is fed this much more of the frame at a time.
constexpr size_t kFeedBytes = size_t{64} << 10;

bool IsWebP(const uint8_t* bytes, size_t size) {
  return size >= 12 && std::memcmp(bytes, "RIFF", 4) == 0 && std::memcmp(bytes + 8, "WEBP", 4) == 0;
}

struct DemuxDeleter {
  void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};
struct IncrementalDeleter {
  void operator()(WebPIDecoder* decoder) const { WebPIDelete(decoder); }
};

// Frame 1 of the file, which the demuxer keeps alive.
class FirstFrame {
 public:
  FirstFrame() = default;
  FirstFrame(const FirstFrame&) = delete;
  FirstFrame& operator=(const FirstFrame&) = delete;
  ~FirstFrame() {
    if (held_) WebPDemuxReleaseIterator(&frame_);
  }

  // Parses the container and finds the first frame. Returns SPI_UNKNOWN_FORMAT when the bytes are no WebP file,
  // SPI_BROKEN_DATA when the container is damaged, truncated, or places the frame outside a canvas over the cap.
  int32_t Open(const uint8_t* data, size_t size) {
    if (!IsWebP(data, size)) return SPI_UNKNOWN_FORMAT;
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

  int64_t canvasWidth() const { return canvasWidth_; }
  int64_t canvasHeight() const { return canvasHeight_; }
  const WebPIterator& frame() const { return frame_; }
  bool NeedsAlpha() const {
    return frame_.has_alpha || frame_.x_offset != 0 || frame_.y_offset != 0 || frame_.width != canvasWidth_ ||
           frame_.height != canvasHeight_;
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

// A pixel with no coverage at all is stored as white, so that it reads white even where the fourth byte is taken
// as opaque (a block whose every alpha is 0 counts as opaque).
void WhitenTransparent(DibBlocks& dib, int64_t width, int64_t height) {
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* pixel = dib.Row(y);
    for (int64_t x = 0; x < width; ++x, pixel += 4) {
      if (pixel[3] == 0) std::memset(pixel, 255, 3);
    }
  }
}

int32_t DecodeFirstFrame(const uint8_t* data, size_t size, void** bitmapInfo, void** bitmapBits,
                         SpiProgressFn progress, intptr_t user) {
  FirstFrame first;
  if (const int32_t result = first.Open(data, size); result != SPI_SUCCESS) return result;
  const WebPIterator& frame = first.frame();
  const bool alpha = first.NeedsAlpha();
  const int bytesPerPixel = alpha ? 4 : 3;
  DibBlocks dib;
  if (const int32_t result = dib.Allocate(first.canvasWidth(), first.canvasHeight(), alpha ? 32 : 24);
      result != SPI_SUCCESS) {
    return result;
  }

  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return SPI_INTERNAL_ERROR;
  config.options.flip = 1;  // libwebp writes the frame's top row last, at the highest address: bottom-up rows
  config.output.colorspace = alpha ? MODE_BGRA : MODE_BGR;
  config.output.is_external_memory = 1;
  // The lowest address of the frame is its bottom row, which sits on canvas row y_offset + height − 1.
  uint8_t* const lowest = dib.Row(frame.y_offset + frame.height - 1) + size_t(bytesPerPixel) * frame.x_offset;
  uint8_t* const end = dib.Row(0) + dib.Stride();
  config.output.u.RGBA.rgba = lowest;
  config.output.u.RGBA.stride = static_cast<int>(dib.Stride());
  config.output.u.RGBA.size = static_cast<size_t>(end - lowest);

  std::unique_ptr<WebPIDecoder, IncrementalDeleter> decoder(WebPIDecode(nullptr, 0, &config));
  if (!decoder) return SPI_NO_MEMORY;
  if (Stopped(progress, 0, frame.height, user)) return SPI_ABORTED;
  const uint8_t* const bytes = frame.fragment.bytes;
  const size_t total = frame.fragment.size;
  size_t fed = 0;
  for (;;) {
    fed = std::min(total, fed + kFeedBytes);
    const VP8StatusCode status = WebPIUpdate(decoder.get(), bytes, fed);
    if (status == VP8_STATUS_OK) break;
    if (status != VP8_STATUS_SUSPENDED) return ResultOf(status);
    if (fed == total) return SPI_BROKEN_DATA;  // the frame's data ended before its last row
    int rows = 0;
    if (WebPIDecGetRGB(decoder.get(), &rows, nullptr, nullptr, nullptr) != nullptr && rows < frame.height &&
        Stopped(progress, rows, frame.height, user)) {
      return SPI_ABORTED;
    }
  }
  decoder.reset();
  if (alpha) WhitenTransparent(dib, first.canvasWidth(), first.canvasHeight());
  if (Stopped(progress, frame.height, frame.height, user)) return SPI_ABORTED;
  dib.HandOver(bitmapInfo, bitmapBits);
  return SPI_SUCCESS;
}

int32_t ReadInfo(const uint8_t* data, size_t size, SpiPictureInfo* info) {
  FirstFrame first;
  if (const int32_t result = first.Open(data, size); result != SPI_SUCCESS) return result;
  info->width = static_cast<int32_t>(first.canvasWidth());
  info->height = static_cast<int32_t>(first.canvasHeight());
  info->colorDepth = first.NeedsAlpha() ? 32 : 24;
  return SPI_SUCCESS;
}

int32_t ReadWebPInfo(const uint8_t* file, size_t size, SpiPictureInfo& info) { return ReadInfo(file, size, &info); }

}  // namespace

const PluginDefinition kPluginDefinition = {kName, kFormats, IsWebP, ReadWebPInfo, DecodeFirstFrame};

}  // namespace quoddle::plugin
