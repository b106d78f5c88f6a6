// Reading picture files head first, with the size checked before anything larger than the head is allocated.
#include "input/file_bytes.h"

#include <algorithm>

#include "picture/error.h"

namespace quoddle {

PictureFile::PictureFile(const std::string& path) : file_(path) {
  if (size() > kMaxPictureFileBytes) {
    throw IoError("cannot read \"" + path + "\": the file is " + std::to_string(size()) + " bytes, more than the " +
                  std::to_string(kMaxPictureFileBytes) + " a picture file may have");
  }
  headLength_ = file_.Read(head_.data(), std::min<uint64_t>(size(), head_.size()));
}

FileBytes PictureFile::ReadWhole() {
  FileBytes bytes;
  bytes.buffer.assign(std::max<size_t>(size(), SPI_HEAD_SIZE), 0);
  std::copy_n(head_.begin(), headLength_, bytes.buffer.begin());
  bytes.size = headLength_ + file_.Read(bytes.buffer.data() + headLength_, size() - headLength_);
  return bytes;
}

FileBytes ReadFileBytes(const std::string& path) { return PictureFile(path).ReadWhole(); }

}  // namespace quoddle
