// The parts of GetPictureInfo and GetPicture that depend on the header alone, the same for every reader.
#include "picture_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "bitmap/dib_layout.h"

namespace quoddle::plugin {

// Turns a reader's PictureHeader into what the host receives: info fields, a DIB with its palette,
// the finished blocks and the colour description. In ReadPicture, AllocateRows sizes the
// DibBlocks, the reader's ReadRows fills them, and FinishPicture completes the same object.
// BitCount ties the row form to the allocation, so 32-bit rows exist only until compositing.
uint16_t BitCount(PixelForm form) {
  switch (form) {
    case PixelForm::kIndexed:
      return 8;
    case PixelForm::kBgr:
      break;
    case PixelForm::kBgra:
      return 32;
  }
  return 24;
}

// Leaves `depth` to the reader; each entry's fourth byte keeps its zero from the header's
// initialiser.
void PictureHeader::UseGrayPalette() {
  form = PixelForm::kIndexed;
  paletteCount = 256;
  for (uint32_t v = 0; v < paletteCount; ++v) {
    const auto level = static_cast<uint8_t>(v);
    SetColour(v, level, level, level);
  }
}

void DescribePicture(const PictureHeader& header, SpiPictureInfo& info) {
  info.width = static_cast<int32_t>(header.width);
  info.height = static_cast<int32_t>(header.height);
  info.colorDepth = header.depth;
  info.xDensity = header.xDensity;
  info.yDensity = header.yDensity;
}

int32_t AllocateRows(const PictureHeader& header, DibBlocks& dib) {
  const bool indexed = header.form == PixelForm::kIndexed;
  const int32_t result = dib.Allocate(header.width, header.height, BitCount(header.form),
                                      indexed ? header.paletteCount : 0);
  if (result == SPI_SUCCESS && indexed) {
    // Four bytes an entry: 16 colours copy 64 bytes. paletteCount must not exceed 256, the array's
    // 1024 bytes.
    std::memcpy(dib.Palette(), header.palette.data(), size_t{4} * header.paletteCount);
  }
  return result;
}

int32_t FinishPicture(const PictureHeader& header, DibBlocks& dib, Progress& progress, void** bitmapInfo,
                      void** bitmapBits) {
  if (header.form == PixelForm::kBgra) dib.CompositeOverWhite();
  // A stop here returns before HandOver, so the output pointers are not set.
  if (progress.StoppedAtEnd()) return SPI_ABORTED;
  dib.HandOver(bitmapInfo, bitmapBits);
  return SPI_SUCCESS;
}

int32_t HandOverColour(const PictureColour& found, SpiPictureColour& colour) {
  SpiPictureColour out{};
  out.kind = found.kind;
  if (found.kind == SPI_COLOUR_ICC) {
    // Succeeds with `colour` unchanged; the upper bound keeps the 32-bit profileSize exact.
    if (found.profile.empty() || found.profile.size() > UINT32_MAX) return SPI_SUCCESS;  // none to speak of
    out.profile = std::malloc(found.profile.size());
    if (out.profile == nullptr) return SPI_NO_MEMORY;
    std::memcpy(out.profile, found.profile.data(), found.profile.size());
    out.profileSize = static_cast<uint32_t>(found.profile.size());
  }
  out.primaries = found.primaries;
  out.transfer = found.transfer;
  out.matrix = found.matrix;
  out.fullRange = found.fullRange;
  out.gamma = found.gamma;
  std::copy(found.chromaticities.begin(), found.chromaticities.end(), out.chromaticities);
  // Assigned last, so a failed malloc leaves `colour` untouched; the profile block passes to its
  // holder.
  colour = out;
  return SPI_SUCCESS;
}

}  // namespace quoddle::plugin
