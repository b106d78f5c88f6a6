// The PNG writer: libpng's errors come back through setjmp here and become an IoError after every resource is
// released; nothing with a destructor lives between the setjmp and the libpng calls.
#include "cli/png_writer.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "picture/error.h"

namespace quoddle::cli {

namespace {

// Writes the rows; false when libpng gave up (its message is in `message`).
bool WriteRows(png_structp png, png_infop info, FILE* file, const Picture& picture, char* message) {
  // NOLINTNEXTLINE(cert-err52-cpp): libpng reports errors by longjmp (see the top); no C++ exception crosses it.
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_set_error_fn(png, message, [](png_structp failing, png_const_charp text) {
    static_cast<void>(std::snprintf(static_cast<char*>(png_get_error_ptr(failing)), 256, "%s", text));
    png_longjmp(failing, 1);
  }, [](png_structp, png_const_charp) {});
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width()), static_cast<png_uint_32>(picture.height()), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_set_bgr(png);  // picture rows are blue, green, red
  for (int32_t y = 0; y < picture.height(); ++y) png_write_row(png, picture.row(y));
  png_write_end(png, info);
  return true;
}

}  // namespace

void WritePngFile(const std::string& path, const Picture& picture) {
  if (picture.empty()) throw Error("cannot write \"" + path + "\": the picture is empty");
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) throw IoError("cannot create \"" + path + "\": " + std::strerror(errno));
  char message[256] = "libpng failed";
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  const bool written = info != nullptr && WriteRows(png, info, file, picture, message);
  png_destroy_write_struct(&png, &info);
  const bool flushed = std::ferror(file) == 0 && std::fflush(file) == 0;
  const int error = errno;
  const bool closed = std::fclose(file) == 0;
  if (!written) throw IoError("cannot write \"" + path + "\": " + message);
  if (!flushed || !closed) throw IoError("cannot write \"" + path + "\": " + std::strerror(closed ? error : errno));
}

}  // namespace quoddle::cli
