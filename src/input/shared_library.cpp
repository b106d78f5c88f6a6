// Loading, looking up and closing shared libraries through the dynamic loader.
#include "input/shared_library.h"

#include <dlfcn.h>

#include <utility>

#include "base/error.h"

namespace quoddle {

namespace {

std::string LoaderReason() {
  const char* reason = ::dlerror();
  return reason != nullptr ? reason : "unknown reason";
}

}  // namespace

SharedLibrary::SharedLibrary(const std::string& path) : path_(path) {
  // A name without a '/' would make the loader search the library path instead of opening this file.
  const std::string target = path.find('/') == std::string::npos ? "./" + path : path;
  ::dlerror();
  handle_ = ::dlopen(target.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) throw PluginError("cannot load \"" + path + "\": " + LoaderReason());
}

SharedLibrary::SharedLibrary(SharedLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), path_(std::move(other.path_)) {}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, nullptr);
    path_ = std::move(other.path_);
  }
  return *this;
}

SharedLibrary::~SharedLibrary() { Close(); }

void SharedLibrary::Close() noexcept {
  if (handle_ != nullptr) ::dlclose(handle_);
  handle_ = nullptr;
}

void* SharedLibrary::FindAddress(const char* name) const noexcept {
  if (handle_ == nullptr) return nullptr;
  ::dlerror();
  return ::dlsym(handle_, name);
}

void SharedLibrary::ThrowMissing(const char* name) const {
  // Called straight after the failed lookup, so the loader's reason is still the one for this name.
  if (handle_ == nullptr) throw PluginError("\"" + path_ + "\" is not loaded");
  throw PluginError("\"" + path_ + "\" lacks the export " + name + ": " + LoaderReason());
}

}  // namespace quoddle
