// jpeg.spi: reads a JPEG file from memory with libjpeg-turbo. Gray files decode straight into an 8-bit DIB and colour
// files straight into 24-bit BGR rows (JCS_EXT_BGR): the rows handed to libjpeg are the DIB's own, so the pixel block
// is the only picture-sized allocation of a single-scan file. CMYK and YCCK files come out of libjpeg as CMYK one
// batch of rows at a time and are converted into the DIB row by row: through the file's profile when the host asks
// for sRGB (ink_conversion.h), else plainly. A progressive or multi-scan file also needs
// every coefficient at once (2 bytes a sample: 3 bytes a pixel at 4:2:0, 6 at 4:4:4), which libjpeg keeps until its
// last scan; the header's estimate counts them (LibjpegBytes).
//
// libjpeg reports errors by calling error_exit, which must not return: ours longjmps back to the setjmp in
// RunContained, which each step of the reader runs under. Every frame a jump can cross holds only trivially
// destructible locals, and everything that has to be released afterwards lives in JpegRun, which the reader owns and
// cleans up.
#include <algorithm>
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE
#include <cstdlib>
#include <vector>

// clang-format off
#include <jpeglib.h>
#include <jerror.h>  // after jpeglib.h, whose jconfig.h decides which messages exist
// clang-format on

#include "exif_orientation.h"
#include "ink_conversion.h"
#include "jpeg_segments.h"
#include "jpeg_source.h"
#include "spi_exports.h"

namespace quoddle::plugin {

namespace {

// A well-formed progressive file has a few dozen scans at most. Every scan walks the whole coefficient buffer,
// so a file with thousands of empty scans would keep the decoder busy for minutes.
constexpr int kMaxScans = 500;

// Rows asked of libjpeg per call, and so the rows of CMYK held at once.
constexpr JDIMENSION kRowsPerRead = 16;

enum class Output { kGray, kBgr, kCmyk, kInvertedCmyk };

// One decode. libjpeg keeps pointers into it, so it stays where it was built until jpeg_destroy_decompress.
struct JpegRun {
  jpeg_decompress_struct cinfo{};  // zeroed, so destroying it is safe however early creating it failed
  jpeg_error_mgr errors{};
  jpeg_progress_mgr monitor{};
  std::jmp_buf jump{};
  int32_t failure = SPI_BROKEN_DATA;  // the code error_exit leaves for RunContained
  bool readingRows = false;           // a single-scan file's rows are being read, or its end marker sought
  uint8_t* cmykRows = nullptr;        // kRowsPerRead rows of 4 bytes a pixel, for CMYK and YCCK files
  InkConversion inks;                 // their inks into sRGB through the file's profile, when made

  JpegRun() = default;
  JpegRun(const JpegRun&) = delete;
  JpegRun& operator=(const JpegRun&) = delete;
  ~JpegRun() {
    jpeg_destroy_decompress(&cinfo);
    std::free(cmykRows);
  }
};

JpegRun& RunOf(j_common_ptr cinfo) { return *static_cast<JpegRun*>(cinfo->client_data); }

[[noreturn]] void Fail(JpegRun& run, int32_t code) {
  run.failure = code;
  std::longjmp(run.jump, 1);  // NOLINT(cert-err52-cpp): libjpeg's error_exit must not return; see the top
}

[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
  const int code = cinfo->err->msg_code;
  Fail(RunOf(cinfo), code == JERR_OUT_OF_MEMORY || code == JERR_NO_BACKING_STORE ? SPI_NO_MEMORY : SPI_BROKEN_DATA);
}

// Warnings that mean pixels were lost end the decode; the rest (extraneous bytes between markers, an unknown
// JFIF revision, odd scan parameters) leave the picture whole and are ignored.
//
// Running out of data is lost pixels too, with one exception: the entropy decoder reads a few bytes ahead, so a
// single-scan file cut right after its last entropy byte (only the end marker missing) runs out while its last
// rows still decode in full. libjpeg then supplies an end marker, and a row that really lacks data raises
// JWRN_HIT_MARKER afterwards.
void EmitMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;  // trace messages
  JpegRun& run = RunOf(cinfo);
  switch (cinfo->err->msg_code) {
    case JWRN_JPEG_EOF:
      if (run.readingRows) return;
      break;
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
      break;
    default:
      return;
  }
  Fail(run, SPI_BROKEN_DATA);
}

void OutputMessage(j_common_ptr) {}  // nothing is printed

void Monitor(j_common_ptr cinfo) {
  if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxScans) Fail(RunOf(cinfo), SPI_BROKEN_DATA);
}

// Sets libjpeg up to read `data`. Runs under RunContained: creating can fail for want of memory.
void Create(JpegRun& run, const uint8_t* data, size_t size) {
  run.cinfo.err = jpeg_std_error(&run.errors);
  run.errors.error_exit = ErrorExit;
  run.errors.emit_message = EmitMessage;
  run.errors.output_message = OutputMessage;
  run.cinfo.client_data = &run;  // kept by jpeg_create_decompress
  jpeg_create_decompress(&run.cinfo);
  run.monitor.progress_monitor = Monitor;
  run.cinfo.progress = &run.monitor;
  UseMemorySource(&run.cinfo, data, size);
}

