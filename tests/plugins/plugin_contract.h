// What every shipped picture plug-in must do: plugin_contract_test.cpp holds the tests of the PluginContract
// suite, and each plug-in's test program instantiates it with a PluginUnderTest.
#pragma once

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "decoded_dib.h"

namespace quoddle::test {

struct PluginUnderTest {
  std::string library;                  // "gif.spi"
  std::string masks;                    // "*.gif"
  std::string description;              // "GIF file"
  std::vector<std::string> extensions;  // which samples of tests/data/formats/manifest.tsv are this format's
  // Files (under tests/data) that decode whole, report progress and no longer decode when cut short of 2/3.
  std::vector<std::string> wholeFiles;
  std::vector<uint8_t> (*hugeHeader)(); // a small file that claims a picture far beyond the pixel cap
};

inline void PrintTo(const PluginUnderTest& plugin, std::ostream* out) { *out << plugin.library; }

// Loads the plug-in under test for each test, through the harness and, for calls the harness does not make
// (file input, a length shorter than the buffer), directly.
class PluginContract : public ::testing::TestWithParam<PluginUnderTest> {
 protected:
  PluginContract()
      : plugin_(GetParam().library), handle_(dlopen(PluginPath(GetParam().library).c_str(), RTLD_NOW | RTLD_LOCAL)) {}
  ~PluginContract() override {
    if (handle_ != nullptr) dlclose(handle_);
  }
  void SetUp() override {
    ASSERT_TRUE(plugin_.loaded() && handle_ != nullptr) << PluginPath(GetParam().library) << ": " << dlerror();
    getPicture_ = reinterpret_cast<SpiGetPictureFn>(dlsym(handle_, "GetPicture"));
    getInfo_ = reinterpret_cast<SpiGetPictureInfoFn>(dlsym(handle_, "GetPictureInfo"));
  }

  // Decodes and checks the outcome's shape: both blocks on success and a well-formed DIB, neither otherwise.
  int32_t DecodeChecked(const std::vector<uint8_t>& file, const std::string& what) {
    return DecodeResult(plugin_, file, what);
  }

  LoadedPlugin plugin_;
  void* handle_;
  SpiGetPictureFn getPicture_ = nullptr;
  SpiGetPictureInfoFn getInfo_ = nullptr;
};

// Test names carry the library's name.
inline std::string PluginName(const testing::TestParamInfo<PluginUnderTest>& info) {
  return info.param.library.substr(0, info.param.library.find('.'));
}

// Builds little-endian test files byte by byte.
class Bytes {
 public:
  Bytes& Text(const std::string& text) { return Raw(text.data(), text.size()); }
  Bytes& Raw(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) bytes_.push_back(p[i]);
    return *this;
  }
  Bytes& Raw(const std::vector<uint8_t>& data) { return Raw(data.data(), data.size()); }
  Bytes& U8(uint32_t v) { return Le(v, 1); }
  Bytes& U16(uint32_t v) { return Le(v, 2); }
  Bytes& U24(uint32_t v) { return Le(v, 3); }
  Bytes& U32(uint32_t v) { return Le(v, 4); }
  size_t size() const { return bytes_.size(); }
  const std::vector<uint8_t>& get() const { return bytes_; }

 private:
  Bytes& Le(uint32_t v, int n) {
    for (int i = 0; i < n; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  std::vector<uint8_t> bytes_;
};

}  // namespace quoddle::test
