// What a plug-in hands over, made into a sink's rows: GetPictureRows' callbacks and their checks, and GetPicture's
// blocks, sized from their own header and decoded a row at a time.
#include "input/plugin_rows.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/error.h"
#include "bitmap/dib.h"
#include "bitmap/dib_layout.h"
#include "picture/pixel_cap.h"

namespace quoddle {

namespace {

// Progress means the plug-in is still at work.
int32_t OnProgress(int32_t /*num*/, int32_t /*denom*/, intptr_t user) {
  auto* watch = reinterpret_cast<PluginCallWatch*>(user);  // NOLINT(performance-no-int-to-ptr): the user value
  if (watch != nullptr) watch->Alive();
  return 0;
}

// A call into a plug-in on record with the watch for as long as this lives.
class Watching {
 public:
  Watching(PluginCallWatch* watch, int32_t index, const char* call) : watch_(watch) {
    if (watch_ != nullptr) watch_->Calling(index, call);
  }
  Watching(const Watching&) = delete;
  Watching& operator=(const Watching&) = delete;
  ~Watching() {
    if (watch_ != nullptr) watch_->Returned();
  }

 private:
  PluginCallWatch* watch_;
};

// One GetPictureRows call: what the plug-in has handed over so far, and how it went.
struct StreamCall {
  StreamCall(DecodeSink& sink, const DecodeHeader& header, PluginCallWatch* watch)
      : sink(sink), header(header), watch(watch) {}

  DecodeSink& sink;
  const DecodeHeader& header;
  PluginCallWatch* watch;
  std::vector<uint8_t> info;  // the info block the plug-in started with
  std::optional<DibLayout> layout;
  std::unique_ptr<DibRowDecoder> decoder;
  std::vector<uint8_t> row;  // a row made 24-bit, when the plug-in's rows are not
  int32_t next = 0;          // rows handed over
  std::string unusable;      // why what the plug-in handed over cannot be used
  std::exception_ptr error;  // what the sink raised
};

// The interface passes the callbacks' user value as an integer; it is the address of the call's StreamCall.
StreamCall& CallOf(intptr_t user) {
  return *reinterpret_cast<StreamCall*>(user);  // NOLINT(performance-no-int-to-ptr): the interface's user value
}

// Checks the info block a plug-in starts with, and gets its rows' decoder ready.
void TakeInfo(StreamCall& call, const void* bitmapInfo, int64_t infoSize) {
  if (call.layout) throw FormatError("it started the picture twice");
  if (bitmapInfo == nullptr || infoSize < static_cast<int64_t>(sizeof(SpiBitmapInfoHeader))) {
    throw FormatError("it started the picture without a bitmap header");
  }
  const auto* bytes = static_cast<const uint8_t*>(bitmapInfo);
  call.info.assign(bytes, bytes + infoSize);
  // No pixel block comes, so the header is checked as if one of any size did; its rows are checked as they come.
  const DibLayout layout = ReadDibLayout(call.info, SIZE_MAX, DibSource::kPluginBlocks);
  if (layout.runLength()) throw FormatError("its rows are run-length coded");
  if (std::string fault = SidesFault(call.header, layout.width, layout.height); !fault.empty()) {
    throw FormatError(fault);
  }
  call.decoder = std::make_unique<DibRowDecoder>(layout, call.info, FourthByte::kStraightAlpha);
  if (!call.decoder->copies()) call.row.resize(RowStride(layout.width));
  call.layout = layout;
}

// The callbacks run inside the plug-in's call, so nothing may escape them: an error is kept for afterwards, and a
// non-zero return stops the plug-in.
int32_t OnStart(const void* bitmapInfo, int64_t infoSize, intptr_t user) {
  StreamCall& call = CallOf(user);
  try {
    TakeInfo(call, bitmapInfo, infoSize);
  } catch (const FormatError& refusal) {
    call.unusable = refusal.what();
    return 1;
  } catch (...) {
    call.error = std::current_exception();
    return 1;
  }
  try {
    call.sink.Start(call.layout->width, call.layout->height);
  } catch (...) {
    call.error = std::current_exception();
    return 1;
  }
  return 0;
}

// Why `strip` cannot be the next one, or "" when it can.
std::string StripFault(const StreamCall& call, const SpiRowStrip* strip) {
  if (!call.layout) return "it handed over rows before starting the picture";
  if (strip == nullptr || strip->rows == nullptr) return "it handed over a strip without rows";
  if (strip->top != call.next) {
    return "it handed over row " + std::to_string(strip->top) + " where row " + std::to_string(call.next) + " was next";
  }
  if (strip->count < 1 || strip->count > call.layout->height - call.next) {
    return "it handed over " + std::to_string(strip->count) + " rows from row " + std::to_string(strip->top) + " of " +
           std::to_string(call.layout->height);
  }
  const uint64_t stride = strip->stride < 0 ? 0 - static_cast<uint64_t>(strip->stride) : strip->stride;
  if (stride < call.layout->stride) return "its rows overlap: " + std::to_string(strip->stride) + " bytes apart";
  return "";
}

int32_t OnStreamProgress(int32_t /*num*/, int32_t /*denom*/, intptr_t user) {
  const StreamCall& call = CallOf(user);
  if (call.watch != nullptr) call.watch->Alive();
  return 0;
}

int32_t OnStrip(const SpiRowStrip* strip, intptr_t user) {
  StreamCall& call = CallOf(user);
  if (std::string fault = StripFault(call, strip); !fault.empty()) {
    call.unusable = std::move(fault);
    return 1;
  }
  if (call.watch != nullptr) call.watch->Alive();
  try {
    const auto* first = static_cast<const uint8_t*>(strip->rows);
    for (int32_t i = 0; i < strip->count; ++i) {
      const uint8_t* in = first + i * strip->stride;
      if (call.decoder->copies()) {
        call.sink.Row(in);
      } else {
        call.decoder->Decode(in, call.row.data());
        call.sink.Row(call.row.data());
      }
    }
  } catch (...) {
    call.error = std::current_exception();
    return 1;
  }
  call.next += strip->count;
  return 0;
}

// A block a plug-in handed over, given back through its releaser when it goes.
class PluginBlock {
 public:
  PluginBlock(void* block, SpiFreeFn release) : block_(block), release_(release) {}
  PluginBlock(const PluginBlock&) = delete;
  PluginBlock& operator=(const PluginBlock&) = delete;
  ~PluginBlock() {
    if (block_ != nullptr) release_(block_);
  }
  const uint8_t* bytes() const { return static_cast<const uint8_t*>(block_); }

