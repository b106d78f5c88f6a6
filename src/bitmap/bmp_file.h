// Windows bitmap files: the 14-byte "BM" file header in front of a DIB.
#pragma once

#include <cstdint>
#include <span>

#include "picture/picture.h"

namespace quoddle {

// True when `file` starts like a Windows bitmap file ("BM").
bool IsBitmapFile(std::span<const uint8_t> file);

// Reads a whole Windows bitmap file: the 14-byte file header, then the DIB whose header block is bytes
// [14, bfOffBits) and whose pixel block is [bfOffBits, end). bfSize is not used.
Picture ReadBitmapFile(std::span<const uint8_t> file);

}  // namespace quoddle
