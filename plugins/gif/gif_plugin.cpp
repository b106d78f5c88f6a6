// gif.spi: reads the first frame of a GIF (87a or 89a) from memory through giflib.
//
// The frame is placed at its offset on a canvas of the logical screen size, grown when the frame reaches past the
// screen. Pixels the frame leaves uncovered and pixels of the transparent index (from the graphics control
// extension before the frame) come out white. The output is an 8-bit DIB with a 256-entry palette in which the
// transparent entry is white; only when no entry is free for white (a full colour table, no transparent index, a
// frame smaller than the canvas and no white in the table) does the plug-in write 24-bit pixels instead. Indices
// past the colour table are black; a GIF without any colour table reads as a gray ramp.
#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "picture/pixel_cap.h"
#include "spi_exports.h"

namespace quoddle::plugin {
namespace {

struct MemoryInput {
  const uint8_t* data;
  size_t size;
  size_t position;
};

// giflib's input callback: copies up to `count` bytes and returns how many it copied (fewer at the end).
int ReadMemory(GifFileType* gif, GifByteType* out, int count) {
  auto* input = static_cast<MemoryInput*>(gif->UserData);
  if (count <= 0) return 0;
  const size_t n = std::min(static_cast<size_t>(count), input->size - input->position);
  std::memcpy(out, input->data + input->position, n);
  input->position += n;
  return static_cast<int>(n);
}

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};
using GifHandle = std::unique_ptr<GifFileType, GifCloser>;

int32_t ResultOf(int gifError) {
  switch (gifError) {
    case D_GIF_ERR_NOT_ENOUGH_MEM:
      return SPI_NO_MEMORY;
    case D_GIF_ERR_NOT_GIF_FILE:
      return SPI_UNKNOWN_FORMAT;
    default:
      return SPI_BROKEN_DATA;
  }
}

// What the records before the first frame say about it.
struct FirstFrame {
  int32_t canvasWidth = 0;   // the logical screen, grown to hold the frame
  int32_t canvasHeight = 0;
  int32_t left = 0, top = 0, width = 0, height = 0;  // the frame on the canvas
  bool interlaced = false;
  const ColorMapObject* colors = nullptr;  // the local table, else the global one, else none
  int transparent = NO_TRANSPARENT_COLOR;  // from the last graphics control extension before the frame

  bool CoversCanvas() const { return left == 0 && top == 0 && width == canvasWidth && height == canvasHeight; }
};

// Opens the GIF and reads up to the first image descriptor, leaving giflib ready to deliver its lines.
int32_t OpenFirstFrame(const MemoryInput& input, GifHandle& gif, FirstFrame& frame) {
  int error = 0;
  gif.reset(DGifOpen(const_cast<MemoryInput*>(&input), ReadMemory, &error));
  if (!gif) return ResultOf(error);
  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR) return ResultOf(gif->Error);
    if (record == IMAGE_DESC_RECORD_TYPE) break;
    if (record != EXTENSION_RECORD_TYPE) return SPI_BROKEN_DATA;  // the trailer before any frame, or garbage
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) return ResultOf(gif->Error);
    if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr) {
      GraphicsControlBlock control{};
      frame.transparent = DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK ? control.TransparentColor
                                                                                     : NO_TRANSPARENT_COLOR;
    }
    while (block != nullptr) {
      if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) return ResultOf(gif->Error);
    }
  }
  if (DGifGetImageHeader(gif.get()) == GIF_ERROR) return ResultOf(gif->Error);

  const GifImageDesc& image = gif->Image;
  if (image.Width <= 0 || image.Height <= 0 || image.Left < 0 || image.Top < 0) return SPI_BROKEN_DATA;
  frame.left = image.Left;
  frame.top = image.Top;
  frame.width = image.Width;
  frame.height = image.Height;
  frame.interlaced = image.Interlace;
  frame.colors = image.ColorMap != nullptr ? image.ColorMap : gif->SColorMap;
  // Every field is 16 bits, so the sums cannot overflow.
  frame.canvasWidth = std::max<int32_t>(gif->SWidth, frame.left + frame.width);
  frame.canvasHeight = std::max<int32_t>(gif->SHeight, frame.top + frame.height);
  return WithinPixelCap(frame.canvasWidth, frame.canvasHeight) ? SPI_SUCCESS : SPI_BROKEN_DATA;
}

struct Bgr {
  uint8_t blue, green, red;
};
using Palette = std::array<Bgr, 256>;
constexpr Bgr kWhite{255, 255, 255};
constexpr int kNoWhite = -1;

