// A loaded shared library: move-only, closed when its owner lets it go, with one typed symbol lookup.
#pragma once

#include <string>

namespace quoddle {

class SharedLibrary {
 public:
  SharedLibrary() noexcept = default;
  // Loads `path` with RTLD_NOW | RTLD_LOCAL; a path without a '/' is taken relative to the current folder (never
  // searched for along the library path). Raises PluginError naming the file and the loader's reason.
  explicit SharedLibrary(const std::string& path);
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;
  SharedLibrary(SharedLibrary&& other) noexcept;
  SharedLibrary& operator=(SharedLibrary&& other) noexcept;
  ~SharedLibrary();

  bool loaded() const noexcept { return handle_ != nullptr; }
  const std::string& path() const noexcept { return path_; }

  // The exported function `name` as a `Function` pointer, or nullptr when the library does not export it.
  template <typename Function>
  Function Find(const char* name) const noexcept {
    // The one place where a looked-up address becomes a typed function pointer.
    return reinterpret_cast<Function>(FindAddress(name));
  }

  // As Find, but a missing export raises PluginError naming the file, the export and the loader's reason.
  template <typename Function>
  Function Require(const char* name) const {
    const Function function = Find<Function>(name);
    if (function == nullptr) ThrowMissing(name);
    return function;
  }

 private:
  void* FindAddress(const char* name) const noexcept;
  [[noreturn]] void ThrowMissing(const char* name) const;
  void Close() noexcept;

  void* handle_ = nullptr;
  std::string path_;
};

}  // namespace quoddle
