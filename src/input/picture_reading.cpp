// The reading of a picture: the decoding's readers first, then the built-in bitmap reader; each header admitted (the
// consumer's own limits, then the memory budget) before its rows, and pictures to be turned gathered whole.
#include <optional>
#include <utility>
#include <vector>

#include "bitmap/bmp_file.h"
#include "bitmap/dib_layout.h"
#include "input/in_process_decoding.h"
#include "input/picture_stream.h"
#include "input/spi_bitmap.h"
#include "picture/orientation.h"

namespace quoddle {

namespace {

// The sides of a picture stored as width × height, once turned by `orientation`.
std::pair<int32_t, int32_t> UprightSides(int32_t width, int32_t height, int32_t orientation) {
  return orientation >= 5 && orientation <= 8 ? std::pair{height, width} : std::pair{width, height};
}

// What a decoding hands over, passed on to the consumer: the consumer's Start as soon as a header gives the sides, the
// memory budget's admission, each row converted into sRGB when its file describes other colours (before anything
// else sees it), and a picture to be turned gathered whole and turned before its rows go on.
class ReadingSink final : public DecodeSink {
 public:
  ReadingSink(const std::string& name, PictureRows& rows, const PictureReading& reading)
      : name_(name), rows_(rows), reading_(reading) {}
  ReadingSink(const ReadingSink&) = delete;
  ReadingSink& operator=(const ReadingSink&) = delete;
  ~ReadingSink() override { Release(); }

  uint64_t Admit(const DecodeHeader& header, uint64_t ranOutOf) override {
    Release();
    header_ = header;
    turns_ = !reading_.keepStoredOrientation && header.orientation != 1;
    if (!header.colourWarning.empty() && reading_.warn && !warned_) {
      reading_.warn("\"" + name_ + "\": " + header.colourWarning + "; its colours are read as sRGB");
      warned_ = true;
    }
    started_ = false;
    if (header.width > 0 && header.height > 0) StartConsumer(header.width, header.height);
    if (reading_.memory == nullptr) return 0;
    const uint64_t held = turns_ ? uint64_t{3} * static_cast<uint64_t>(header.width) * header.height : 0;
    const uint64_t limit = reading_.memory->Admit(name_, header, held, ranOutOf);
    admitted_ = true;
    return limit;
  }

  void Start(int32_t width, int32_t height) override {
    if (!started_) StartConsumer(width, height);
    if (turns_) gathered_ = Picture(width, height);
    if (header_.colour) converted_.resize(3 * static_cast<size_t>(width));
    next_ = 0;
  }

  void Row(const uint8_t* pixels) override {
    if (header_.colour) {
      header_.colour->Apply(pixels, converted_.data(), static_cast<int32_t>(converted_.size() / 3));
      pixels = converted_.data();
    }
    if (!turns_) return rows_.Row(pixels);
    std::copy_n(pixels, 3 * static_cast<size_t>(gathered_.width()), gathered_.row(next_++));
  }

  void Finish() override {
    Release();
    if (turns_) {
      const Picture upright = Upright(std::move(gathered_), header_.orientation);
      for (int32_t y = 0; y < upright.height(); ++y) rows_.Row(upright.row(y));
    }
    rows_.Finish();
  }

  // The memory a decode was admitted with goes back.
  void Release() {
    if (admitted_) reading_.memory->Done();
    admitted_ = false;
  }

 private:
  void StartConsumer(int32_t width, int32_t height) {
    const auto [uprightWidth, uprightHeight] =
        turns_ ? UprightSides(width, height, header_.orientation) : std::pair{width, height};
    rows_.Start(uprightWidth, uprightHeight);
    started_ = true;
  }