 private:
  void* block_;
  SpiFreeFn release_;
};

// The rows of a checked layout, top row first, to the sink.
void SendBlockRows(const DibLayout& layout, std::span<const uint8_t> header, std::span<const uint8_t> pixels,
                   DecodeSink& sink) {
  if (layout.runLength()) return SendPicture(DecodeDib(layout, header, pixels, FourthByte::kStraightAlpha), sink);
  const DibRowDecoder decoder(layout, header, FourthByte::kStraightAlpha);
  std::vector<uint8_t> row(decoder.copies() ? 0 : RowStride(layout.width));
  sink.Start(layout.width, layout.height);
  for (int32_t y = 0; y < layout.height; ++y) {
    const int32_t stored = layout.topDown ? y : layout.height - 1 - y;
    const uint8_t* in = pixels.data() + static_cast<size_t>(stored) * layout.stride;
    if (decoder.copies()) {
      sink.Row(in);
    } else {
      decoder.Decode(in, row.data());
      sink.Row(row.data());
    }
  }
  sink.Finish();
}

}  // namespace

std::string SidesFault(const DecodeHeader& header, int32_t width, int32_t height) {
  if (header.width == 0 || (header.width == width && header.height == height)) return "";
  return "it delivered a " + std::to_string(width) + " x " + std::to_string(height) +
         " picture where its header said " + std::to_string(header.width) + " x " + std::to_string(header.height);
}

PluginBlocks CheckPluginBlocks(const void* info, const void* bits) {
  if (info == nullptr || bits == nullptr) throw FormatError("it reported success without a picture");
  SpiBitmapInfoHeader header{};
  std::memcpy(&header.biSize, info, sizeof header.biSize);
  const auto* infoBytes = static_cast<const uint8_t*>(info);
  if (header.biSize < sizeof header) {
    (void)ReadDibLayout({infoBytes, sizeof header.biSize},
                        0);  // refuses a size that is no header's, as in a file
    throw FormatError("the bitmap header is " + std::to_string(header.biSize) + " bytes; a plug-in's has 40 or more");
  }
  std::memcpy(&header, info, sizeof header);
  size_t infoSize = header.biSize;
  if (header.biCompression == SPI_BI_BITFIELDS && header.biSize == sizeof header) infoSize += 12;
  if (header.biBitCount <= 8) {
    const uint32_t full = uint32_t{1} << header.biBitCount;
    infoSize += size_t{4} * std::min(header.biClrUsed != 0 ? header.biClrUsed : full, full);
  }
  size_t pixelSize = header.biSizeImage;
  const int64_t height = header.biHeight < 0 ? -int64_t{header.biHeight} : header.biHeight;
  if (pixelSize == 0 && header.biWidth > 0 && WithinPixelCap(header.biWidth, height)) {
    pixelSize = static_cast<size_t>(DibRowBytes(static_cast<uint64_t>(header.biWidth), header.biBitCount) *
                                    static_cast<uint64_t>(height));
  }
  PluginBlocks blocks;
  blocks.header = {infoBytes, infoSize};
  blocks.layout = ReadDibLayout(blocks.header, pixelSize, DibSource::kPluginBlocks);
  blocks.pixels = {static_cast<const uint8_t*>(bits), blocks.layout.pixelBytes};
  return blocks;
}

RowsEnd PluginRows::Decode(const uint8_t* file, size_t size) {
  return header_.streams && reader_.StreamsRows() ? Streamed(file, size) : Whole(file, size);
}

RowsEnd PluginRows::Failed(int32_t result) {
  RowsEnd end;
  if (result != SPI_UNKNOWN_FORMAT) end.reason = SpiResultMeaning(result);
  return end;
}

RowsEnd PluginRows::Streamed(const uint8_t* file, size_t size) {
  StreamCall call(sink_, header_, watch_);
  int32_t result = SPI_SUCCESS;
  {
    const Watching watching(watch_, index_, "GetPictureRows");
    result = reader_.GetPictureRows(file, size, OnStart, OnStrip, &OnStreamProgress, reinterpret_cast<intptr_t>(&call),
                                    toSrgb_);
  }
  if (call.error) std::rethrow_exception(call.error);
  if (result == SPI_NOT_IMPLEMENTED && !call.layout) return Whole(file, size);
  if (!call.unusable.empty()) return {false, "unusable picture: " + call.unusable};
  if (result != SPI_SUCCESS) return Failed(result);
  if (!call.layout) return {false, "unusable picture: it reported success without a picture"};
  if (call.next != call.layout->height) {
    return {false,
            "unusable picture: it handed over " + std::to_string(call.next) + " of " +
                std::to_string(call.layout->height) + " rows"};
  }
  sink_.Finish();
  return {true, ""};
}

RowsEnd PluginRows::Whole(const uint8_t* file, size_t size) {
  // The call stays on record while its blocks are read, so that a block shorter than it declares is blamed on the
  // plug-in.
  const Watching watching(watch_, index_, "GetPicture");
  void* info = nullptr;
  void* bits = nullptr;
  const int32_t result =
      reader_.GetPicture(file, size, &info, &bits, &OnProgress, reinterpret_cast<intptr_t>(watch_), toSrgb_);
  const PluginBlock header(info, reader_.Releaser());
  const PluginBlock pixels(bits, reader_.Releaser());
  if (result != SPI_SUCCESS) return Failed(result);
  PluginBlocks blocks;
  try {
    blocks = CheckPluginBlocks(info, bits);
    if (std::string fault = SidesFault(header_, blocks.layout.width, blocks.layout.height); !fault.empty()) {
      throw FormatError(fault);
    }
  } catch (const FormatError& refusal) {
    return {false, std::string("unusable picture: ") + refusal.what()};
  }
  SendBlockRows(blocks.layout, blocks.header, blocks.pixels, sink_);
  return {true, ""};
}

}  // namespace quoddle
