// The file as libjpeg reads it: from memory, a piece at a time, so that libjpeg gives up on bytes that cannot be
// markers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>  // jpeglib.h needs FILE and size_t

// clang-format off
#include <jpeglib.h>  // after cstdio, which it needs
// clang-format on

namespace quoddle::plugin {

// Where a marker must come (after a marker segment, or once a scan's data are done), libjpeg passes over every byte
// up to the next 0xFF that is one, however far that is: 1 GiB of zeros after a JPEG's head took it seconds and every
// page of the file. This source hands libjpeg the file 64 KiB at a time and, whenever it asks for more, ends the
// decode (as broken data, through error_exit) once libjpeg has passed over more than kMaxSkippedBytes in one search.
// Past the file's end it gives libjpeg an end-of-image marker, as jpeg_mem_src does, with the warning
// JWRN_JPEG_EOF. Call it where jpeg_mem_src would be called; `data` must outlive the decode.
void UseMemorySource(j_decompress_ptr cinfo, const uint8_t* data, size_t size);

// What libjpeg may pass over in one search for a marker: files with a few bytes of padding or junk between their
// segments decode, and no search reads far into what cannot be a JPEG.
inline constexpr unsigned kMaxSkippedBytes = 1u << 20;

}  // namespace quoddle::plugin
