// One reader's picture handed to a sink as 24-bit rows: streamed from GetPictureRows where the reader streams the file,
// from GetPicture's two blocks otherwise; whatever the plug-in hands over is checked before it is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "bitmap/dib_layout.h"
#include "input/in_process_decoding.h"
#include "input/plugin_decoding.h"
#include "input/spi.h"

namespace quoddle {

// How one reader's decode ended.
struct RowsEnd {
  bool delivered = false;  // every row went through the sink, and Finish
  std::string reason;      // why it did not deliver; empty when the format was not the reader's after all
};

class PluginRows {
 public:
  // `header` is what the reader's header step said; the picture it delivers must have those sides (unless the header
  // gave none). `index` is the reader's place in the list, for `watch`.
  // `toSrgb`: the plug-in is asked to convert samples the host cannot take into sRGB (SPI_COLOURS_TO_SRGB).
  PluginRows(const TInSPI& reader, const DecodeHeader& header, DecodeSink& sink, PluginCallWatch* watch, int32_t index,
             bool toSrgb)
      : reader_(reader), header_(header), sink_(sink), watch_(watch), index_(index), toSrgb_(toSrgb) {}

  // Decodes the `size` bytes at `file`. Raises what the sink raised.
  RowsEnd Decode(const uint8_t* file, size_t size);

 private:
  RowsEnd Streamed(const uint8_t* file, size_t size);
  RowsEnd Whole(const uint8_t* file, size_t size);
  // The end of a call that returned `result` without a fault of its own found.
  static RowsEnd Failed(int32_t result);

  const TInSPI& reader_;
  const DecodeHeader& header_;
  DecodeSink& sink_;
  PluginCallWatch* watch_;
  int32_t index_;
  bool toSrgb_;
};

// Why a picture of width × height does not match `header`, or "" when it does (or the header gave no sides).
std::string SidesFault(const DecodeHeader& header, int32_t width, int32_t height);

// The two blocks a plug-in's GetPicture handed back, checked: the layout their header gives, and each block as long as
// that header declares it (the info header with its masks or colour table; biSizeImage, or the rows' bytes when it is
// 0). Only the header says how long a block is: it is never asked of the allocator, so a plug-in may take its blocks
// from anywhere, and one that declares more than it gave is at fault. Raises FormatError naming the first fault (a
// missing block, a header under 40 bytes, any field ReadDibLayout refuses).
struct PluginBlocks {
  DibLayout layout;
  std::span<const uint8_t> header;
  std::span<const uint8_t> pixels;
};
PluginBlocks CheckPluginBlocks(const void* info, const void* bits);

}  // namespace quoddle
