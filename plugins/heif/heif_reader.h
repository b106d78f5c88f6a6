// The reader behind heif.spi and avif.spi: the primary image of a HEIF or AVIF file, decoded from memory by
// libheif (HEVC through libde265, AV1 through dav1d or aom), which both plug-ins share; they differ in the ftyp
// brands they claim (heif_boxes.h).
//
// libheif 1.15 decodes the whole picture at once, colour conversion included, and hands it over as one block, so
// the decode runs in StartDecode, before the DIB exists, and ReadRows then copies the rows. The rows are the
// picture as coded: libheif is told to ignore the transforms, and the irot and imir boxes the reader finds itself
// become the header's orientation. A picture with a clean aperture (clap) is the one exception: libheif crops
// and turns it, and it is reported as stored.
//
// Samples come as libheif's RGB conversion gives them to heif-convert: 8-bit interleaved R, G, B (and A), or for
// 9 to 16 bits big-endian 16-bit samples, of which the top 8 bits are kept (below). Alpha is straight, composited
// over white by the common code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "heif_boxes.h"
#include "picture_reader.h"

struct heif_context;
struct heif_image_handle;
struct heif_image;

namespace quoddle::plugin {

// A sample of `bits` bits (9 … 16) stored in 16 as libheif gives it (the value itself, not scaled) becomes its top
// 8 bits: v >> (bits − 8), rounding down. heif-convert writes such a sample into a 16-bit PNG as v << (16 − bits),
// and 16-bit PNG samples are read by their top 8 bits, so both paths give the same byte.
constexpr uint8_t TopEightBits(uint32_t sample, int bits) { return static_cast<uint8_t>(sample >> (bits - 8)); }
static_assert(TopEightBits(1023, 10) == 255 && TopEightBits(4095, 12) == 255 && TopEightBits(514, 10) == 128);

// What libheif holds at once to decode a picture of `pixels` pixels: the coded planes (`coding`, plus alpha's) as
// the codec gives them and as libheif copies them (dav1d holds a third copy), and the interleaved RGB picture with
// the conversion step before it, at `sampleBytes` bytes a sample. Measured on 2000 x 1500 files, in bytes a pixel
// (this estimate in brackets): heif-convert's peak resident memory less its own 7 MB, HEVC 8-bit 4:2:0 7.1 (9),
// with alpha 8.0 (13), 4:4:4 9.4 (12), 10-bit 4:2:0 14.4 (18), with alpha 18.3 (26), AV1 8-bit 4:2:0 8.3 (10.5),
// 4:4:4 14.4 (15), with alpha 14.4 (20), 4:0:0 7.4 (9), 10-bit 4:4:4 with alpha 26.5 (40); and the address space
// the plug-in's decode needs, found by bisecting a limit, HEVC 4:2:0 7.5, 4:4:4 9.5, 10-bit 14.9, AV1 4:2:0 7.6,
// 4:4:4 14.1, 4:0:0 5.4. The reader's estimate adds 16 MiB for the small allocations of libheif and its codecs.
uint64_t DecodeBytes(uint64_t pixels, const Coding& coding, uint32_t sampleBytes, bool alpha);

class IsobmffStillReader {
 public:
  IsobmffStillReader() = default;
  IsobmffStillReader(const IsobmffStillReader&) = delete;
  IsobmffStillReader& operator=(const IsobmffStillReader&) = delete;
  ~IsobmffStillReader();

  // The primary image's sides as they will be delivered, its depth, alpha and orientation.
  int32_t ReadHeader(const uint8_t* file, size_t size, PictureHeader& header);
  // Decodes the picture whole.
  int32_t StartDecode(const PictureHeader& header);
  // Copies the decoded picture into the rows and lets it go.
  int32_t ReadRows(const PictureHeader& header, RowSink& sink, Progress& progress);

 private:
  heif_context* context_ = nullptr;
  heif_image_handle* handle_ = nullptr;
  heif_image* image_ = nullptr;
  Coding coding_;
  uint64_t largestDecoded_ = 0;  // pixels of the largest item decoded to make the picture (heif_boxes.h)
  int lumaBits_ = 8;
  bool alpha_ = false;
  bool transformsApplied_ = false;  // libheif crops and turns the picture (a clap box)
};

// A reader of the files whose brands name `kFamily`.
template <BrandFamily kFamily>
class HeifFamilyReader : public IsobmffStillReader {
 public:
  static bool Sniff(const uint8_t* head, size_t size) { return FamilyOf(head, size) == kFamily; }
};

}  // namespace quoddle::plugin
