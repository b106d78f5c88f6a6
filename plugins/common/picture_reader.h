// The shape of every shipped format reader, and the GetPictureInfo and GetPicture built on it once for all of them.
//
// A reader is one small class: Sniff the head bytes, ReadHeader (the sides, the form of the rows and what the
// library will hold, from the header alone), and ReadRows (decode into the rows of a RowSink, top row first), with an
// optional StartDecode between them for a library that sets up the whole decode before the first row. The common
// code checks the pixel cap, allocates the rows, reports progress from 0 to the end, composites alpha rows over white
// and hands the DIB over; plugins/README.md is the recipe for a new format.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "picture/pixel_cap.h"
#include "spi_plugin.h"

namespace quoddle::plugin {

// The pixels of the rows ReadRows writes, fixed by ReadHeader.
enum class PixelForm : uint8_t {
  kIndexed,  // one byte a pixel, an index into the header's palette: an 8-bit DIB
  kBgr,      // blue, green, red: a 24-bit DIB
  kBgra,     // blue, green, red and straight alpha, composited over white into kBgr rows when ReadRows is done
};

// How ReadRows writes the rows, which decides how GetPictureRows hands them over (row_stream.h).
enum class RowOrder : uint8_t {
  // Any order, a row more than once, or a whole frame at once (interlaced passes, a bottom-first page): the rows
  // are kept in a block of the whole picture and handed over once ReadRows is done.
  kAnyOrder,
  // Each row once, top to bottom, with progress counted in rows: once ReadRows reports `done`, rows 0 … done − 1
  // are final and never touched again, and it asks for no row kRowsAhead or more below row `done`. Only a strip
  // of rows is kept, each handed over as soon as it is final.
  kTopDown,
  // The same order, written into the sink's block (a library given the whole frame, using Stride()): the block
  // is kept whole, and each strip is handed over as soon as it is final.
  kTopDownInBlock,
};

// How far below the last row a kTopDown reader reported done it may ask for rows: libjpeg's batch of rows fits.
inline constexpr int32_t kRowsAhead = 32;

// What ReadHeader learns from the file's header, before any pixel is decoded.
struct PictureHeader {
  int64_t width = 0;  // the picture as ReadRows delivers it; GetPicture refuses sides outside the pixel cap
  int64_t height = 0;
  PixelForm form = PixelForm::kBgr;
  uint32_t paletteCount = 0;  // kIndexed: the entries of `palette` the DIB carries, 1 … 256
  std::array<uint8_t, size_t{4} * 256> palette{};  // blue, green, red, 0 an entry
  int16_t depth = 0;  // GetPictureInfo's colorDepth: the bits a pixel as the file stores them
  uint16_t xDensity = 0;  // dots per inch, 0 when the file gives none
  uint16_t yDensity = 0;
  // How the stored picture is turned for display, as EXIF's Orientation (1 … 8); 1 is as stored. ReadRows still
  // delivers the rows as stored: GetPictureOrientation hands this to the host, which turns the picture.
  uint8_t orientation = 1;
  // What ReadRows counts its progress in, when not one step a row of `height` (interlaced passes, a frame smaller
  // than its canvas).
  int32_t progressSteps = 0;
  // How ReadRows writes the rows; a reader that writes them in order says so, so that they can be handed over as
  // they come. An order other than kAnyOrder needs progress counted in rows (progressSteps 0 or `height`).
  RowOrder rowOrder = RowOrder::kAnyOrder;
  // About the most the reader and its library hold at once from ReadHeader to the end of ReadRows (coefficients, a
  // decoded frame, strips, a few rows), judged from the header: an upper bound for files as encoders write them. The
  // rows the common code keeps are not in it; DecodeBytes (row_stream.h) adds them.
  uint64_t libraryBytes = 0;
  // Set before ReadHeader when the host asked for SPI_COLOURS_TO_SRGB: a reader whose samples are in a space the
  // host cannot take (CMYK) converts them into sRGB through the file's profile, when it has one.
  bool coloursToSrgb = false;

