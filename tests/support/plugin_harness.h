// Calls a built plug-in through its exports, the way the host does, for the plug-ins' own tests.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "input/spi_api.h"

namespace quoddle::test {

// A shipped plug-in's file in the build ("jpeg.spi"), or `name` itself when it is an absolute path.
inline std::string PluginPath(const std::string& name) {
  return name.starts_with('/') ? name : std::string(QUODDLE_PLUGIN_BUILD_DIR) + "/" + name;
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The head a host hands IsSupported: the first 2 KB of the file, zero past its end.
inline std::vector<uint8_t> HeadOf(const std::vector<uint8_t>& file) {
  std::vector<uint8_t> head(SPI_HEAD_SIZE, 0);
  if (!file.empty()) std::memcpy(head.data(), file.data(), std::min(file.size(), head.size()));
  return head;
}

// The blocks one GetPicture call handed back, released through the plug-in's SpiFree.
struct PluginPicture {
  int32_t result = SPI_INTERNAL_ERROR;
  void* info = nullptr;
  void* bits = nullptr;
  SpiFreeFn release = nullptr;

  PluginPicture() = default;
  PluginPicture(const PluginPicture&) = delete;
  PluginPicture& operator=(const PluginPicture&) = delete;
  ~PluginPicture() {
    if (release != nullptr) {
      release(info);
      release(bits);
    }
  }
  const SpiBitmapInfoHeader& header() const { return *static_cast<const SpiBitmapInfoHeader*>(info); }
};

class LoadedPlugin {
 public:
  explicit LoadedPlugin(const std::string& name) : handle_(::dlopen(PluginPath(name).c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (handle_ == nullptr) return;
    info_ = reinterpret_cast<SpiGetPluginInfoFn>(::dlsym(handle_, "GetPluginInfo"));
    supported_ = reinterpret_cast<SpiIsSupportedFn>(::dlsym(handle_, "IsSupported"));
    pictureInfo_ = reinterpret_cast<SpiGetPictureInfoFn>(::dlsym(handle_, "GetPictureInfo"));
    picture_ = reinterpret_cast<SpiGetPictureFn>(::dlsym(handle_, "GetPicture"));
    free_ = reinterpret_cast<SpiFreeFn>(::dlsym(handle_, "SpiFree"));
    orientation_ = reinterpret_cast<SpiGetPictureOrientationFn>(::dlsym(handle_, "GetPictureOrientation"));
  }
  LoadedPlugin(const LoadedPlugin&) = delete;
  LoadedPlugin& operator=(const LoadedPlugin&) = delete;
  ~LoadedPlugin() {
    if (handle_ != nullptr) ::dlclose(handle_);
  }

  bool loaded() const { return handle_ != nullptr && info_ && supported_ && pictureInfo_ && picture_ && free_; }

  std::string Info(int32_t number) const {
    char buffer[SPI_INFO_BUFFER_SIZE] = {};
    return info_(number, buffer, sizeof buffer) > 0 ? std::string(buffer) : std::string();
  }

  bool Supports(const std::vector<uint8_t>& file) const { return supported_(nullptr, HeadOf(file).data()) != 0; }

  int32_t PictureInfo(const std::vector<uint8_t>& file, SpiPictureInfo& info) const {
    return pictureInfo_(reinterpret_cast<const char*>(file.data()), static_cast<int64_t>(file.size()),
                        SPI_INPUT_MEMORY, &info);
  }

  void Decode(const std::vector<uint8_t>& file, PluginPicture& out, SpiProgressFn progress = nullptr,
              intptr_t user = 0) const {
    out.release = free_;
    out.result = picture_(reinterpret_cast<const char*>(file.data()), static_cast<int64_t>(file.size()),
                          SPI_INPUT_MEMORY, &out.info, &out.bits, progress, user);
  }

  SpiFreeFn release() const { return free_; }

  // GetPictureOrientation's answer for the file, or -1 when the plug-in lacks the export or the call fails.
  int32_t Orientation(const std::vector<uint8_t>& file) const {
    int32_t orientation = 0;
    if (orientation_ == nullptr || orientation_(reinterpret_cast<const char*>(file.data()),
                                                static_cast<int64_t>(file.size()), SPI_INPUT_MEMORY,
                                                &orientation) != SPI_SUCCESS) {
      return -1;
    }
    return orientation;
  }

 private:
  void* handle_;
  SpiGetPluginInfoFn info_ = nullptr;
  SpiIsSupportedFn supported_ = nullptr;
  SpiGetPictureInfoFn pictureInfo_ = nullptr;
  SpiGetPictureFn picture_ = nullptr;
  SpiFreeFn free_ = nullptr;
  SpiGetPictureOrientationFn orientation_ = nullptr;
};

}  // namespace quoddle::test