// The 256 colours the indices stand for (black past the table), and the index that stands for white where the
// frame is transparent or absent, or kNoWhite when no index can be spared for it.
int BuildPalette(const FirstFrame& frame, Palette& palette) {
  palette.fill(Bgr{0, 0, 0});
  int count = 256;
  if (frame.colors == nullptr) {
    for (int i = 0; i < 256; ++i) palette[i] = Bgr{uint8_t(i), uint8_t(i), uint8_t(i)};
  } else {
    count = std::clamp(frame.colors->ColorCount, 0, 256);
    for (int i = 0; i < count; ++i) {
      const GifColorType& c = frame.colors->Colors[i];
      palette[i] = Bgr{c.Blue, c.Green, c.Red};
    }
  }
  if (frame.transparent >= 0 && frame.transparent < 256) {
    palette[frame.transparent] = kWhite;
    return frame.transparent;
  }
  if (frame.CoversCanvas()) return kNoWhite;  // no pixel needs it
  if (count < 256) {
    palette[count] = kWhite;
    return count;
  }
  const auto white = std::find_if(palette.begin(), palette.end(),
                                  [](const Bgr& c) { return c.blue == 255 && c.green == 255 && c.red == 255; });
  return white == palette.end() ? kNoWhite : static_cast<int>(white - palette.begin());
}

// Row numbers of the frame in the order giflib delivers them: straight down, or the four interlace passes.
int32_t FrameRow(int32_t line, int32_t height, bool interlaced) {
  if (!interlaced) return line;
  constexpr int32_t kStart[4] = {0, 4, 2, 1};
  constexpr int32_t kStep[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    const int32_t rows = height > kStart[pass] ? (height - kStart[pass] + kStep[pass] - 1) / kStep[pass] : 0;
    if (line < rows) return kStart[pass] + line * kStep[pass];
    line -= rows;
  }
  return height;  // not reached: there are exactly `height` lines
}

// Reads the first frame of a GIF through giflib (picture_reader.h).
class GifReader {
 public:
  // "GIF87a" or "GIF89a".
  static bool Sniff(const uint8_t* head, size_t size) {
    constexpr size_t kSignatureSize = 6;
    return size >= kSignatureSize &&
           (std::memcmp(head, "GIF87a", kSignatureSize) == 0 || std::memcmp(head, "GIF89a", kSignatureSize) == 0);
  }

  // Reads up to the first image descriptor: the canvas, and the 8-bit palette (or 24-bit rows) it is drawn in.
  int32_t ReadHeader(const uint8_t* file, size_t size, PictureHeader& header) {
    input_ = MemoryInput{file, size, 0};
    if (const int32_t result = OpenFirstFrame(input_, gif_, frame_); result != SPI_SUCCESS) return result;
    white_ = BuildPalette(frame_, palette_);
    const bool indexed = white_ != kNoWhite || frame_.CoversCanvas();
    header.width = frame_.canvasWidth;
    header.height = frame_.canvasHeight;
    header.form = indexed ? PixelForm::kIndexed : PixelForm::kBgr;
    header.paletteCount = indexed ? 256 : 0;
    for (uint32_t i = 0; i < header.paletteCount; ++i) {
      header.SetColour(i, palette_[i].red, palette_[i].green, palette_[i].blue);
    }
    header.depth = static_cast<int16_t>(frame_.colors != nullptr ? frame_.colors->BitsPerPixel : 8);
    header.progressSteps = frame_.height;
    // A frame smaller than the canvas starts by filling every row; interlaced lines come in four passes.
    header.rowOrder = frame_.CoversCanvas() && !frame_.interlaced ? RowOrder::kTopDown : RowOrder::kAnyOrder;
    // giflib's decoder state and the colour maps, and a line of indices for 24-bit rows.
    constexpr uint64_t kGiflibBytes = uint64_t{64} << 10;
    header.libraryBytes = kGiflibBytes + static_cast<uint64_t>(frame_.width);
    return SPI_SUCCESS;
  }

  int32_t ReadRows(const PictureHeader& header, RowSink& sink, Progress& progress) {
    const bool indexed = header.form == PixelForm::kIndexed;
    const size_t pixelBytes = indexed ? 1 : 3;
    if (!frame_.CoversCanvas()) {
      for (int32_t y = 0; y < frame_.canvasHeight; ++y) {
        std::memset(sink.Row(y), indexed ? white_ : 255, pixelBytes * static_cast<size_t>(frame_.canvasWidth));
      }
    }
    std::vector<GifPixelType> line(indexed ? 0 : static_cast<size_t>(frame_.width));
    for (int32_t done = 0; done < frame_.height; ++done) {
      uint8_t* row = sink.Row(frame_.top + FrameRow(done, frame_.height, frame_.interlaced)) + pixelBytes * frame_.left;
      if (DGifGetLine(gif_.get(), indexed ? row : line.data(), frame_.width) == GIF_ERROR) {
        return ResultOf(gif_->Error);
      }
      if (!indexed) {
        for (const GifPixelType index : line) {
          *row++ = palette_[index].blue;
          *row++ = palette_[index].green;
          *row++ = palette_[index].red;
        }
      }
      if (progress.Stopped(done + 1)) return SPI_ABORTED;
    }
    return SPI_SUCCESS;
  }

 private:
  MemoryInput input_{};  // giflib reads through it until gif_ is closed
  GifHandle gif_;
  FirstFrame frame_;
  Palette palette_{};
  int white_ = kNoWhite;
};

constexpr Format kFormats[] = {{"*.gif", "GIF file"}};

}  // namespace

const PluginDefinition kPluginDefinition = PluginOf<GifReader>("Quoddle GIF reader (giflib)", kFormats);

}  // namespace quoddle::plugin
