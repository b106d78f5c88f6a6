// jxl.spi: reads a JPEG XL file (a bare codestream or the box container) from memory through libjxl's decoder.
// An animation gives its first frame as shown, blended onto the canvas (libjxl's coalescing, its default).
//
// One decoder reads the basic information and then, for GetPicture, the first frame, which libjxl hands over a
// stripe of samples at a time through the image-out callback: each stripe goes straight into the DIB's row, alpha
// composited over white there, so no picture-sized buffer of ours exists beside the DIB. Colour pictures become
// 24-bit BGR rows, gray ones 8-bit rows with a gray palette. Samples are libjxl's default output: the file's own
// colour space for a picture coded in it, and sRGB for one coded in XYB (lossy coding), as the library's djxl
// writes them; no colour profile is applied. The stored orientation is reported, and the rows come as stored.
//
// Samples deeper than 8 bits come from libjxl as 16 bits, w = ⌊s · 65535 / (2^n − 1) + ½⌋ for an n-bit sample s
// of a lossless file, and keep their high byte, ⌊w / 256⌋: the sample djxl writes into a 16-bit PNG, as the PNG
// reader takes it, so both read alike. (djxl 0.7 writes sound samples for such a file only when asked for 16 bits;
// libjxl's own 8-bit output, ⌊s · 255 / (2^n − 1) + ½⌋, is one higher for 17 % of the 10-bit values and 23 % of
// the 12-bit ones.) Alpha is straight: libjxl undoes premultiplication.
//
// A stop asked for by the progress callback is answered once the frame is decoded: libjxl offers no way out of a
// frame but an error from a parallel runner, on which some of its code aborts the process. A picture admitted (see
// below) is decoded in a fraction of a second, and the layers of a frame together stop at the pixel cap.
//
// libjxl keeps its own buffers for the whole frame while it decodes (see JxlLibraryBytes), for each layer of it too:
// the header's estimate counts the largest layer of the first frame shown, from the frame headers (LargestLayer),
// whose walk also refuses layers that together pass the pixel cap before any pixel is decoded.
#include <jxl/decode.h>
#include <jxl/version.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "picture/alpha.h"
#include "picture/pixel_cap.h"
#include "spi_exports.h"

