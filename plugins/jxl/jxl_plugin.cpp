// jxl.spi: reads a JPEG XL file (a bare codestream or the box container) from memory through libjxl's decoder.
// An animation gives its first frame as shown, blended onto the canvas (libjxl's coalescing, its default).
//
// One decoder reads the basic information and then, for GetPicture, the first frame, which libjxl renders a group
// at a time and hands over a stripe of float samples at a time through the image-out callback (jxl_rows.h): each
// row goes to the sink, alpha composited over white, as soon as it is whole, so the decode holds libjxl's own state
// and a band of rows, not a picture. Colour pictures become 24-bit BGR rows, gray ones 8-bit rows with a gray
// palette. Samples are libjxl's default output: the file's own colour space for a picture coded in it, and sRGB for
// one coded in XYB (lossy coding), as the library's djxl writes them; no colour profile is applied. The stored
// orientation is reported, and the rows come as stored.
//
// Samples deeper than 8 bits are made 16 bits, w = ⌊s · 65535 / (2^n − 1)⌉ for an n-bit sample s of a lossless
// file, and keep their high byte, ⌊w / 256⌋: the sample djxl writes into a 16-bit PNG, as the PNG reader takes it,
// so both read alike. (djxl 0.7 writes sound samples for such a file only when asked for 16 bits;
// libjxl's own 8-bit output, ⌊s · 255 / (2^n − 1) + ½⌋, is one higher for 17 % of the 10-bit values and 23 % of
// the 12-bit ones.) Alpha is straight: libjxl undoes premultiplication.
//
// A stop asked for by the progress callback is answered once the frame is decoded: libjxl offers no way out of a
// frame but an error from a parallel runner, on which some of its code aborts the process. A 24 MP photo is decoded
// in about a second, and the layers of a frame together stop at the pixel cap.
//
// libjxl keeps its own buffers for the whole frame while it decodes (see JxlLibraryBytes), for each layer of it too:
// the header's estimate counts the largest layer of the first frame shown, from the frame headers (LargestLayer),
// whose walk also refuses layers that together pass the pixel cap before any pixel is decoded.
#include <jxl/decode.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "jxl_rows.h"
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

// Whether the file is the box container holding a 'jbrd' box, the data that rebuilds the JPEG file it was made
// from: a JPEG recompressed without loss, coded as DCT blocks in the JPEG's own colour space. Boxes are walked from
// the signature box on, each advancing by its size, and nothing past the file is read.
bool IsRecompressedJpeg(const uint8_t* data, size_t size) {
  if (size < sizeof kContainerSignature || std::memcmp(data, kContainerSignature, sizeof kContainerSignature) != 0) {
    return false;
  }
  const auto bigEndian = [&](size_t at, int bytes) {
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value = value << 8 | data[at + static_cast<size_t>(i)];
    return value;
  };
  for (size_t at = sizeof kContainerSignature; size - at >= 8;) {
    uint64_t boxSize = bigEndian(at, 4);
    if (std::memcmp(data + at + 4, "jbrd", 4) == 0) return true;
    if (boxSize == 1 && size - at >= 16) boxSize = bigEndian(at + 8, 8);
    if (boxSize < 8 || boxSize > size - at) return false;  // the last box (size 0, to the end) or a broken one
    at += static_cast<size_t>(boxSize);
  }
  return false;
}