  // Palette entry `index` (below 256).
  void SetColour(uint32_t index, uint8_t red, uint8_t green, uint8_t blue) {
    palette[size_t{4} * index + 0] = blue;
    palette[size_t{4} * index + 1] = green;
    palette[size_t{4} * index + 2] = red;
  }
  // An 8-bit gray picture: indices are gray levels, the palette the 256 grays.
  void UseGrayPalette();
};

// Where ReadRows writes the picture: rows counted from the top, each `width` pixels in the header's form (the
// padding after them is the sink's). Unless the header's row order says otherwise, a row keeps what was written
// into it until ReadRows returns, so a reader may fill rows in any order and come back to one (interlaced passes).
// For GetPicture the sink is the DIB it hands back, and for GetPictureRows of a reader that is not kTopDown a block
// laid out the same way: the rows lie in one block, Stride() bytes apart, the bottom row at the lowest address, so
// that a library that writes a whole frame at once can be given the block itself. A kTopDown reader's sink holds a
// strip of rows only and has no block.
class RowSink {
 public:
  virtual uint8_t* Row(int32_t y) = 0;
  virtual size_t Stride() const = 0;

 protected:
  RowSink() = default;
  RowSink(const RowSink&) = default;
  RowSink& operator=(const RowSink&) = default;
  ~RowSink() = default;
};

// The sink over a DIB's pixel block.
class DibSink final : public RowSink {
 public:
  explicit DibSink(DibBlocks& dib) : dib_(dib) {}

  uint8_t* Row(int32_t y) override { return dib_.Row(y); }
  size_t Stride() const override { return dib_.Stride(); }

 private:
  DibBlocks& dib_;
};

// Told of each progress step ReadRows reports, before the callback: a sink that hands rows over as they become
// final. Returns true to stop the decode.
class ProgressWatcher {
 public:
  virtual bool Reported(int32_t done) = 0;

 protected:
  ProgressWatcher() = default;
  ProgressWatcher(const ProgressWatcher&) = default;
  ProgressWatcher& operator=(const ProgressWatcher&) = default;
  ~ProgressWatcher() = default;
};

// The progress callback of one GetPicture, counting `total` steps. The common code reports step 0 before the
// decode starts and the last step once the rows are done, unless ReadRows reported it itself.
class Progress {
 public:
  Progress(SpiProgressFn callback, intptr_t user, int32_t total) : callback_(callback), user_(user), total_(total) {}

  int32_t total() const { return total_; }
  // Lets `watcher` see every step reported from now on.
  void Watch(ProgressWatcher* watcher) { watcher_ = watcher; }

  // Reports `done` of the total steps; true when the watcher or the callback asks to stop.
  bool Stopped(int32_t done) {
    last_ = done;
    if (watcher_ != nullptr && watcher_->Reported(done)) return true;
    return callback_ != nullptr && callback_(done, total_, user_) != 0;
  }
  // Reports the last step unless it was just reported; true when the callback asks to stop.
  bool StoppedAtEnd() { return last_ != total_ && Stopped(total_); }

 private:
  SpiProgressFn callback_;
  intptr_t user_;
  int32_t total_;
  int32_t last_ = -1;
  ProgressWatcher* watcher_ = nullptr;
};

// One format's reader. A fresh object reads one file: ReadHeader, then for GetPicture StartDecode (when the reader
// has it) and ReadRows. Each returns an SPI code; the object releases whatever its library holds when it is
// destroyed, however far it got. It is made in place and never copied or moved, so a library may keep pointers
// into it.
template <typename Reader>
concept PictureReader =
    std::default_initializable<Reader> &&
    requires(Reader reader, const uint8_t* bytes, size_t size, PictureHeader& header, RowSink& sink,
             Progress& progress) {
      // True when the first `size` bytes (the head, or the whole file when shorter) carry the format's signature.
      { Reader::Sniff(bytes, size) } -> std::same_as<bool>;
      // Reads the file's header into `header`, SPI_UNKNOWN_FORMAT when the file is not of the format after all.
      { reader.ReadHeader(bytes, size, header) } -> std::same_as<int32_t>;
      // Writes every row of the picture into `sink`, reporting progress as it goes.
      { reader.ReadRows(header, sink, progress) } -> std::same_as<int32_t>;
    };