namespace quoddle::plugin {
namespace {

// The bare codestream starts FF 0A; the container with its 12-byte signature box.
constexpr uint8_t kCodestreamSignature[] = {0xFF, 0x0A};
constexpr uint8_t kContainerSignature[] = {0, 0, 0, 0x0C, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A};

struct DecoderDeleter {
  void operator()(JxlDecoder* decoder) const { JxlDecoderDestroy(decoder); }
};

// What the image-out callback writes into: the sink's rows, in the picture's form, with progress counted in rows.
struct RowWriter {
  RowSink* sink = nullptr;
  Progress* progress = nullptr;
  size_t width = 0;
  size_t height = 0;
  uint32_t channels = 0;  // of the samples libjxl hands over: gray, gray + alpha, RGB or RGBA
  bool wide = false;      // 16-bit samples, for a file of more than 8 bits
  uint64_t pixels = 0;    // delivered so far
  int32_t rowsReported = 0;
  bool stopped = false;  // the progress callback asked to stop: later stripes are passed over
  bool outside = false;  // a stripe reached past the picture (never from a sound library)
};

// One sample as 8 bits: itself, or the high byte of a 16-bit one.
inline uint8_t Narrow(const uint8_t* in, size_t i) { return in[i]; }
inline uint8_t Narrow(const uint16_t* in, size_t i) {
  uint16_t sample;
  std::memcpy(&sample, in + i, sizeof sample);  // libjxl's stripes need not be aligned for 16 bits
  return static_cast<uint8_t>(sample >> 8);
}

// Writes `count` pixels of `channels` samples into the row from column x: gray as palette indices, colour as blue,
// green, red, alpha composited over white.
template <typename Sample>
void WritePixels(const Sample* in, uint32_t channels, size_t count, uint8_t* row, size_t x) {
  switch (channels) {
    case 1:  // gray
      for (size_t i = 0; i < count; ++i) row[x + i] = Narrow(in, i);
      break;
    case 2:  // gray and alpha
      for (size_t i = 0; i < count; ++i) row[x + i] = OverWhite(Narrow(in, 2 * i), Narrow(in, 2 * i + 1));
      break;
    case 3:  // red, green, blue
      for (size_t i = 0; i < count; ++i) {
        uint8_t* out = row + 3 * (x + i);
        out[0] = Narrow(in, 3 * i + 2), out[1] = Narrow(in, 3 * i + 1), out[2] = Narrow(in, 3 * i);
      }
      break;
    default:  // red, green, blue, alpha
      for (size_t i = 0; i < count; ++i) {
        uint8_t* out = row + 3 * (x + i);
        const uint8_t alpha = Narrow(in, 4 * i + 3);
        out[0] = OverWhite(Narrow(in, 4 * i + 2), alpha), out[1] = OverWhite(Narrow(in, 4 * i + 1), alpha);
        out[2] = OverWhite(Narrow(in, 4 * i), alpha);
      }
      break;
  }
}

// libjxl's image-out callback: one stripe of `count` pixels of row y from column x. It runs on the decoding
// thread (no parallel runner is set) and may not throw.
void WriteStripe(void* opaque, size_t x, size_t y, size_t count, const void* pixels) noexcept {
  auto& writer = *static_cast<RowWriter*>(opaque);
  if (writer.stopped || writer.outside) return;
  if (y >= writer.height || x > writer.width || count > writer.width - x) {
    writer.outside = true;
    return;
  }
  uint8_t* row = writer.sink->Row(static_cast<int32_t>(y));
  if (writer.wide) {
    WritePixels(static_cast<const uint16_t*>(pixels), writer.channels, count, row, x);
  } else {
    WritePixels(static_cast<const uint8_t*>(pixels), writer.channels, count, row, x);
  }
  // Progress counts the rows' worth of pixels delivered, which never goes back however the stripes come.
  writer.pixels += count;
  const auto rows = static_cast<int32_t>(writer.pixels / writer.width);
  if (rows > writer.rowsReported && rows < static_cast<int64_t>(writer.height)) {
    writer.rowsReported = rows;
    writer.stopped = writer.progress->Stopped(rows);
  }
}

// What libjxl 0.7 holds at once while it decodes the first frame shown, whose largest layer has `layerPixels`
// pixels (the picture's own for a plain file). Measured (bench/jxl_memory.py) as the growth of the peak address
// space on cjxl's files of 1 and 4 million pixels, in bytes a pixel:
//   lossy (XYB) colour or gray: 15 coded as DCT blocks, 43 coded as modular with the squeeze transform;
//   lossless RGB 26, gray 17, RGBA 34; lossy RGBA 53 to 57 (the alpha channel alone up to 42);
//   an animation's first frame 12 to 13 more (the frame kept for blending the next one), the channels as above.
// The basic information says neither how the frame is coded nor how the file was made, so each of the three colour
// channels libjxl renders (gray ones too) and each extra channel is charged 16 bytes a pixel, with 4 more for an
// animation, and a few MiB for its tables: an upper bound of every case measured.
uint64_t JxlLibraryBytes(const JxlBasicInfo& info, uint64_t layerPixels) {
  constexpr uint64_t kBytesPerChannel = 16;
  constexpr uint64_t kAnimationBytesPerChannel = 4;
  constexpr uint64_t kTables = uint64_t{4} << 20;
  const uint64_t channels = 3 + uint64_t{info.num_extra_channels};
  const uint64_t perPixel = channels * (kBytesPerChannel + (info.have_animation ? kAnimationBytesPerChannel : 0));
  const uint64_t pixels = std::max(uint64_t{info.xsize} * info.ysize, layerPixels);
  return pixels * perPixel + kTables;
}

// The largest layer of the first frame shown, in pixels, from the frame headers alone: a second decoder, not
// blending layers, walks them up to the first one shown (an animation frame with a duration, or the last layer),
// skipping their pixels. A layer may reach past the picture, and a few bytes may code a large flat one that
// libjxl would decode whole (a 6000 x 6000 layer of 1.6 KB under a 16 x 16 picture took it 92 MiB and 4 s), so
// every layer counts. Returns SPI_BROKEN_DATA when the file ends or fails before that frame, or when its layers
// together pass the pixel cap, which bounds the time they take.
int32_t LargestLayer(const uint8_t* data, size_t size, bool animated, uint64_t& largest) {
  const std::unique_ptr<JxlDecoder, DecoderDeleter> decoder(JxlDecoderCreate(nullptr));
  if (!decoder) return SPI_NO_MEMORY;
  if (JxlDecoderSubscribeEvents(decoder.get(), JXL_DEC_FRAME) != JXL_DEC_SUCCESS ||
      JxlDecoderSetCoalescing(decoder.get(), JXL_FALSE) != JXL_DEC_SUCCESS ||
      JxlDecoderSetKeepOrientation(decoder.get(), JXL_TRUE) != JXL_DEC_SUCCESS ||
      JxlDecoderSetInput(decoder.get(), data, size) != JXL_DEC_SUCCESS) {
    return SPI_INTERNAL_ERROR;
  }
  JxlDecoderCloseInput(decoder.get());
  largest = 0;
  uint64_t total = 0;
  for (;;) {
    JxlFrameHeader frame{};
    if (JxlDecoderProcessInput(decoder.get()) != JXL_DEC_FRAME ||
        JxlDecoderGetFrameHeader(decoder.get(), &frame) != JXL_DEC_SUCCESS) {
      return SPI_BROKEN_DATA;
    }
    const uint64_t pixels = uint64_t{frame.layer_info.xsize} * frame.layer_info.ysize;
    largest = std::max(largest, pixels);
    total += pixels;
    if (total > static_cast<uint64_t>(kMaxPicturePixels)) return SPI_BROKEN_DATA;
    if ((animated && frame.duration != 0) || frame.is_last) return SPI_SUCCESS;
  }
}

// Reads the first frame of a JPEG XL file through libjxl (picture_reader.h).
class JxlReader {
 public:
  static bool Sniff(const uint8_t* head, size_t size) {
    return (size >= sizeof kCodestreamSignature &&
            std::memcmp(head, kCodestreamSignature, sizeof kCodestreamSignature) == 0) ||
           (size >= sizeof kContainerSignature &&
            std::memcmp(head, kContainerSignature, sizeof kContainerSignature) == 0);
  }

