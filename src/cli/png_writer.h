// Writing a picture as an 8-bit RGB PNG file with libpng.
#pragma once

#include <string>

#include "picture/picture.h"

namespace quoddle::cli {

// Writes `picture` to `path`, replacing an existing file. Raises IoError naming the file when it cannot be created
// or written, or when closing it fails.
void WritePngFile(const std::string& path, const Picture& picture);

}  // namespace quoddle::cli
