// The reader behind heif.spi and avif.spi: the primary image of a HEIF or AVIF file, decoded from memory by
// libheif (HEVC through libde265, AV1 through dav1d or aom), which both plug-ins share; they differ in the ftyp
// brands they claim (heif_boxes.h).
//
// libheif 1.15 decodes the whole picture at once, colour conversion included, and hands it over as one block, so
// the decode runs in StartDecode, and ReadRows then hands its rows over top down, straight from libheif's planes
// (heif_rows.h): the plug-in keeps no copy of the picture beside libheif's. The rows are the
// picture as coded: libheif is told to ignore the transforms, and the irot and imir boxes the reader finds itself
// become the header's orientation. A picture with a clean aperture (clap) is the one exception: libheif crops
// and turns it, and it is reported as stored.
//
// Samples come as libheif's RGB conversion gives them to heif-convert, at 8 bits or the top 8 of 9 to 16. Alpha is
// straight, composited over white by the common code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "heif_boxes.h"
#include "heif_rows.h"
#include "picture_reader.h"

struct heif_context;
struct heif_image_handle;
struct heif_image;

namespace quoddle::plugin {

// What libheif holds at once to decode a picture of `pixels` pixels, at `sampleBytes` bytes a sample: each coded plane
// (`coding`, and alpha's) twice, as the codec's picture and libheif's copy of it, or as that copy beside the planar RGB
// libheif converts it into; that planar RGB (and alpha) once; and 16 MiB for the codecs' tables and state. The
// smallest data limits decodes succeed within (bench/plugin_memory, this estimate in brackets, MiB): HEVC 8-bit 4:2:0
// of 12 MP 74 (87), of 48 MP 237 (297), 10-bit 4:2:0 of 12 MP 120 (157); AV1 8-bit 4:2:0 of 12 MP 58 (87), 4:4:4
// 77 (122), with alpha 70 (123).
uint64_t DecodeBytes(uint64_t pixels, const Coding& coding, uint32_t sampleBytes, bool alpha);

class IsobmffStillReader {
 public:
  IsobmffStillReader() = default;
  IsobmffStillReader(const IsobmffStillReader&) = delete;
  IsobmffStillReader& operator=(const IsobmffStillReader&) = delete;
  ~IsobmffStillReader();

  // The primary image's sides as they will be delivered, its depth, alpha and orientation.
  int32_t ReadHeader(const uint8_t* file, size_t size, PictureHeader& header);
  // The primary image's ICC profile, or its code points (an nclx colour box).
  int32_t ReadColour(const uint8_t* file, size_t size, PictureColour& colour) const;
  // Decodes the picture whole.
  int32_t StartDecode(const PictureHeader& header);
  // Hands the decoded picture's rows over, top down, and lets it go.
  int32_t ReadRows(const PictureHeader& header, RowSink& sink, Progress& progress);

 private:
  heif_context* context_ = nullptr;
  heif_image_handle* handle_ = nullptr;
  heif_image* image_ = nullptr;
  HeifRows rows_;  // over image_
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