// What libjxl 0.7 holds at once while it decodes the first frame shown, rendering it a group at a time, whose
// largest layer has `layerPixels` pixels (the picture's own for a plain file). The smallest data limit each decode
// succeeds within (bench/plugin_memory), on cjxl's files of 3 MP and 24 MP, in bytes a pixel with 7 MiB beside them:
// lossy colour or gray coded as DCT blocks 2.8; lossless RGB 10, RGBA 14; lossy with alpha 39 (the alpha channel,
// coded as modular with the squeeze transform, 36). Neither the basic information nor the frame headers libjxl
// gives say how a frame is coded, so the estimate goes by how encoders code: a picture in XYB (lossy) as DCT blocks
// at 3.5 bytes a pixel and each extra channel at 40; a picture kept in its own colour space as lossless at 12 and
// each extra channel at 5, unless it is a recompressed JPEG (DCT blocks again); an animation 13 more (the frame
// kept for blending the next one); 8 MiB for the tables. A lossy picture coded as modular (cjxl -m), at 28 bytes a
// pixel, passes the estimate, as no header tells it apart.
uint64_t JxlLibraryBytes(const JxlBasicInfo& info, uint64_t layerPixels, bool recompressedJpeg) {
  constexpr uint64_t kTables = uint64_t{8} << 20;
  const bool dctBlocks = info.uses_original_profile == JXL_FALSE || recompressedJpeg;
  const uint64_t halves = (dctBlocks ? 7 : 24) + uint64_t{info.num_extra_channels} * (dctBlocks ? 80 : 10) +
                          (info.have_animation != JXL_FALSE ? 26 : 0);
  const uint64_t pixels = std::max(uint64_t{info.xsize} * info.ysize, layerPixels);
  return pixels * halves / 2 + kTables;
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
    header.rowOrder = RowOrder::kTopDown;                          // each row once it is whole (jxl_rows.h)
    header.libraryBytes = JxlLibraryBytes(info_, 0, IsRecompressedJpeg(data, size));
    return SPI_SUCCESS;
  }

  // The ICC profile of the samples as ReadRows asks libjxl for them (the "data" profile: for an XYB-coded file what
  // libjxl renders it into, for any other the file's own colour encoding), from a decoder of its own that reads on
  // to the colour encoding and no further.
  int32_t ReadColour(const uint8_t* data, size_t size, PictureColour& colour) const {
    const std::unique_ptr<JxlDecoder, DecoderDeleter> decoder(JxlDecoderCreate(nullptr));
    if (!decoder) return SPI_NO_MEMORY;
    if (JxlDecoderSubscribeEvents(decoder.get(), JXL_DEC_COLOR_ENCODING) != JXL_DEC_SUCCESS ||
        JxlDecoderSetInput(decoder.get(), data, size) != JXL_DEC_SUCCESS) {
      return SPI_INTERNAL_ERROR;
    }
    JxlDecoderCloseInput(decoder.get());
    if (JxlDecoderProcessInput(decoder.get()) != JXL_DEC_COLOR_ENCODING) return SPI_BROKEN_DATA;
    // ReadRows' format: RGB, or RGBA with alpha, whatever the file's channels.
    const JxlPixelFormat format{info_.alpha_bits != 0 ? 4U : 3U, JXL_TYPE_FLOAT, JXL_NATIVE_ENDIAN, 0};
    size_t profileSize = 0;
    if (JxlDecoderGetICCProfileSize(decoder.get(), &format, JXL_COLOR_PROFILE_TARGET_DATA, &profileSize) !=
            JXL_DEC_SUCCESS ||
        profileSize == 0) {
      return SPI_SUCCESS;  // none to go by
    }
    colour.profile.resize(profileSize);
    if (JxlDecoderGetColorAsICCProfile(decoder.get(), &format, JXL_COLOR_PROFILE_TARGET_DATA, colour.profile.data(),
                                       profileSize) != JXL_DEC_SUCCESS) {
      colour.profile.clear();
      return SPI_SUCCESS;
    }
    colour.kind = SPI_COLOUR_ICC;
    return SPI_SUCCESS;
  }

  // The estimate counts the largest layer of the first frame shown, from the frame headers.
  int32_t Estimate(PictureHeader& header) const {
    uint64_t layerPixels = 0;
    const int32_t result = LargestLayer(data_, size_, info_.have_animation != 0, layerPixels);
    header.libraryBytes = JxlLibraryBytes(info_, layerPixels, IsRecompressedJpeg(data_, size_));
    return result;
  }

  // Refuses a file whose layers of the first frame shown together pass the pixel cap, before any pixel is decoded.
  int32_t StartDecode(const PictureHeader&) const {
    uint64_t layerPixels = 0;
    return LargestLayer(data_, size_, info_.have_animation != 0, layerPixels);
  }

  int32_t ReadRows(const PictureHeader& header, RowSink& sink, Progress& progress) {
    JxlDecoder* decoder = decoder_.get();
    JxlRows rows(sink, progress, static_cast<size_t>(header.width), static_cast<size_t>(header.height),
                 info_.num_color_channels == 1, info_.alpha_bits != 0, info_.bits_per_sample > 8);
    // Float RGB(A): libjxl renders a group at a time only for them (jxl_rows.h).
    const JxlPixelFormat format{rows.channels(), JXL_TYPE_FLOAT, JXL_NATIVE_ENDIAN, 0};
    for (;;) {
      switch (JxlDecoderProcessInput(decoder)) {
        case JXL_DEC_NEED_IMAGE_OUT_BUFFER:
          if (JxlDecoderSetImageOutCallback(decoder, &format, JxlRows::Stripe, &rows) != JXL_DEC_SUCCESS) {
            return SPI_BROKEN_DATA;
          }
          break;
        case JXL_DEC_FULL_IMAGE:  // the first frame is whole: the rest of the file is left unread
          if (rows.stopped()) return SPI_ABORTED;
          if (rows.outOfMemory()) return SPI_NO_MEMORY;
          return rows.Whole() ? SPI_SUCCESS : SPI_BROKEN_DATA;
        default:  // an error, a file that ends before its first frame does, or no frame at all
          return rows.stopped() ? SPI_ABORTED : SPI_BROKEN_DATA;
      }
    }
  }

 private:
  const uint8_t* data_ = nullptr;  // the file, which outlives the reader
  size_t size_ = 0;
  std::unique_ptr<JxlDecoder, DecoderDeleter> decoder_;
  JxlBasicInfo info_{};
};

constexpr Format kFormats[] = {{"*.jxl", "JPEG XL file"}};

}  // namespace

const PluginDefinition kPluginDefinition = PluginOf<JxlReader>("Quoddle JPEG XL reader (libjxl)", kFormats);

}  // namespace quoddle::plugin
