// TSPIBitmap: a picture that loads Windows bitmaps itself and every other format through the import plug-ins of
// the process's plug-in list.
#pragma once

#include <string>

#include "input/file_bytes.h"
#include "input/spis.h"
#include "picture/error.h"
#include "picture/picture.h"

namespace quoddle {

// No reader delivered a picture for a file.
class EInvalidGraphic : public FormatError {
 public:
  using FormatError::FormatError;
};

// Reads the picture file at `path` with the import plug-ins of `plugins` (those whose masks name the file's
// extension first, then the others, in list order; none when `plugins` is null) and then the built-in bitmap
// reader; the first picture delivered wins. Every reader judges the file's head first, and the whole file is read
// only when one of them knows it, so an unknown file costs its first SPI_HEAD_SIZE bytes whatever its size. A file
// of zero bytes is an empty picture. A picture whose file stores an orientation (a plug-in's GetPictureOrientation)
// comes upright, unless `reading` keeps it as stored. Raises IoError when the file cannot be read and
// EInvalidGraphic, naming the file and each reader's reason, when no reader delivers.
struct PictureReading {
  bool keepStoredOrientation = false;  // the pixels as the file stores them, however it says to show them
};
Picture ReadPictureFile(const std::string& path, const TSPIs* plugins, const PictureReading& reading = {});

// The same for a file's bytes already in memory (standard input's, say), named `name` in messages and to the
// plug-ins, whose extension orders the readers as a file's would.
Picture ReadPictureBytes(const std::string& name, const FileBytes& bytes, const TSPIs* plugins,
                         const PictureReading& reading = {});

class TSPIBitmap : public Picture {
 public:
  TSPIBitmap() = default;

  // Replaces the picture with the file's, read through TSPIs::Current(). On any failure the picture keeps what it
  // held before.
  void LoadFromFile(const std::string& path);
};

}  // namespace quoddle
