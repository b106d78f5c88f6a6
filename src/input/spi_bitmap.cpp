// Picture reading: the order of the readers, and the one message that gathers their reasons.
#include "input/spi_bitmap.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "bitmap/bmp_file.h"
#include "input/file_bytes.h"
#include "input/plugin_picture.h"
#include "input/reader_steps.h"
#include "picture/orientation.h"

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

// The import plug-ins, those whose masks name the file's extension first, each group in list order.
std::vector<const TInSPI*> ReaderOrder(const TSPIs& plugins, const std::string& path) {
  const std::string extension = ExtensionOf(path);
  std::vector<const TInSPI*> named, others;
  for (int32_t i = 0; i < plugins.Count(); ++i) {
    const auto* reader = dynamic_cast<const TInSPI*>(&plugins.GetPlugins(i));
    if (reader == nullptr) continue;
    (reader->NamesExtension(extension) ? named : others).push_back(reader);
  }
  named.insert(named.end(), others.begin(), others.end());
  return named;
}

EInvalidGraphic NoReaderKnows(const std::string& path) {
  return EInvalidGraphic("cannot read \"" + path + "\": no reader knows its format");
}

std::string JoinReasons(const std::vector<std::string>& reasons) {
  std::string joined;
  for (const std::string& reason : reasons) joined += (joined.empty() ? "" : "; ") + reason;
  return joined;
}

}  // namespace

std::vector<const TInSPI*> KnowingReaders(const TSPIs* plugins, const std::string& path, const uint8_t* head,
                                          std::span<const uint8_t> headBytes) {
  std::vector<const TInSPI*> knowing;
  if (plugins != nullptr) {
    for (const TInSPI* reader : ReaderOrder(*plugins, path)) {
      if (reader->IsSupported(path, head)) knowing.push_back(reader);
    }
  }
  if (knowing.empty() && !IsBitmapFile(headBytes)) throw NoReaderKnows(path);
  return knowing;
}

std::optional<Picture> PluginPicture(const TInSPI& reader, const std::string& path, const FileBytes& file,
                                     const PictureReading& reading, std::vector<std::string>& failures) {
  void* info = nullptr;
  void* bits = nullptr;
  const int32_t result = reader.GetPicture(path, file.buffer.data(), file.size, &info, &bits);
  if (result == SPI_UNKNOWN_FORMAT) return std::nullopt;
  if (result != SPI_SUCCESS) {
    failures.push_back(reader.FileName() + ": " + SpiResultMeaning(result));
    return std::nullopt;
  }
  try {
    Picture picture = PictureFromPluginBlocks(info, bits, reader.Releaser(), reader.KeepAlive());
    if (reading.keepStoredOrientation) return picture;
    return Upright(std::move(picture), reader.StoredOrientation(path, file.buffer.data(), file.size));
  } catch (const FormatError& refusal) {
    failures.push_back(reader.FileName() + ": unusable picture: " + refusal.what());
  }
  return std::nullopt;
}

std::optional<Picture> BitmapPicture(const FileBytes& file, std::vector<std::string>& failures) {
  if (!IsBitmapFile(file.file())) return std::nullopt;
  try {
    return ReadBitmapFile(file.file());
  } catch (const FormatError& refusal) {
    failures.push_back(std::string("Windows bitmap reader: ") + refusal.what());
  }
  return std::nullopt;
}

void NoReaderDelivered(const std::string& path, const std::vector<std::string>& failures) {
  if (failures.empty()) throw NoReaderKnows(path);
  throw EInvalidGraphic("cannot read \"" + path + "\": " + JoinReasons(failures));
}

namespace {

// The picture of a file's bytes from the first reader that delivers: the plug-ins that knew its head, then the
// built-in bitmap reader.
Picture Decode(const std::string& path, const FileBytes& file, const std::vector<const TInSPI*>& knowing,
               const PictureReading& reading) {
  std::vector<std::string> failures;  // "reader: reason" of each reader that knew the format but failed
  for (const TInSPI* reader : knowing) {
    if (std::optional<Picture> picture = PluginPicture(*reader, path, file, reading, failures)) {
      return *std::move(picture);
    }
  }
  if (std::optional<Picture> picture = BitmapPicture(file, failures)) return *std::move(picture);
  NoReaderDelivered(path, failures);
}

}  // namespace

Picture ReadPictureFile(const std::string& path, const TSPIs* plugins, const PictureReading& reading) {
  PictureFile opened(path);
  if (opened.size() == 0) return Picture();
  // Every reader judges the head first, so a file that none of them knows is refused without reading the rest.
  const std::vector<const TInSPI*> knowing = KnowingReaders(plugins, path, opened.head(), opened.headBytes());
  return Decode(path, opened.ReadWhole(), knowing, reading);
}

Picture ReadPictureBytes(const std::string& name, const FileBytes& bytes, const TSPIs* plugins,
                         const PictureReading& reading) {
  if (bytes.size == 0) return Picture();
  const std::vector<const TInSPI*> knowing =
      KnowingReaders(plugins, name, bytes.head(), bytes.file().first(std::min<size_t>(bytes.size, SPI_HEAD_SIZE)));
  return Decode(name, bytes, knowing, reading);
}

void TSPIBitmap::LoadFromFile(const std::string& path) {
  Picture loaded = ReadPictureFile(path, TSPIs::Current());
  swap(loaded);
}

}  // namespace quoddle