// Runs `step` under the setjmp that error_exit returns to. No local here may need a destructor.
template <typename Step>
int32_t RunContained(JpegRun& run, Step step) {
  if (setjmp(run.jump) != 0) return run.failure;  // NOLINT(cert-err52-cpp): libjpeg's error model, see the top
  return step(run);
}

uint16_t DotsPerInch(const jpeg_decompress_struct& cinfo, UINT16 density) {
  if (!cinfo.saw_JFIF_marker) return 0;
  if (cinfo.density_unit == 1) return density;
  if (cinfo.density_unit == 2) return static_cast<uint16_t>(std::min<uint32_t>((density * 254u + 50) / 100, 65535));
  return 0;  // unit 0 gives only the aspect ratio
}

// Picks the DIB form for the file's colour space; SPI_BROKEN_DATA for a component count no picture has.
int32_t ChooseOutput(jpeg_decompress_struct& cinfo, Output& output) {
  switch (cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
      output = Output::kGray;
      cinfo.out_color_space = JCS_GRAYSCALE;
      break;
    case JCS_YCbCr:
    case JCS_RGB:
      output = Output::kBgr;
      cinfo.out_color_space = JCS_EXT_BGR;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      // Files with an Adobe marker store the inks inverted (0 is full ink); libjpeg turns YCCK into CMYK of
      // the same form.
      output = cinfo.saw_Adobe_marker ? Output::kInvertedCmyk : Output::kCmyk;
      cinfo.out_color_space = JCS_CMYK;
      break;
    default:
      return SPI_BROKEN_DATA;  // 2 or more than 4 components
  }
  return SPI_SUCCESS;
}

// What libjpeg holds while it decodes, from the header: for each component a few iMCU rows of samples (the rows it
// decodes into, with the context rows its upsampling reads), the rows of output it converts the colour into, and,
// for a file of several scans, every coefficient (64 of 2 bytes a block, in whole MCUs), which it keeps until the
// last scan.
uint64_t LibjpegBytes(const jpeg_decompress_struct& cinfo) {
  constexpr uint64_t kContextRowGroups = 4;
  const auto roundUp = [](uint64_t value, uint64_t multiple) { return (value + multiple - 1) / multiple * multiple; };
  const bool multiScan = jpeg_has_multiple_scans(const_cast<j_decompress_ptr>(&cinfo)) != 0;
  uint64_t bytes = 0;
  for (int c = 0; c < cinfo.num_components; ++c) {
    const jpeg_component_info& component = cinfo.comp_info[c];
    const uint64_t blocksWide = roundUp(component.width_in_blocks, component.h_samp_factor);
    const uint64_t blocksHigh = roundUp(component.height_in_blocks, component.v_samp_factor);
    bytes += blocksWide * DCTSIZE * component.v_samp_factor * DCTSIZE * kContextRowGroups;
    if (multiScan) bytes += blocksWide * blocksHigh * DCTSIZE2 * sizeof(JCOEF);
  }
  const uint64_t outputRows = uint64_t{kRowsPerRead} + static_cast<uint64_t>(cinfo.max_v_samp_factor) * DCTSIZE;
  return bytes + uint64_t{cinfo.image_width} * 4 * outputRows;
}

uint8_t Product(uint32_t a, uint32_t b) { return static_cast<uint8_t>((a * b + 127) / 255); }

void CmykToBgr(const uint8_t* cmyk, uint8_t* bgr, JDIMENSION width, bool inverted) {
  const uint32_t flip = inverted ? 0 : 255;
  for (JDIMENSION x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
    const uint32_t white = flip ^ cmyk[3];
    bgr[0] = Product(flip ^ cmyk[2], white);
    bgr[1] = Product(flip ^ cmyk[1], white);
    bgr[2] = Product(flip ^ cmyk[0], white);
  }
}

// The orientation stored in the file's first APP1 segment that holds EXIF; 1, as stored, when there is none.
uint8_t JpegExifOrientation(const uint8_t* data, size_t size) {
  constexpr uint8_t kApp1 = 0xE1;
  uint8_t orientation = 1;
  WalkSegments(data, size, [&](uint8_t marker, const uint8_t* segment, size_t length) {
    if (marker != kApp1 || !HasExifPrefix(segment, length)) return true;
    orientation = ExifOrientation(segment, length);
    return false;
  });
  return orientation;
}

// Reads a JPEG through libjpeg, a step under RunContained each (picture_reader.h).
class JpegReader {
 public:
  // A start-of-image marker followed by another marker (FF D8 FF).
  static bool Sniff(const uint8_t* head, size_t size) {
    return size >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
  }

