// The reader loop of InProcessDecoding: which readers know the file, and for each its header, its admission and its
// rows (plugin_rows.cpp turns what a plug-in hands over into the sink's rows).
#include "input/in_process_decoding.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "base/error.h"
#include "colour/colour_conversion.h"
#include "input/plugin_rows.h"
#include "picture/pixel_cap.h"

namespace quoddle {

namespace {

// The extension of the file's name (after the last dot of the last path element), or "" when it has none.
std::string ExtensionOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot < nameStart || dot == nameStart) return {};
  return path.substr(dot + 1);
}

// A picture file as the readers take it: its head read first, and the whole of it mapped only once a reader knows the
// head. The plug-ins read the file from memory; pages they never touch are never read.
class MappedFile {
 public:
  explicit MappedFile(const PictureSource& source) : source_(source) {
    const size_t want = std::min<uint64_t>(source.size, head_.size());
    size_t got = 0;
    while (got < want) {
      const ssize_t read = ::pread(source.descriptor, head_.data() + got, want - got, static_cast<off_t>(got));
      if (read < 0 && errno == EINTR) continue;
      if (read < 0) Fail();
      if (read == 0) break;
      got += static_cast<size_t>(read);
    }
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile() {
    if (bytes_ != nullptr) ::munmap(const_cast<uint8_t*>(bytes_), source_.size);
  }

  const uint8_t* bytes() {
    if (bytes_ != nullptr) return bytes_;
    void* at = ::mmap(nullptr, source_.size, PROT_READ, MAP_PRIVATE, source_.descriptor, 0);
    if (at == MAP_FAILED) Fail();
    bytes_ = static_cast<const uint8_t*>(at);
    return bytes_;
  }
  size_t size() const { return source_.size; }
  // SPI_HEAD_SIZE bytes, zero past the end of the file, as IsSupported wants them.
  const uint8_t* head() const { return head_.data(); }

 private:
  [[noreturn]] void Fail() const { throw IoError("cannot read \"" + source_.name + "\": " + std::strerror(errno)); }

  const PictureSource& source_;
  const uint8_t* bytes_ = nullptr;
  std::array<uint8_t, SPI_HEAD_SIZE> head_{};
};

// The import plug-ins in reading order: those whose masks name the file's extension first, each group in list order;
// with their indices in the list.
std::vector<int32_t> ReaderOrder(const TSPIs& plugins, const std::string& name) {
  const std::string extension = ExtensionOf(name);
  std::vector<int32_t> named, others;
  for (int32_t i = 0; i < plugins.Count(); ++i) {
    const auto* reader = dynamic_cast<const TInSPI*>(&plugins.GetPlugins(i));
    if (reader == nullptr) continue;
    (reader->NamesExtension(extension) ? named : others).push_back(i);
  }
  named.insert(named.end(), others.begin(), others.end());
  return named;
}

// Why a header that GetPictureHeader gave cannot be the picture's, or "" when it can: sides below 0, one side 0 and
// the other not (0 x 0 is a header that cannot tell), or more pixels than a picture may have.
std::string HeaderFault(const SpiPictureHeader& header) {
  const std::string sides = std::to_string(header.width) + " x " + std::to_string(header.height);
  if (header.width < 0 || header.height < 0 || (header.width == 0) != (header.height == 0)) {
    return "its header gives the sides " + sides;
  }
  if (header.width > 0 && !WithinPixelCap(header.width, header.height)) {
    return "its header's " + sides + " pixels exceed the limit of " + std::to_string(kMaxPicturePixels) + " pixels";
  }
  return "";
}

// The memory limit of one decode, lifted when it ends, however it ends.
class MemoryLimit {
 public:
  MemoryLimit(PluginCallWatch* watch, uint64_t bytes) : watch_(watch) {
    if (watch_ != nullptr) watch_->Limit(bytes);
  }
  MemoryLimit(const MemoryLimit&) = delete;
  MemoryLimit& operator=(const MemoryLimit&) = delete;
  ~MemoryLimit() {
    if (watch_ != nullptr) watch_->Limit(0);
  }
  // Whether an allocation of the decode found no memory.
  bool RanOut() const { return watch_ != nullptr && watch_->MemoryRanOut(); }