  const std::string& name_;
  PictureRows& rows_;
  const PictureReading& reading_;
  DecodeHeader header_;
  bool turns_ = false;
  bool started_ = false;   // the consumer has this picture's Start
  bool admitted_ = false;  // a share of the memory budget is held
  bool warned_ = false;    // the picture's refused colour description has been told
  std::vector<uint8_t> converted_;  // the row in sRGB, for a picture whose colours are converted
  Picture gathered_;       // the stored picture, for one to be turned
  int32_t next_ = 0;
};

EInvalidGraphic NoReaderKnows(const std::string& path) {
  return EInvalidGraphic("cannot read \"" + path + "\": no reader knows its format");
}

[[noreturn]] void NoReaderDelivered(const std::string& path, const std::vector<std::string>& failures) {
  if (failures.empty()) throw NoReaderKnows(path);
  std::string joined;
  for (const std::string& reason : failures) joined += (joined.empty() ? "" : "; ") + reason;
  throw EInvalidGraphic("cannot read \"" + path + "\": " + joined);
}

// The memory a bitmap file takes to read: the file and its 24-bit picture.
uint64_t BitmapBytes(const PictureFile& file) {
  constexpr size_t kFileHeader = 14;
  uint64_t pixels = 0;
  try {
    if (file.headBytes().size() > kFileHeader) {
      const DibLayout layout = ReadDibLayout(file.headBytes().subspan(kFileHeader), SIZE_MAX);
      pixels = static_cast<uint64_t>(layout.width) * static_cast<uint64_t>(layout.height);
    }
  } catch (const FormatError&) {
    pixels = 0;  // the reader refuses it, with its reason, before it allocates the picture
  }
  return file.size() + 3 * pixels;
}

// The built-in bitmap reader's picture, when the file is a bitmap; a failure goes to `failures`.
std::optional<Picture> BitmapPicture(const PictureFile& file, const PictureReading& reading,
                                     std::vector<std::string>& failures) {
  if (!IsBitmapFile(file.headBytes())) return std::nullopt;
  const bool admitted = reading.memory != nullptr;
  if (admitted) {
    DecodeHeader header;
    header.decodeBytes = BitmapBytes(file);
    header.reader = "Windows bitmap reader";
    (void)reading.memory->Admit(file.name(), header, 0, 0);
  }
  std::optional<Picture> picture;
  try {
    picture = ReadBitmapFile(file.ReadWhole().file());
  } catch (const FormatError& refusal) {
    failures.push_back(std::string("Windows bitmap reader: ") + refusal.what());
  } catch (...) {
    if (admitted) reading.memory->Done();
    throw;
  }
  if (admitted) reading.memory->Done();
  return picture;
}

// The failure of a file that no plug-in knew: said plainly when there are no plug-ins at all.
std::vector<std::string> WithoutPlugins(PluginDecoding* decoding, std::vector<std::string> failures) {
  std::string searched;
  if (failures.empty() && decoding != nullptr && decoding->NoPlugins(searched)) {
    failures.push_back("no plug-ins were found; searched: " + (searched.empty() ? "no folder" : searched));
  }
  return failures;
}

}  // namespace

void ReadPictureRows(const PictureFile& file, PluginDecoding* decoding, PictureRows& rows,
                     const PictureReading& reading) {
  if (file.size() == 0) return SendPicture(Picture(), rows);
  PluginOutcome outcome;
  if (decoding != nullptr) {
    ReadingSink sink(file.name(), rows, reading);
    PictureSource source = file.Source();
    source.keepStoredColours = reading.keepStoredColours;
    outcome = decoding->Decode(source, sink);
    if (outcome.delivered) return;
  }
  if (!outcome.known && !IsBitmapFile(file.headBytes())) {
    NoReaderDelivered(file.name(), WithoutPlugins(decoding, std::move(outcome.failures)));
  }
  if (std::optional<Picture> picture = BitmapPicture(file, reading, outcome.failures)) {
    return SendPicture(*picture, rows);
  }
  NoReaderDelivered(file.name(), outcome.failures);
}

void ReadPictureRows(const std::string& path, PluginDecoding* decoding, PictureRows& rows,
                     const PictureReading& reading) {
  ReadPictureRows(PictureFile(path), decoding, rows, reading);
}

void ReadPictureRows(const std::string& path, const TSPIs* plugins, PictureRows& rows, const PictureReading& reading) {
  if (plugins == nullptr) return ReadPictureRows(path, static_cast<PluginDecoding*>(nullptr), rows, reading);
  InProcessDecoding decoding(*plugins);
  ReadPictureRows(path, &decoding, rows, reading);
}

namespace {

// Gathers the rows handed over into a picture.
class Gathered final : public PictureRows {
 public:
  void Start(int32_t width, int32_t height) override {
    picture = Picture(width, height);
    next_ = 0;
  }
  void Row(const uint8_t* pixels) override {
    std::copy_n(pixels, 3 * static_cast<size_t>(picture.width()), picture.row(next_++));
  }
  void Finish() override {}

  Picture picture;

 private:
  int32_t next_ = 0;
};

}  // namespace

Picture ReadPictureFile(const std::string& path, PluginDecoding* decoding, const PictureReading& reading) {
  Gathered gathered;
  ReadPictureRows(path, decoding, gathered, reading);
  return std::move(gathered.picture);
}

Picture ReadPictureFile(const std::string& path, const TSPIs* plugins, const PictureReading& reading) {
  if (plugins == nullptr) return ReadPictureFile(path, static_cast<PluginDecoding*>(nullptr), reading);
  InProcessDecoding decoding(*plugins);
  return ReadPictureFile(path, &decoding, reading);
}

void TSPIBitmap::LoadFromFile(const std::string& path, const PictureReading& reading) {
  Picture loaded = ReadPictureFile(path, decoding_, reading);
  swap(loaded);
}

}  // namespace quoddle