  // Reads the header up to the first scan: gray as 8 bits with a gray colour table, every colour space as 24-bit
  // BGR, the JFIF density in dots per inch (0 when the file gives none) and the EXIF orientation.
  int32_t ReadHeader(const uint8_t* data, size_t size, PictureHeader& header) {
    const int32_t read = RunContained(run_, [&](JpegRun& r) -> int32_t {
      Create(r, data, size);
      jpeg_read_header(&r.cinfo, TRUE);
      const int32_t checked = ChooseOutput(r.cinfo, output_);
      if (checked != SPI_SUCCESS) return checked;
      header.width = r.cinfo.image_width;
      header.height = r.cinfo.image_height;
      if (output_ == Output::kGray) header.UseGrayPalette();
      header.depth = output_ == Output::kGray ? 8 : 24;
      header.xDensity = DotsPerInch(r.cinfo, r.cinfo.X_density);
      header.yDensity = DotsPerInch(r.cinfo, r.cinfo.Y_density);
      header.rowOrder = RowOrder::kTopDown;  // every file, a progressive one from its coefficients
      header.orientation = JpegExifOrientation(data, size);
      header.libraryBytes = LibjpegBytes(r.cinfo);
      return SPI_SUCCESS;
    });
    if (read == SPI_SUCCESS && Inked()) PrepareInks(data, size, header);
    return read;
  }

  // The ICC profile of a gray or colour file. A CMYK file's rows are made RGB here, which its profile does not
  // describe, so it has none.
  int32_t ReadColour(const uint8_t* data, size_t size, PictureColour& colour) {
    if (output_ != Output::kGray && output_ != Output::kBgr) return SPI_SUCCESS;
    colour.profile = JpegIccProfile(data, size);
    if (!colour.profile.empty()) colour.kind = SPI_COLOUR_ICC;
    return SPI_SUCCESS;
  }

  // jpeg_start_decompress takes the coefficient buffer of a file of several scans and reads every scan into it.
  int32_t StartDecode(const PictureHeader&) {
    return RunContained(run_, [&](JpegRun& r) -> int32_t {
      jpeg_start_decompress(&r.cinfo);
      return SPI_SUCCESS;
    });
  }

  int32_t ReadRows(const PictureHeader&, RowSink& sink, Progress& progress) {
    return RunContained(run_, [&](JpegRun& r) -> int32_t {
      jpeg_decompress_struct& cinfo = r.cinfo;
      const JDIMENSION width = cinfo.output_width;
      const bool cmyk = Inked();
      if (cmyk) {
        r.cmykRows = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(width) * 4 * kRowsPerRead));
        if (r.cmykRows == nullptr) return SPI_NO_MEMORY;
      }
      JSAMPROW rows[kRowsPerRead];
      r.readingRows = !jpeg_has_multiple_scans(&cinfo);
      while (cinfo.output_scanline < cinfo.output_height) {
        const JDIMENSION first = cinfo.output_scanline;
        const JDIMENSION count = std::min(kRowsPerRead, cinfo.output_height - first);
        for (JDIMENSION i = 0; i < count; ++i) {
          rows[i] = cmyk ? r.cmykRows + static_cast<size_t>(i) * width * 4 : sink.Row(static_cast<int32_t>(first + i));
        }
        const JDIMENSION read = jpeg_read_scanlines(&cinfo, rows, count);
        if (read == 0) return SPI_BROKEN_DATA;  // cannot happen with a memory source, which never suspends
        if (cmyk) {
          for (JDIMENSION i = 0; i < read; ++i) {
            ConvertInks(rows[i], sink.Row(static_cast<int32_t>(first + i)), width);
          }
        }
        if (progress.Stopped(static_cast<int32_t>(cinfo.output_scanline))) return SPI_ABORTED;
      }
      // The data must end in a marker: rows decoded from zeros where a scan was cut off are refused here, once the
      // search for it passes kMaxSkippedBytes. A file that simply ends is given its end-of-image marker.
      jpeg_finish_decompress(&cinfo);
      r.readingRows = false;
      return SPI_SUCCESS;
    });
  }

 private:
  bool Inked() const { return output_ == Output::kCmyk || output_ == Output::kInvertedCmyk; }

  // A CMYK file's profile: its tables counted in what the decode holds (whether or not they are made, as the header
  // alone does not say whether the host will ask for sRGB), and made when it does.
  void PrepareInks(const uint8_t* data, size_t size, PictureHeader& header) {
    const std::vector<uint8_t> profile = JpegIccProfile(data, size);
    if (profile.empty()) return;
    header.libraryBytes += InkConversionBytes(profile.size());
    if (header.coloursToSrgb) (void)run_.inks.Make(profile, output_ == Output::kInvertedCmyk);
  }

  void ConvertInks(const uint8_t* inks, uint8_t* bgr, JDIMENSION width) const {
    if (run_.inks.made()) {
      run_.inks.Convert(inks, bgr, width);
    } else {
      CmykToBgr(inks, bgr, width, output_ == Output::kInvertedCmyk);
    }
  }

  JpegRun run_;
  Output output_ = Output::kBgr;
};

constexpr Format kFormats[] = {{"*.jpg;*.jpeg;*.jpe;*.jfif", "JPEG file"}};

}  // namespace

const PluginDefinition kPluginDefinition = PluginOf<JpegReader>("Quoddle JPEG reader (libjpeg-turbo)", kFormats);

}  // namespace quoddle::plugin
