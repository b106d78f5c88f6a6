// Writing a picture as an 8-bit RGB PNG file with libpng.
#pragma once

#include "files/output_file.h"
#include "picture/picture.h"

namespace quoddle::cli {

// Makes `picture` the whole content of the output, through ReplaceFile: an existing file is replaced entirely or
// left as it was. Raises Error for an empty picture and OutputError naming the file and the reason otherwise.
FileIdentity WritePngFile(const OutputFile& output, const Picture& picture);

}  // namespace quoddle::cli
