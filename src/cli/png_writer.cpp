// The PNG writer: libpng's errors come back through setjmp here and become the writer's failure reason; nothing
// with a destructor lives between the setjmp and the libpng calls.
#include "cli/png_writer.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "base/error.h"
#include "files/write_all.h"

namespace quoddle::cli {

namespace {

// Where libpng's output goes, and the first failure met on the way.
struct Sink {
  int descriptor;
  char message[256];
};

void WriteBytes(png_structp png, png_bytep bytes, size_t count) {
  auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
  if (!WriteAll(sink->descriptor, bytes, count)) {
    static_cast<void>(std::snprintf(sink->message, sizeof sink->message, "%s", std::strerror(errno)));
    png_longjmp(png, 1);
  }
}

// Writes the rows; false when libpng gave up (the reason is in the sink's message).
bool WriteRows(png_structp png, png_infop info, Sink& sink, const Picture& picture) {
  // NOLINTNEXTLINE(cert-err52-cpp): libpng reports errors by longjmp (see the top); no C++ exception crosses it.
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_set_error_fn(png, &sink, [](png_structp failing, png_const_charp text) {
    auto* failed = static_cast<Sink*>(png_get_error_ptr(failing));
    static_cast<void>(std::snprintf(failed->message, sizeof failed->message, "%s", text));
    png_longjmp(failing, 1);
  }, [](png_structp, png_const_charp) {});
  png_set_write_fn(png, &sink, WriteBytes, nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width()), static_cast<png_uint_32>(picture.height()), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_set_bgr(png);  // picture rows are blue, green, red
  for (int32_t y = 0; y < picture.height(); ++y) png_write_row(png, picture.row(y));
  png_write_end(png, info);
  return true;
}

// Writes the whole PNG to `descriptor`; "" or the reason it failed.
std::string WritePng(int descriptor, const Picture& picture) {
  Sink sink{descriptor, "libpng failed"};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  const bool written = info != nullptr && WriteRows(png, info, sink, picture);
  png_destroy_write_struct(&png, &info);
  return written ? std::string() : std::string(sink.message);
}

}  // namespace

FileIdentity WritePngFile(const OutputFile& output, const Picture& picture) {
  if (picture.empty()) throw Error("cannot write \"" + output.path + "\": the picture is empty");
  return ReplaceFile(output, [&picture](int descriptor) { return WritePng(descriptor, picture); });
}

}  // namespace quoddle::cli
