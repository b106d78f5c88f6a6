// Reading a picture a strip of rows at a time, as the plug-ins decode them, so that the whole picture is never held:
// ReadPictureFile's readers in ReadPictureFile's order, with the same rows and the same failures.
#pragma once

#include <string>

#include "input/file_bytes.h"
#include "input/spi_bitmap.h"
#include "picture/picture_rows.h"

namespace quoddle {

// Reads `file` as ReadPictureFile reads a file, handing its rows to `rows` instead of returning it: rows.Start first,
// with the picture's sides as it will come (upright), as soon as a reader's header gives them and before any of its
// rows is decoded, so that a picture `rows` refuses (raising from Start) is refused at once; then each row from the
// top, and Finish. A reader that fails part-way is followed by rows.Start again for the next reader's picture. A
// picture to be turned, and a Windows bitmap, is read whole before its rows are handed over. An empty file is
// Start(0, 0) and Finish.
void ReadPictureRows(const PictureFile& file, PluginDecoding* decoding, PictureRows& rows,
                     const PictureReading& reading = {});
void ReadPictureRows(const std::string& path, PluginDecoding* decoding, PictureRows& rows,
                     const PictureReading& reading = {});
// The same through the plug-ins of `plugins`, loaded in this process (none when it is null).
void ReadPictureRows(const std::string& path, const TSPIs* plugins, PictureRows& rows,
                     const PictureReading& reading = {});

}  // namespace quoddle
