// Reading a picture: Windows bitmaps here, every other format through a decoding of the import plug-ins, each reader's
// header checked before any of its rows is decoded, and a picture that is to be turned coming upright.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/error.h"
#include "input/plugin_decoding.h"
#include "input/spis.h"
#include "picture/picture.h"

namespace quoddle {

// No reader delivered a picture for a file.
class EInvalidGraphic : public FormatError {
 public:
  using FormatError::FormatError;
};

// What lets a decode start: a share of the memory budget.
class MemoryAdmission {
 public:
  virtual ~MemoryAdmission() = default;
  // Admits the decode of the picture `name` that `header` describes, with `hostBytes` more that this process holds for
  // it (a picture to be turned, held whole), once there is room: returns the memory the decode may use. Raises an Error
  // that names the picture when it can never fit. `ranOutOf` is 0, or the limit the same decode ran out of.
  virtual uint64_t Admit(const std::string& name, const DecodeHeader& header, uint64_t hostBytes,
                         uint64_t ranOutOf) = 0;
  // The decode admitted last is over; its share goes back.
  virtual void Done() = 0;

 protected:
  MemoryAdmission() = default;
  MemoryAdmission(const MemoryAdmission&) = default;
  MemoryAdmission& operator=(const MemoryAdmission&) = default;
};

struct PictureReading {
  bool keepStoredOrientation = false;  // the pixels as the file stores them, however it says to show them
  MemoryAdmission* memory = nullptr;   // admits each decode; none: each starts at once, without a limit
  bool keepStoredColours = false;      // the samples as the file stores them, whatever it says of their colours
  // Told, once a picture, of a colour description that was refused ("\"photo.jpg\": its colour profile is cut
  // short: ...; its colours are read as sRGB"); none: such a picture is read as sRGB without a word.
  std::function<void(const std::string&)> warn = nullptr;
};

// Reads the picture file at `path`: the import plug-ins of `decoding` that know its head (none when it is null), then
// the built-in bitmap reader; the first picture delivered wins. Every reader judges the file's head first, so an
// unknown file costs its first SPI_HEAD_SIZE bytes whatever its size. A file of zero bytes is an empty picture. A
// picture whose file stores an orientation comes upright, and one whose file describes its colours comes converted
// into sRGB, unless `reading` keeps either as stored. Raises IoError when the
// file cannot be read and EInvalidGraphic, naming the file and each reader's reason, when no reader delivers.
Picture ReadPictureFile(const std::string& path, PluginDecoding* decoding, const PictureReading& reading = {});
// The same through the plug-ins of `plugins`, loaded in this process (none when it is null).
Picture ReadPictureFile(const std::string& path, const TSPIs* plugins, const PictureReading& reading = {});

class TSPIBitmap : public Picture {
 public:
  TSPIBitmap() = default;

  // The decoding the picture is read through; none reads bitmaps only.
  void ReadThrough(PluginDecoding* decoding) { decoding_ = decoding; }
  // Replaces the picture with the file's. On any failure the picture keeps what it held before.
  void LoadFromFile(const std::string& path, const PictureReading& reading = {});

 private:
  PluginDecoding* decoding_ = nullptr;
};

}  // namespace quoddle
