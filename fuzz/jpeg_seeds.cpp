// Writes small JPEG files into the folder named by its one argument, as seeds for the JPEG plug-in's fuzz target:
// one for each colour space, sampling, coding and scan layout the reader handles, a few dozen pixels each, and two
// with an EXIF Orientation in an APP1 segment (one in each byte order).
#include <cstdio>  // jpeglib.h needs FILE
#include <jpeglib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Seed {
  const char* name;
  int width, height, components;
  J_COLOR_SPACE input, stored;
  int hSampling, vSampling;  // of the first component; the others take 1 × 1
  bool progressive = false, arithmetic = false, adobe = false, optimize = false;
  int restartRows = 0;
  int exifOrientation = 0;  // 1 … 8: an APP1 segment holding EXIF with this Orientation; 0: none
  bool exifBigEndian = false;
};

// The APP1 segment's data: "Exif\0\0", a TIFF header and IFD0 with the Make tag (empty) and the Orientation.
std::vector<JOCTET> ExifSegment(int orientation, bool bigEndian) {
  std::vector<JOCTET> block = {'E', 'x', 'i', 'f', 0, 0};
  const auto put = [&](unsigned value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      block.push_back(static_cast<JOCTET>(value >> (8 * (bigEndian ? bytes - 1 - i : i))));
    }
  };
  block.push_back(bigEndian ? 'M' : 'I');
  block.push_back(bigEndian ? 'M' : 'I');
  put(42, 2);
  put(8, 4);  // IFD0 right after the header
  put(2, 2);  // two entries: tag, type, count, value
  put(0x010F, 2), put(2, 2), put(1, 4), put(0, 4);  // Make, ASCII, "" (its NUL)
  put(0x0112, 2), put(3, 2), put(1, 4);             // Orientation, one SHORT, in the first half of the value
  put(static_cast<unsigned>(orientation), 2), put(0, 2);
  put(0, 4);  // no IFD1
  return block;
}

bool Write(const std::string& folder, const Seed& s) {
  jpeg_compress_struct c;
  jpeg_error_mgr errors;
  c.err = jpeg_std_error(&errors);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = static_cast<JDIMENSION>(s.width);
  c.image_height = static_cast<JDIMENSION>(s.height);
  c.input_components = s.components;
  c.in_color_space = s.input;
  jpeg_set_defaults(&c);
  jpeg_set_colorspace(&c, s.stored);
  jpeg_set_quality(&c, 80, TRUE);
  for (int i = 0; i < c.num_components; ++i) {
    c.comp_info[i].h_samp_factor = i == 0 ? s.hSampling : 1;
    c.comp_info[i].v_samp_factor = i == 0 ? s.vSampling : 1;
  }
  c.write_Adobe_marker = s.adobe;
  c.arith_code = s.arithmetic;
  c.optimize_coding = s.optimize;
  c.restart_in_rows = s.restartRows;
  c.density_unit = 1;
  c.X_density = c.Y_density = 72;
  if (s.progressive) jpeg_simple_progression(&c);
  if (s.exifOrientation != 0) c.write_JFIF_header = FALSE;  // EXIF's APP1 comes first in its files
  jpeg_start_compress(&c, TRUE);
  if (s.exifOrientation != 0) {
    const std::vector<JOCTET> exif = ExifSegment(s.exifOrientation, s.exifBigEndian);
    jpeg_write_marker(&c, JPEG_APP0 + 1, exif.data(), static_cast<unsigned>(exif.size()));
  }
  std::vector<JSAMPLE> row(static_cast<size_t>(s.width) * s.components);
  while (c.next_scanline < c.image_height) {
    const int y = static_cast<int>(c.next_scanline);
    for (int x = 0; x < s.width; ++x) {
      for (int k = 0; k < s.components; ++k) row[x * s.components + k] = static_cast<JSAMPLE>(x * 37 + y * 11 + k * 80);
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  const std::string path = folder + "/" + s.name;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  const bool written = file != nullptr && std::fwrite(out, 1, size, file) == size && std::fclose(file) == 0;
  std::free(out);
  if (!written) std::fprintf(stderr, "jpeg_seeds: cannot write %s\n", path.c_str());
  return written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: jpeg_seeds FOLDER\n");
    return 2;
  }
  const Seed seeds[] = {
      {"ycc420.jpg", 16, 16, 3, JCS_RGB, JCS_YCbCr, 2, 2},
      {"ycc444-odd.jpg", 17, 9, 3, JCS_RGB, JCS_YCbCr, 1, 1},
      {"ycc422-optimized.jpg", 20, 12, 3, JCS_RGB, JCS_YCbCr, 2, 1, false, false, false, true},
      {"rgb.jpg", 9, 9, 3, JCS_RGB, JCS_RGB, 1, 1},
      {"gray.jpg", 8, 8, 1, JCS_GRAYSCALE, JCS_GRAYSCALE, 1, 1},
      {"progressive.jpg", 24, 16, 3, JCS_RGB, JCS_YCbCr, 2, 2, true},
      {"progressive-gray.jpg", 13, 7, 1, JCS_GRAYSCALE, JCS_GRAYSCALE, 1, 1, true},
      {"arithmetic.jpg", 16, 16, 3, JCS_RGB, JCS_YCbCr, 2, 2, false, true},
      {"arithmetic-progressive.jpg", 16, 8, 3, JCS_RGB, JCS_YCbCr, 1, 1, true, true},
      {"cmyk-adobe.jpg", 16, 8, 4, JCS_CMYK, JCS_CMYK, 1, 1, false, false, true},
      {"cmyk-plain.jpg", 8, 8, 4, JCS_CMYK, JCS_CMYK, 1, 1},
      {"ycck.jpg", 16, 8, 4, JCS_CMYK, JCS_YCCK, 1, 1, false, false, true},
      {"restarts.jpg", 32, 24, 3, JCS_RGB, JCS_YCbCr, 2, 2, false, false, false, false, 1},
      {"exif-turned-90.jpg", 16, 8, 3, JCS_RGB, JCS_YCbCr, 2, 2, false, false, false, false, 0, 6, true},
      {"exif-transverse.jpg", 9, 7, 3, JCS_RGB, JCS_YCbCr, 1, 1, false, false, false, false, 0, 7, false},
  };
  bool ok = true;
  for (const Seed& seed : seeds) ok = Write(argv[1], seed) && ok;
  return ok ? 0 : 1;
}
