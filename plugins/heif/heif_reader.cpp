// The primary image of a HEIF or AVIF file through libheif (heif_reader.h).
#include "heif_reader.h"

#include <libheif/heif.h>

#include <algorithm>
#include <memory>

#include "one_processor.h"
#include "picture/pixel_cap.h"
#include "predictable_memory.h"

namespace quoddle::plugin {
namespace {

struct OptionsDeleter {
  void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};

// libheif's errors as SPI codes. The ftyp brands have already been judged, so a file libheif cannot read is
// broken. libheif reports its own limits (sides past 32768, an item larger than 512 MiB) as a failed allocation
// with a subcode of their own: those are absurd claims of the file, so broken too; only a real failure to get
// memory is SPI_NO_MEMORY.
int32_t ResultOf(const heif_error& error) {
  if (error.code == heif_error_Ok) return SPI_SUCCESS;
  return error.code == heif_error_Memory_allocation_error && error.subcode != heif_suberror_Security_limit_exceeded
             ? SPI_NO_MEMORY
             : SPI_BROKEN_DATA;
}

// The longest side libheif takes of any item (its own limit, reported as a security limit, so refused as broken):
// 1.15's default, set here so that it holds whatever libheif's version. Larger items within it are left to the
// decode plan and to the estimate, which counts the largest item.
constexpr int kLibheifSideLimit = 1 << 15;

// How many times over a file may have its picture decoded (kDecodesAPixel), counted from a picture of at least
// kSmallPicture pixels, so that a small picture's grid of larger tiles is not held against it.
constexpr uint64_t kDecodesAPixel = 16;
constexpr uint64_t kSmallPicture = uint64_t{1} << 16;

}  // namespace

uint64_t DecodeBytes(uint64_t pixels, const Coding& coding, uint32_t sampleBytes, bool alpha) {
  constexpr uint64_t kCodecState = uint64_t{16} << 20;
  const uint64_t codedQuarters = uint64_t{2} * (coding.quarterSamples + (alpha ? 4 : 0));
  const uint64_t planes = alpha ? 4 : 3;
  return (pixels * codedQuarters / 4 + pixels * planes) * sampleBytes + kCodecState;
}

IsobmffStillReader::~IsobmffStillReader() {
  heif_image_release(image_);
  heif_image_handle_release(handle_);
  heif_context_free(context_);
}

int32_t IsobmffStillReader::ReadHeader(const uint8_t* file, size_t size, PictureHeader& header) {
  context_ = heif_context_alloc();
  if (context_ == nullptr) return SPI_NO_MEMORY;
  // Grid tiles are decoded on the caller's thread, one after another, so that the decode holds only its own.
  heif_context_set_max_decoding_threads(context_, 0);
  // libheif's own limit on an item's sides.
  heif_context_set_maximum_image_size_limit(context_, kLibheifSideLimit);
  // The file outlives the context: it is the caller's buffer for the whole call.
  if (const int32_t result = ResultOf(heif_context_read_from_memory_without_copy(context_, file, size, nullptr));
      result != SPI_SUCCESS) {
    return result;
  }
  if (const int32_t result = ResultOf(heif_context_get_primary_image_handle(context_, &handle_));
      result != SPI_SUCCESS) {
    return result;
  }
  heif_item_id primary = 0;
  if (heif_context_get_primary_image_ID(context_, &primary).code != heif_error_Ok) return SPI_BROKEN_DATA;
  const ItemTransforms transforms = TransformsOf(file, size, primary);
  transformsApplied_ = transforms.cropped;
  coding_ = CodingOf(file, size);
  const DecodePlan plan = PlanDecode(file, size, primary);
  largestDecoded_ = plan.largestItem;

  // The sides as coded (ispe) when the reader keeps the picture as stored, as shown when libheif turns it.
  const int width =
      transformsApplied_ ? heif_image_handle_get_width(handle_) : heif_image_handle_get_ispe_width(handle_);
  const int height =
      transformsApplied_ ? heif_image_handle_get_height(handle_) : heif_image_handle_get_ispe_height(handle_);
  lumaBits_ = heif_image_handle_get_luma_bits_per_pixel(handle_);
  if (width <= 0 || height <= 0 || lumaBits_ < 1 || lumaBits_ > 16) return SPI_BROKEN_DATA;
  // A sound file decodes each pixel of the picture about once, a grid's overhanging tiles and an alpha plane
  // included; one whose items are decoded over and over is refused before the work starts.
  const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  if (!plan.sound || plan.decodedPixels / kDecodesAPixel > std::max<uint64_t>(pixels, kSmallPicture)) {
    return SPI_BROKEN_DATA;
  }
  if (!DerivedImagesHoldTogether(file, size) || !Av1FramesFitTheirItems(file, size) ||
      !HevcPicturesFitTheirItems(file, size)) {
    return SPI_BROKEN_DATA;
  }
  alpha_ = heif_image_handle_has_alpha_channel(handle_) != 0;

  header.width = width;
  header.height = height;
  header.form = alpha_ ? PixelForm::kBgra : PixelForm::kBgr;
  header.depth = static_cast<int16_t>(lumaBits_ * (alpha_ ? 4 : 3));
  header.orientation = transformsApplied_ ? 1 : transforms.orientation;
  header.rowOrder = RowOrder::kTopDown;  // from libheif's whole picture, a row at a time
  // Every item the picture is made from is decoded whole: the largest counts when it is larger than the picture.
  header.libraryBytes = DecodeBytes(std::max(pixels, largestDecoded_), coding_, lumaBits_ > 8 ? 2 : 1, alpha_);
  return SPI_SUCCESS;
}

int32_t IsobmffStillReader::ReadColour(const uint8_t*, size_t, PictureColour& colour) const {
  switch (heif_image_handle_get_color_profile_type(handle_)) {
    case heif_color_profile_type_prof:
    case heif_color_profile_type_rICC: {
      colour.profile.resize(heif_image_handle_get_raw_color_profile_size(handle_));
      if (colour.profile.empty() ||
          heif_image_handle_get_raw_color_profile(handle_, colour.profile.data()).code != heif_error_Ok) {
        colour.profile.clear();
        return SPI_SUCCESS;
      }
      colour.kind = SPI_COLOUR_ICC;
      return SPI_SUCCESS;
    }
    case heif_color_profile_type_nclx: {
      heif_color_profile_nclx* nclx = nullptr;
      // libheif may hand over the profile it allocated with an error (code points it does not know): it is ours
      // to free either way.
      if (heif_image_handle_get_nclx_color_profile(handle_, &nclx).code != heif_error_Ok || nclx == nullptr) {
        heif_nclx_color_profile_free(nclx);
        return SPI_SUCCESS;
      }
      colour.kind = SPI_COLOUR_CODE_POINTS;
      colour.primaries = static_cast<uint16_t>(nclx->color_primaries);
      colour.transfer = static_cast<uint16_t>(nclx->transfer_characteristics);
      colour.matrix = static_cast<uint16_t>(nclx->matrix_coefficients);
      colour.fullRange = nclx->full_range_flag != 0 ? 1 : 0;
      heif_nclx_color_profile_free(nclx);
      return SPI_SUCCESS;
    }
    default: return SPI_SUCCESS;
  }
}

int32_t IsobmffStillReader::StartDecode(const PictureHeader& header) {
  const std::unique_ptr<heif_decoding_options, OptionsDeleter> options(heif_decoding_options_alloc());
  if (!options) return SPI_NO_MEMORY;
  options->ignore_transformations = transformsApplied_ ? 0 : 1;
  MakeNewAllocationsPredictable();
  {
    const OneProcessor oneProcessor;
    // libheif's planar RGB, from which it would copy the interleaved samples heif-convert asks for (heif_rows.h).
    if (const int32_t result =
            ResultOf(heif_decode_image(handle_, &image_, heif_colorspace_RGB, heif_chroma_444, options.get()));
        result != SPI_SUCCESS) {
      return result;
    }
  }
  // libheif decodes what the coded stream holds, which a damaged file may make another size than its header said.
  const auto width = static_cast<int32_t>(header.width), height = static_cast<int32_t>(header.height);
  return image_ != nullptr && rows_.Open(image_, width, height, alpha_) ? SPI_SUCCESS : SPI_BROKEN_DATA;
}

int32_t IsobmffStillReader::ReadRows(const PictureHeader& header, RowSink& sink, Progress& progress) {
  for (int32_t y = 0; y < header.height; ++y) {
    rows_.Row(y, sink.Row(y));
    if (progress.Stopped(y + 1)) return SPI_ABORTED;
  }
  heif_image_release(image_);
  image_ = nullptr;
  return SPI_SUCCESS;
}

}  // namespace quoddle::plugin
