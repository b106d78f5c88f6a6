// Reading a picture file a strip of rows at a time: ReadPictureFile's readers in ReadPictureFile's order, with the
// rows handed on as the plug-ins decode them, so that the whole picture is never held.
#pragma once

#include <string>

#include "input/spi_bitmap.h"
#include "input/spis.h"
#include "picture/picture_rows.h"

namespace quoddle {

// Reads the picture file at `path` as ReadPictureFile(path, plugins, reading) does, handing its rows to `rows`
// instead of returning it: the readers are asked in the same order, the first to deliver wins, and the rows are
// those ReadPictureFile's picture holds, byte for byte; a failure raises the same error with the same message.
//
// A plug-in that streams rows (GetPictureRows) is read that way; the others, a picture the plug-in says is to be
// turned (unless `reading` keeps it as stored), and Windows bitmaps are read whole and then handed over row by row.
// A reader that fails after handing over rows is followed by rows.Start again for the next reader's picture. When
// rows.Start raises, the reading goes on whole, as ReadPictureFile would, and hands the picture it gets to `rows`
// (which raises again, or not: either way as the whole reading would). An empty file is Start(0, 0) and Finish.
void ReadPictureRows(const std::string& path, const TSPIs* plugins, PictureRows& rows,
                     const PictureReading& reading = {});

}  // namespace quoddle
