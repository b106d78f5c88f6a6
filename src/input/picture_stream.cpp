// The streamed reading: GetPictureRows' callbacks, the checks of what a plug-in streams, and the reader loop.
#include "input/picture_stream.h"

#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "bitmap/dib.h"
#include "input/file_bytes.h"
#include "input/reader_steps.h"

namespace quoddle {

namespace {

// One GetPictureRows call: what the plug-in has handed over so far, and how it went.
struct StreamCall {
  explicit StreamCall(PictureRows& rows) : rows(rows) {}

  PictureRows& rows;
  std::vector<uint8_t> info;  // the info block the plug-in started with
  std::optional<DibLayout> layout;
  std::unique_ptr<DibRowDecoder> decoder;
  std::vector<uint8_t> row;  // a row made 24-bit, when the plug-in's rows are not
  int32_t next = 0;          // rows handed over
  std::string unusable;      // why what the plug-in handed over cannot be used
  std::exception_ptr error;  // what `rows` raised
  bool refused = false;      // `rows` refused the picture at its start
};

// The interface passes the callbacks' user value as an integer; it is the address of the call's StreamCall.
StreamCall& CallOf(intptr_t user) {
  return *reinterpret_cast<StreamCall*>(user);  // NOLINT(performance-no-int-to-ptr): the interface's user value
}

// The callbacks run inside the plug-in's call, so nothing may escape them: an error is kept for afterwards, and a
// non-zero return stops the plug-in.
int32_t OnStart(const void* bitmapInfo, int64_t infoSize, intptr_t user) {
  StreamCall& call = CallOf(user);
  try {
    if (call.layout) throw FormatError("it started the picture twice");
    if (bitmapInfo == nullptr || infoSize < static_cast<int64_t>(sizeof(SpiBitmapInfoHeader))) {
      throw FormatError("it started the picture without a bitmap header");
    }
    const auto* bytes = static_cast<const uint8_t*>(bitmapInfo);
    call.info.assign(bytes, bytes + infoSize);
    // No pixel block comes, so the header is checked as if one of any size did; its rows are checked as they come.
    const DibLayout layout = ReadDibLayout(call.info, SIZE_MAX, DibSource::kPluginBlocks);
    if (layout.runLength()) throw FormatError("its rows are run-length coded");
    call.decoder = std::make_unique<DibRowDecoder>(layout, call.info, FourthByte::kStraightAlpha);
    if (!call.decoder->copies()) call.row.resize(RowStride(layout.width));
    call.layout = layout;
  } catch (const FormatError& refusal) {
    call.unusable = refusal.what();
    return 1;
  } catch (...) {
    call.error = std::current_exception();
    return 1;
  }
  try {
    call.rows.Start(call.layout->width, call.layout->height);
  } catch (...) {
    call.error = std::current_exception();
    call.refused = true;
    return 1;
  }
  return 0;
}

// Why `strip` cannot be the next one, or "" when it can.
std::string StripFault(const StreamCall& call, const SpiRowStrip* strip) {
  if (!call.layout) return "it handed over rows before starting the picture";
  if (strip == nullptr || strip->rows == nullptr) return "it handed over a strip without rows";
  if (strip->top != call.next) {
    return "it handed over row " + std::to_string(strip->top) + " where row " + std::to_string(call.next) +
           " was next";
  }
  if (strip->count < 1 || strip->count > call.layout->height - call.next) {
    return "it handed over " + std::to_string(strip->count) + " rows from row " + std::to_string(strip->top) +
           " of " + std::to_string(call.layout->height);
  }
  const uint64_t stride = strip->stride < 0 ? 0 - static_cast<uint64_t>(strip->stride) : strip->stride;
  if (stride < call.layout->stride) return "its rows overlap: " + std::to_string(strip->stride) + " bytes apart";
  return "";
}

int32_t OnStrip(const SpiRowStrip* strip, intptr_t user) {
  StreamCall& call = CallOf(user);
  if (std::string fault = StripFault(call, strip); !fault.empty()) {
    call.unusable = std::move(fault);
    return 1;
  }
  try {
    const auto* first = static_cast<const uint8_t*>(strip->rows);
    for (int32_t i = 0; i < strip->count; ++i) {
      const uint8_t* in = first + i * strip->stride;
      if (call.decoder->copies()) {
        call.rows.Row(in);
      } else {
        call.decoder->Decode(in, call.row.data());
        call.rows.Row(call.row.data());
      }
    }
  } catch (...) {
    call.error = std::current_exception();
    return 1;
  }
  call.next += strip->count;
  return 0;
}

enum class Streamed {
  kDelivered,
  kNotDelivered,  // with the reason in `failures`, unless the format is not the reader's own
  kNotStreamed,   // the plug-in does not stream this file: it is to be read whole
  kRefused,       // `rows` refused the picture at its start: it, and every picture after it, is to be read whole
};

// Streams the picture of `reader` into `rows`. Raises what `rows` raised, except a refusal at the start.
Streamed StreamFrom(const TInSPI& reader, const std::string& path, const FileBytes& file, PictureRows& rows,
                    std::vector<std::string>& failures) {
  StreamCall call(rows);
  const int32_t result = reader.GetPictureRows(path, file.buffer.data(), file.size, OnStart, OnStrip,
                                               reinterpret_cast<intptr_t>(&call));
  if (call.refused) return Streamed::kRefused;
  if (call.error) std::rethrow_exception(call.error);
  if (result == SPI_NOT_IMPLEMENTED && !call.layout) return Streamed::kNotStreamed;
  const std::string name = reader.FileName();
  if (!call.unusable.empty()) {
    failures.push_back(name + ": unusable picture: " + call.unusable);
    return Streamed::kNotDelivered;
  }
  if (result == SPI_UNKNOWN_FORMAT) return Streamed::kNotDelivered;
  if (result != SPI_SUCCESS) {
    failures.push_back(name + ": " + SpiResultMeaning(result));
    return Streamed::kNotDelivered;
  }
  if (!call.layout) {
    failures.push_back(name + ": unusable picture: it reported success without a picture");
    return Streamed::kNotDelivered;
  }
  if (call.next != call.layout->height) {
    failures.push_back(name + ": unusable picture: it handed over " + std::to_string(call.next) + " of " +
                       std::to_string(call.layout->height) + " rows");
    return Streamed::kNotDelivered;
  }
  rows.Finish();
  return Streamed::kDelivered;
}

}  // namespace

void ReadPictureRows(const std::string& path, const TSPIs* plugins, PictureRows& rows, const PictureReading& reading) {
  PictureFile opened(path);
  if (opened.size() == 0) return SendPicture(Picture(), rows);
  const std::vector<const TInSPI*> knowing = KnowingReaders(plugins, path, opened.head(), opened.headBytes());
  const FileBytes file = opened.ReadWhole();
  std::vector<std::string> failures;  // "reader: reason" of each reader that knew the format but failed
  bool whole = false;  // once `rows` refused a picture at its start, the rest is read as ReadPictureFile reads it
  for (const TInSPI* reader : knowing) {
    // A picture to be turned needs the whole of it.
    const bool streams = !whole && reader->StreamsRows() &&
                         (reading.keepStoredOrientation ||
                          reader->StoredOrientation(path, file.buffer.data(), file.size) == SPI_ORIENTATION_AS_STORED);
    if (streams) {
      const Streamed streamed = StreamFrom(*reader, path, file, rows, failures);
      if (streamed == Streamed::kDelivered) return;
      if (streamed == Streamed::kNotDelivered) continue;
      whole = streamed == Streamed::kRefused;
    }
    if (std::optional<Picture> picture = PluginPicture(*reader, path, file, reading, failures)) {
      return SendPicture(*picture, rows);
    }
  }
  if (std::optional<Picture> picture = BitmapPicture(file, failures)) return SendPicture(*picture, rows);
  NoReaderDelivered(path, failures);
}

}  // namespace quoddle