    // A reader whose library sets up the whole decode before it gives the first row (reads every scan into its
    // coefficients, decodes the whole picture, plans its strips): StartDecode does it, before the rows are allocated.
    template <typename Reader>
    concept StartingReader = requires(Reader reader, const PictureHeader& header) {
      { reader.StartDecode(header) } -> std::same_as<int32_t>;
    };

// A reader whose estimate of what its library holds needs more of the file than the header (JPEG XL's frame
// headers, where a layer may be larger than the picture): Estimate completes header.libraryBytes after ReadHeader,
// for GetPictureHeader alone, refusing the file as the decode would.
template <typename Reader>
concept EstimatingReader = requires(Reader reader, PictureHeader& header) {
  { reader.Estimate(header) } -> std::same_as<int32_t>;
};

// What a file says of its colours, as GetPictureColour hands it over (SpiPictureColour, spi_api.h).
struct PictureColour {
  int32_t kind = SPI_COLOUR_NONE;
  std::vector<uint8_t> profile;  // SPI_COLOUR_ICC: the embedded profile, whole
  uint16_t primaries = 2;        // SPI_COLOUR_CODE_POINTS (2: unspecified)
  uint16_t transfer = 2;
  uint16_t matrix = 2;
  uint16_t fullRange = 1;
  uint32_t gamma = 0;                        // SPI_COLOUR_GAMMA: × 100,000
  std::array<uint32_t, 8> chromaticities{};  // SPI_COLOUR_GAMMA: white, red, green, blue x and y, × 100,000
};

// A reader that finds a colour description in its file: ReadColour runs after ReadHeader, on the same reader and
// file, and reads no pixel. A reader without it describes none, and its pictures are taken as sRGB.
template <typename Reader>
concept ColourReader = requires(Reader reader, const uint8_t* bytes, size_t size, PictureColour& colour) {
  { reader.ReadColour(bytes, size, colour) } -> std::same_as<int32_t>;
};

// `found` as GetPictureColour hands it over, the profile copied into a block from malloc; SPI_NO_MEMORY, with
// `colour` untouched, when there is no memory for it.
int32_t HandOverColour(const PictureColour& found, SpiPictureColour& colour);

// What the file whose header `reader` has read says of its colours, handed over into `colour`; a description that
// cannot be read, or no memory for its profile, leaves `colour` as it was (SPI_COLOUR_NONE: taken as sRGB).
template <typename Reader>
void DescribeColour(Reader& reader, const uint8_t* file, size_t size, SpiPictureColour& colour) {
  if constexpr (ColourReader<Reader>) {
    PictureColour found;
    if (reader.ReadColour(file, size, found) == SPI_SUCCESS) (void)HandOverColour(found, colour);
  }
}

// The steps ReadRows counts its progress in: the header's progressSteps, or one a row.
inline int32_t ProgressSteps(const PictureHeader& header) {
  return header.progressSteps != 0 ? header.progressSteps : static_cast<int32_t>(header.height);
}

// Bits a pixel of the rows ReadRows writes in `form`: 8, 24, or 32 for kBgra.
uint16_t BitCount(PixelForm form);

// GetPictureInfo's answer from a header.
void DescribePicture(const PictureHeader& header, SpiPictureInfo& info);

// Allocates the DIB for the rows of `header`, its palette filled in.
int32_t AllocateRows(const PictureHeader& header, DibBlocks& dib);

// Turns the rows into the DIB's final form, reports the last step and hands both blocks to the caller.
int32_t FinishPicture(const PictureHeader& header, DibBlocks& dib, Progress& progress, void** bitmapInfo,
                      void** bitmapBits);

// The header of a file of the reader's format, read by a reader of its own that is gone on return.
template <PictureReader Reader>
int32_t ReadHeaderAlone(const uint8_t* file, size_t size, PictureHeader& header) {
  if (!Reader::Sniff(file, size)) return SPI_UNKNOWN_FORMAT;
  Reader reader;
  return reader.ReadHeader(file, size, header);
}

template <PictureReader Reader>
int32_t ReadPictureInfo(const uint8_t* file, size_t size, SpiPictureInfo& info) {
  PictureHeader header;
  const int32_t result = ReadHeaderAlone<Reader>(file, size, header);
  if (result == SPI_SUCCESS) DescribePicture(header, info);
  return result;
}

// GetPictureOrientation's answer: the orientation ReadHeader found.
template <PictureReader Reader>
int32_t ReadPictureOrientation(const uint8_t* file, size_t size, int32_t& orientation) {
  PictureHeader header;
  const int32_t result = ReadHeaderAlone<Reader>(file, size, header);
  if (result == SPI_SUCCESS) orientation = header.orientation;
  return result;
}

// GetPictureColour's answer: what ReadColour found after ReadHeader.
template <PictureReader Reader>
int32_t ReadPictureColour(const uint8_t* file, size_t size, PictureColour& colour) {
  if (!Reader::Sniff(file, size)) return SPI_UNKNOWN_FORMAT;
  Reader reader;
  PictureHeader header;
  if (const int32_t result = reader.ReadHeader(file, size, header); result != SPI_SUCCESS) return result;
  if constexpr (ColourReader<Reader>) return reader.ReadColour(file, size, colour);
  return SPI_SUCCESS;
}

// Everything before the rows, the same for GetPicture and GetPictureRows: Sniff, a fresh reader, ReadHeader, the
// pixel cap, progress step 0 and StartDecode; then `rows(reader, header, progress)` allocates and reads the rows,
// and its result is the call's.
template <PictureReader Reader, typename Rows>
int32_t DecodeWith(const uint8_t* file, size_t size, bool toSrgb, SpiProgressFn callback, intptr_t user,
                   Rows&& rows) {
  if (!Reader::Sniff(file, size)) return SPI_UNKNOWN_FORMAT;
  Reader reader;
  PictureHeader header;
  header.coloursToSrgb = toSrgb;
  if (const int32_t result = reader.ReadHeader(file, size, header); result != SPI_SUCCESS) return result;
  if (!WithinPixelCap(header.width, header.height)) return SPI_BROKEN_DATA;
  Progress progress(callback, user, ProgressSteps(header));
  if (progress.Stopped(0)) return SPI_ABORTED;
  if constexpr (StartingReader<Reader>) {
    if (const int32_t result = reader.StartDecode(header); result != SPI_SUCCESS) return result;
  }
  return rows(reader, header, progress);
}

template <PictureReader Reader>
int32_t ReadPicture(const uint8_t* file, size_t size, bool toSrgb, void** bitmapInfo, void** bitmapBits,
                    SpiProgressFn callback, intptr_t user) {
  const auto rows = [&](Reader& reader, PictureHeader& header, Progress& progress) -> int32_t {
    DibBlocks dib;
    if (const int32_t result = AllocateRows(header, dib); result != SPI_SUCCESS) return result;
    DibSink sink(dib);
    if (const int32_t result = reader.ReadRows(header, sink, progress); result != SPI_SUCCESS) return result;
    return FinishPicture(header, dib, progress, bitmapInfo, bitmapBits);
  };
  return DecodeWith<Reader>(file, size, toSrgb, callback, user, rows);
}

}  // namespace quoddle::plugin