 private:
  PluginCallWatch* watch_;
};

// One file's decoding: the loop over its readers.
class FileDecoding {
 public:
  FileDecoding(const TSPIs& plugins, PluginCallWatch* watch, const PictureSource& source, DecodeSink& sink)
      : plugins_(plugins), watch_(watch), source_(source), file_(source), sink_(sink) {}

  PluginOutcome Run() {
    for (const int32_t index : ReaderOrder(plugins_, source_.name)) {
      const auto& reader = static_cast<const TInSPI&>(plugins_.GetPlugins(index));
      if (!Knows(index, reader)) continue;
      outcome_.known = true;
      if (TryReader(index, reader)) {
        outcome_.delivered = true;
        break;
      }
    }
    return std::move(outcome_);
  }

 private:
  // Runs `call` as the plug-in's `name`, telling the watch.
  template <typename Call>
  auto Watched(int32_t index, const char* name, Call&& call) {
    if (watch_ != nullptr) watch_->Calling(index, name);
    auto result = call();
    if (watch_ != nullptr) watch_->Returned();
    return result;
  }

  bool Knows(int32_t index, const TInSPI& reader) {
    return Watched(index, "IsSupported", [&] { return reader.IsSupported(source_.name, file_.head()); });
  }

  void Fail(const TInSPI& reader, const std::string& reason) {
    outcome_.failures.push_back(reader.FileName() + ": " + reason);
  }

  // The reader's header, admitted, then its picture; a decode that ran out of the memory it was admitted with is
  // admitted again, so that the sink may give it more. True once its picture went through the sink whole.
  bool TryReader(int32_t index, const TInSPI& reader) {
    SpiPictureHeader stored{};
    ColourDescription colour;
    ColourDescription* const wanted = source_.keepStoredColours ? nullptr : &colour;
    const int32_t result = Watched(index, "GetPictureHeader", [&] {
      return reader.GetPictureHeader(file_.bytes(), file_.size(), stored, wanted);
    });
    if (result == SPI_UNKNOWN_FORMAT) return false;
    if (result != SPI_SUCCESS) {
      Fail(reader, SpiResultMeaning(result));
      return false;
    }
    if (std::string fault = HeaderFault(stored); !fault.empty()) {
      Fail(reader, "unusable picture: " + fault);
      return false;
    }
    DecodeHeader header{stored.width,        stored.height,      stored.orientation,
                        stored.streams != 0, stored.decodeBytes, reader.FileName()};
    ConvertColours(colour, header);
    uint64_t ranOutOf = 0;
    for (;;) {
      const uint64_t limit = sink_.Admit(header, ranOutOf);
      bool ranOut = false;
      RowsEnd end;
      {
        const MemoryLimit limited(watch_, limit);
        PluginRows rows(reader, header, sink_, watch_, index, !source_.keepStoredColours);
        end = rows.Decode(file_.bytes(), file_.size());
        ranOut = limit != 0 && limited.RanOut();
      }
      if (end.delivered) return true;
      if (ranOut) {
        ranOutOf = limit;
        continue;
      }
      if (!end.reason.empty()) Fail(reader, end.reason);
      return false;
    }
  }

  // The conversion of the rows into sRGB that the file's colour description calls for, made here, where the file
  // is, so that its profile never reaches the tool.
  static void ConvertColours(const ColourDescription& description, DecodeHeader& header) {
    ColourConversion conversion = ConversionFor(description);
    if (conversion.table) header.colour = std::make_shared<const ColourTable>(std::move(*conversion.table));
    header.colourWarning = std::move(conversion.warning);
  }

  const TSPIs& plugins_;
  PluginCallWatch* watch_;
  const PictureSource& source_;
  MappedFile file_;
  DecodeSink& sink_;
  PluginOutcome outcome_;
};

}  // namespace

PluginOutcome InProcessDecoding::Decode(const PictureSource& source, DecodeSink& sink) {
  return FileDecoding(plugins_, watch_, source, sink).Run();
}

bool InProcessDecoding::NoPlugins(std::string& searched) {
  if (plugins_.Count() > 0) return false;
  searched.clear();
  for (const PluginSearchFolder& folder : plugins_.SearchedFolders()) {
    searched += (searched.empty() ? "" : ", ") + folder.folder;
  }
  return true;
}

}  // namespace quoddle
