// The Orientation tag of an EXIF block, the one reader behind JPEG's APP1 segment, WebP's EXIF chunk and PNG's eXIf
// chunk (TIFF reads its own tag through libtiff).
#pragma once

#include <cstddef>
#include <cstdint>

namespace quoddle::plugin {

// The block of a JPEG APP1 segment that holds EXIF starts with this, before the TIFF header.
inline constexpr uint8_t kExifPrefix[6] = {'E', 'x', 'i', 'f', 0, 0};

// True when the `size` bytes at `block` start with kExifPrefix.
bool HasExifPrefix(const uint8_t* block, size_t size);

// The Orientation (tag 0x0112) of the EXIF block at `block`, `size` bytes: a TIFF header ("II" or "MM", 42, the
// offset of IFD0) and IFD0, where the first entry with the tag must be one SHORT whose value is 1 … 8. Anything else
// (no tag, another type or count, a value outside 1 … 8, a header or an IFD0 offset past the block) gives 1, as
// stored. Only IFD0 is read, and nothing outside the block: of a directory that declares more entries than the
// block holds, the entries that lie wholly inside it are read. A block that starts with kExifPrefix, as some
// writers put it in WebP and PNG files too, is read after it.
uint8_t ExifOrientation(const uint8_t* block, size_t size);

}  // namespace quoddle::plugin