  // The basic information: sides as stored, the samples and the orientation. The decoder is set up for the whole
  // decode here and stops at the basic information; GetPicture goes on with it.
  int32_t ReadHeader(const uint8_t* data, size_t size, PictureHeader& header) {
    data_ = data;
    size_ = size;
    decoder_.reset(JxlDecoderCreate(nullptr));
    if (!decoder_) return SPI_NO_MEMORY;
    JxlDecoder* decoder = decoder_.get();
    // Pixels as stored: the host turns the picture by the orientation it is given.
    if (JxlDecoderSubscribeEvents(decoder, JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE) != JXL_DEC_SUCCESS ||
        JxlDecoderSetKeepOrientation(decoder, JXL_TRUE) != JXL_DEC_SUCCESS ||
        JxlDecoderSetUnpremultiplyAlpha(decoder, JXL_TRUE) != JXL_DEC_SUCCESS ||
        JxlDecoderSetInput(decoder, data, size) != JXL_DEC_SUCCESS) {
      return SPI_INTERNAL_ERROR;
    }
    JxlDecoderCloseInput(decoder);
    if (JxlDecoderProcessInput(decoder) != JXL_DEC_BASIC_INFO ||
        JxlDecoderGetBasicInfo(decoder, &info_) != JXL_DEC_SUCCESS) {
      return SPI_BROKEN_DATA;
    }
    // Sides stop at 2^30, well within GetPictureInfo's int32_t; the pixel cap refuses large ones for GetPicture.
    const bool grayOrColour = info_.num_color_channels == 1 || info_.num_color_channels == 3;
    if (info_.xsize == 0 || info_.ysize == 0 || !grayOrColour || info_.orientation < JXL_ORIENT_IDENTITY ||
        info_.orientation > JXL_ORIENT_ROTATE_90_CCW) {
      return SPI_BROKEN_DATA;
    }
    header.width = info_.xsize;
    header.height = info_.ysize;
    const bool alpha = info_.alpha_bits != 0;
    if (info_.num_color_channels == 1) {
      header.UseGrayPalette();
    } else {
      header.form = PixelForm::kBgr;  // alpha is composited over white as each stripe arrives
    }
    const uint64_t depth = uint64_t{info_.bits_per_sample} * (info_.num_color_channels + (alpha ? 1 : 0));
    header.depth = static_cast<int16_t>(depth < 32767 ? depth : 32767);
    header.orientation = static_cast<uint8_t>(info_.orientation);  // JPEG XL numbers them as EXIF does
    header.libraryBytes = JxlLibraryBytes(info_, 0);
    return SPI_SUCCESS;
  }

