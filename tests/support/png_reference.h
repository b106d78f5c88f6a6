// Reference pictures for decoder tests: PNG files read with libpng (no gamma or colour handling, samples as
// stored) and the decoded-pixel JSON arrays of the PNG suite, both as 8-bit RGBA rows from the top.
#pragma once

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace quoddle::test {

struct Rgba {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> samples;  // r, g, b, a per pixel, row 0 first
  std::vector<png_bytep> rows;   // libpng's view of `samples` while reading

  const uint8_t* at(int32_t x, int32_t y) const { return samples.data() + 4 * (size_t(y) * width + x); }
};

namespace detail {

// Warnings such as a known-incorrect sRGB profile in a reference picture say nothing about its samples.
inline void IgnoreWarning(png_structp, png_const_charp) {}

// libpng reports failure by longjmp, so this frame owns nothing that needs destroying: all storage is in `out`.
inline bool ReadPngInto(png_structp png, png_infop info, FILE* file, Rgba* out) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  png_read_info(png, info);
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  out->width = static_cast<int32_t>(png_get_image_width(png, info));
  out->height = static_cast<int32_t>(png_get_image_height(png, info));
  out->samples.assign(4 * size_t(out->width) * out->height, 0);
  out->rows.resize(size_t(out->height));
  for (int32_t y = 0; y < out->height; ++y) out->rows[y] = out->samples.data() + 4 * size_t(out->width) * y;
  png_read_image(png, out->rows.data());
  png_read_end(png, nullptr);
  return true;
}

}  // namespace detail

// An empty result (width 0) when the file is missing or is no readable PNG.
inline Rgba ReadPng(const std::string& path) {
  Rgba out;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return out;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, &detail::IgnoreWarning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr || !detail::ReadPngInto(png, info, file, &out)) out = Rgba();
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  out.rows.clear();
  return out;
}

// A PNG suite JSON file: a flat array of r, g, b, a numbers, 16-bit samples rounded to 8 bits. The sides come from
// the caller.
inline Rgba ReadRgbaJson(const std::string& path, int32_t width, int32_t height, int sampleBits = 8) {
  std::ifstream in(path);
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  Rgba out;
  out.width = width;
  out.height = height;
  int value = -1;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      value = (value < 0 ? 0 : value * 10) + (c - '0');
    } else if (value >= 0) {
      out.samples.push_back(static_cast<uint8_t>(sampleBits == 16 ? (value + 128) / 257 : value));
      value = -1;
    }
  }
  return out;
}

}  // namespace quoddle::test
