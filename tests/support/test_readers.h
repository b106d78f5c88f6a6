// The host's test plug-ins at work: a fresh plug-in list over a folder of them, and the picture they deliver.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "input/in_process_decoding.h"
#include "input/spis.h"
#include "picture/picture.h"
#include "support/pictures.h"
#include "support/temp_folder.h"
#include "support/test_plugins.h"

namespace quoddle::test {

// The 3 × 2 picture every good test plug-in delivers; `tint` is added to every blue byte.
inline Picture ExpectedPicture(int tint = 0) {
  Picture picture(3, 2);
  for (int32_t y = 0; y < 2; ++y) {
    for (int32_t x = 0; x < 3; ++x) {
      uint8_t* pixel = picture.row(y) + 3 * x;
      pixel[0] = static_cast<uint8_t>(10 * x + y + tint);
      pixel[1] = static_cast<uint8_t>(100 + x);
      pixel[2] = static_cast<uint8_t>(200 + y);
    }
  }
  return picture;
}

// One plug-in folder searched by a fresh plug-in list, read through in this process.
class Readers {
 public:
  explicit Readers(std::initializer_list<Placed> plugins) {
    PlacePlugins(temp_ / "spi", plugins);
    list_.emplace(std::vector<PluginSearchFolder>{{TSPISearchOption::spsSusieDir, temp_ / "spi"}});
    decoding_.emplace(*list_);
  }
  const TSPIs* Plugins() const { return list_ ? &*list_ : nullptr; }
  PluginDecoding* Decoding() { return decoding_ ? &*decoding_ : nullptr; }
  // Writes `bytes` to a file named `name` and returns its path.
  std::string File(const std::string& name, const std::string& bytes = kTestPictureBytes) const {
    const std::string path = temp_ / name;
    WriteFile(path, bytes);
    return path;
  }
  std::string PluginPath(const std::string& name) const { return temp_ / ("spi/" + name); }
  void Drop() {
    decoding_.reset();
    list_.reset();
  }

 private:
  TempFolder temp_;
  std::optional<TSPIs> list_;
  std::optional<InProcessDecoding> decoding_;
};

}  // namespace quoddle::test