  // The estimate counts the largest layer of the first frame shown, from the frame headers.
  int32_t Estimate(PictureHeader& header) const {
    uint64_t layerPixels = 0;
    const int32_t result = LargestLayer(data_, size_, info_.have_animation != 0, layerPixels);
    header.libraryBytes = JxlLibraryBytes(info_, layerPixels);
    return result;
  }

  // Refuses a file whose layers of the first frame shown together pass the pixel cap, before any pixel is decoded.
  int32_t StartDecode(const PictureHeader&) const {
    uint64_t layerPixels = 0;
    return LargestLayer(data_, size_, info_.have_animation != 0, layerPixels);
  }

  int32_t ReadRows(const PictureHeader& header, RowSink& sink, Progress& progress) {
    JxlDecoder* decoder = decoder_.get();
    writer_.sink = &sink;
    writer_.progress = &progress;
    writer_.width = static_cast<size_t>(header.width);
    writer_.height = static_cast<size_t>(header.height);
    writer_.channels = info_.num_color_channels + (info_.alpha_bits != 0 ? 1 : 0);
    writer_.wide = info_.bits_per_sample > 8;
    const JxlPixelFormat format{writer_.channels, writer_.wide ? JXL_TYPE_UINT16 : JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN,
                                0};
    for (;;) {
      switch (JxlDecoderProcessInput(decoder)) {
        case JXL_DEC_NEED_IMAGE_OUT_BUFFER:
          if (JxlDecoderSetImageOutCallback(decoder, &format, WriteStripe, &writer_) != JXL_DEC_SUCCESS) {
            return SPI_BROKEN_DATA;
          }
#if JPEGXL_NUMERIC_VERSION >= JPEGXL_COMPUTE_NUMERIC_VERSION(0, 9, 0)
          {
            // Later libjxl lets the output depth differ from the type's; keep the type's, as stated at the top.
            const JxlBitDepth depth{JXL_BIT_DEPTH_FROM_PIXEL_FORMAT, 0, 0};
            if (JxlDecoderSetImageOutBitDepth(decoder, &depth) != JXL_DEC_SUCCESS) return SPI_INTERNAL_ERROR;
          }
#endif
          break;
        case JXL_DEC_FULL_IMAGE:  // the first frame is whole: the rest of the file is left unread
          if (writer_.stopped) return SPI_ABORTED;
          if (writer_.outside || writer_.pixels != uint64_t{writer_.width} * writer_.height) return SPI_BROKEN_DATA;
          return SPI_SUCCESS;
        default:  // an error, a file that ends before its first frame does, or no frame at all
          return writer_.stopped ? SPI_ABORTED : SPI_BROKEN_DATA;
      }
    }
  }

 private:
  const uint8_t* data_ = nullptr;  // the file, which outlives the reader
  size_t size_ = 0;
  std::unique_ptr<JxlDecoder, DecoderDeleter> decoder_;
  JxlBasicInfo info_{};
  RowWriter writer_;
};

constexpr Format kFormats[] = {{"*.jxl", "JPEG XL file"}};

}  // namespace

const PluginDefinition kPluginDefinition = PluginOf<JxlReader>("Quoddle JPEG XL reader (libjxl)", kFormats);

}  // namespace quoddle::plugin
