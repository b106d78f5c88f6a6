// The steps every picture reading takes, whether it hands over the whole picture (ReadPictureFile) or its rows
// (ReadPictureRows): which readers know the file, one reader's whole picture, and the message when none delivers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "input/file_bytes.h"
#include "input/spi_bitmap.h"
#include "input/spis.h"
#include "picture/picture.h"

namespace quoddle {

// The import plug-ins that know the file by its head (SPI_HEAD_SIZE bytes, zero past the end; `headBytes` the file's
// own bytes within it), those whose masks name its extension first. Raises EInvalidGraphic when no reader knows
// it, the built-in bitmap reader included, so that the rest is never read.
std::vector<const TInSPI*> KnowingReaders(const TSPIs* plugins, const std::string& path, const uint8_t* head,
                                          std::span<const uint8_t> headBytes);

// The picture `reader` delivers through GetPicture, upright unless `reading` keeps it as stored. Nothing when it
// answers that the format is not its own, or when it fails: then "reader: reason" is added to `failures`.
std::optional<Picture> PluginPicture(const TInSPI& reader, const std::string& path, const FileBytes& file,
                                     const PictureReading& reading, std::vector<std::string>& failures);

// The built-in bitmap reader's picture, when the file is a bitmap; a failure goes to `failures`.
std::optional<Picture> BitmapPicture(const FileBytes& file, std::vector<std::string>& failures);

// What no reader delivering is told as: each reader's reason, or that none knows the format.
[[noreturn]] void NoReaderDelivered(const std::string& path, const std::vector<std::string>& failures);

}  // namespace quoddle
