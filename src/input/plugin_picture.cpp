// Checking and decoding plug-in output.
#include "input/plugin_picture.h"

#include <malloc.h>

#include <bit>
#include <climits>
#include <cstring>
#include <span>
#include <string>
#include <utility>

#include "picture/error.h"
#include "picture/pixel_cap.h"

namespace quoddle {

namespace {

static_assert(std::endian::native == std::endian::little, "bitmap headers are read in place as little-endian");

[[noreturn]] void Refuse(const std::string& reason) { throw FormatError(reason); }

// A block a plug-in handed over, given back through its releaser unless someone takes it.
class PluginBlock {
 public:
  PluginBlock(void* block, SpiFreeFn release) : block_(block), release_(release) {}
  PluginBlock(const PluginBlock&) = delete;
  PluginBlock& operator=(const PluginBlock&) = delete;
  ~PluginBlock() {
    if (block_ != nullptr) release_(block_);
  }
  const uint8_t* bytes() const { return static_cast<const uint8_t*>(block_); }
  // The bytes the block holds: at least what the plug-in asked malloc for (exactly that under AddressSanitizer).
  size_t size() const { return ::malloc_usable_size(block_); }
  uint8_t* Take() { return static_cast<uint8_t*>(std::exchange(block_, nullptr)); }

 private:
  void* block_;
  SpiFreeFn release_;
};

bool CompressionAllowed(uint32_t compression, uint16_t bitCount) {
  switch (compression) {
    case SPI_BI_RGB: return true;
    case SPI_BI_RLE8: return bitCount == 8;
    case SPI_BI_RLE4: return bitCount == 4;
    case SPI_BI_BITFIELDS: return bitCount == 16 || bitCount == 32;
    default: return false;
  }
}

// Bit fields whose red, green and blue masks are all 0 describe no colour at all: a plug-in's mistake, not a
// picture. (A bitmap file with such masks still decodes, black.)
void RefuseColourlessBitFields(const DibLayout& layout) {
  if (layout.compression == DibCompression::kBitFields && (layout.masks[0] | layout.masks[1] | layout.masks[2]) == 0) {
    Refuse("the red, green and blue bit-field masks are all 0");
  }
}

}  // namespace

PluginDibExtent CheckPluginDib(const SpiBitmapInfoHeader& header) {
  const std::string size = std::to_string(header.biSize);
  if (header.biSize < kMinPluginHeaderSize || header.biSize > kMaxPluginHeaderSize) {
    Refuse("the header size " + size + " is not between 40 and 124");
  }
  if (header.biPlanes != 1) Refuse("the plane count is " + std::to_string(header.biPlanes) + ", not 1");
  if (header.biWidth <= 0) Refuse("the width " + std::to_string(header.biWidth) + " is not positive");
  // INT_MIN has no positive counterpart, so it is refused before the height is negated.
  if (header.biHeight == 0 || header.biHeight == INT_MIN) {
    Refuse("the height " + std::to_string(header.biHeight) + " is not usable");
  }
  const uint16_t depth = header.biBitCount;
  if (depth != 1 && depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32) {
    Refuse("the depth of " + std::to_string(depth) + " bits is not one a bitmap has");
  }
  if (!CompressionAllowed(header.biCompression, depth)) {
    Refuse("the compression " + std::to_string(header.biCompression) + " does not go with " +
           std::to_string(depth) + " bits");
  }
  PluginDibExtent extent;
  extent.width = header.biWidth;
  extent.topDown = header.biHeight < 0;
  extent.height = extent.topDown ? -header.biHeight : header.biHeight;
  const bool runLength = header.biCompression == SPI_BI_RLE8 || header.biCompression == SPI_BI_RLE4;
  if (runLength && extent.topDown) Refuse("run-length rows cannot be stored top-down");
  if (!WithinPixelCap(extent.width, extent.height)) {
    Refuse("the picture of " + std::to_string(extent.width) + " × " + std::to_string(extent.height) +
           " pixels is larger than the pixel cap");
  }

  // 1, 4 and 8 bits index a table of at most 2^depth entries; deeper pixels may carry a table for display only,
  // bounded like an 8-bit one so that the header block stays small.
  const uint64_t tableLimit = depth <= 8 ? (uint64_t{1} << depth) : 256;
  const uint64_t tableEntries = header.biClrUsed != 0 ? header.biClrUsed : (depth <= 8 ? tableLimit : 0);
  if (tableEntries > tableLimit) {
    Refuse("the colour table of " + std::to_string(header.biClrUsed) + " entries is longer than " +
           std::to_string(tableLimit));
  }
  // Masks follow a 40-byte header; the longer headers hold them inside.
  const uint64_t maskBytes = header.biCompression == SPI_BI_BITFIELDS && header.biSize == 40 ? 12 : 0;
  extent.headerBytes = static_cast<size_t>(uint64_t{header.biSize} + maskBytes + 4 * tableEntries);

  if (runLength) {
    if (header.biSizeImage == 0) Refuse("the run-length data has a size of 0");
    extent.pixelBytes = header.biSizeImage;
  } else {
    const uint64_t stride = (uint64_t{static_cast<uint32_t>(extent.width)} * depth + 31) / 32 * 4;
    const uint64_t needed = stride * static_cast<uint64_t>(extent.height);
    if (header.biSizeImage < needed) {
      Refuse("the pixel block of " + std::to_string(header.biSizeImage) + " bytes is smaller than the " +
             std::to_string(needed) + " the picture needs");
    }
    extent.pixelBytes = static_cast<size_t>(needed);
  }
  extent.adoptable = depth == 24 && header.biCompression == SPI_BI_RGB;
  return extent;
}

Picture PictureFromPluginBlocks(void* info, void* bits, SpiFreeFn release, std::shared_ptr<const void> keepAlive) {
  PluginBlock header(info, release);
  PluginBlock pixels(bits, release);
  if (info == nullptr || bits == nullptr) Refuse("it reported success without a picture");

  const size_t headerBlock = header.size();
  if (headerBlock < sizeof(SpiBitmapInfoHeader)) {
    Refuse("the header block of " + std::to_string(headerBlock) + " bytes is shorter than an info header");
  }
  SpiBitmapInfoHeader fields;
  std::memcpy(&fields, header.bytes(), sizeof fields);
  const PluginDibExtent extent = CheckPluginDib(fields);
  if (headerBlock < extent.headerBytes) {
    Refuse("the header block of " + std::to_string(headerBlock) + " bytes is shorter than the " +
           std::to_string(extent.headerBytes) + " its header, masks and colour table take");
  }
  if (pixels.size() < extent.pixelBytes) {
    Refuse("the pixel block of " + std::to_string(pixels.size()) + " bytes is shorter than the " +
           std::to_string(extent.pixelBytes) + " its header promises");
  }
  if (extent.adoptable) {
    // The rows are a 24-bit picture's rows already (same stride): keep the block and give it back later.
    return Picture::Adopt(pixels.Take(), release, extent.width, extent.height, !extent.topDown,
                          std::move(keepAlive));
  }
  const std::span headerBytes(header.bytes(), extent.headerBytes);
  const std::span pixelBytes(pixels.bytes(), extent.pixelBytes);
  RefuseColourlessBitFields(ReadDibLayout(headerBytes, pixelBytes.size()));
  return DecodeDib(headerBytes, pixelBytes, FourthByte::kStraightAlpha);
}

}  // namespace quoddle
