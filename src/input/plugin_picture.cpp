// Plug-in output through the bitmap decoder, with the 24-bit rows adopted as they are.
#include "input/plugin_picture.h"

#include <malloc.h>

#include <span>
#include <utility>

#include "bitmap/dib.h"
#include "picture/error.h"

namespace quoddle {

namespace {

// A block a plug-in handed over, given back through its releaser unless someone takes it.
class PluginBlock {
 public:
  PluginBlock(void* block, size_t size, SpiFreeFn release) : block_(block), size_(size), release_(release) {}
  PluginBlock(const PluginBlock&) = delete;
  PluginBlock& operator=(const PluginBlock&) = delete;
  ~PluginBlock() {
    if (block_ != nullptr) release_(block_);
  }
  std::span<const uint8_t> bytes() const { return {static_cast<const uint8_t*>(block_), size_}; }
  uint8_t* Take() { return static_cast<uint8_t*>(std::exchange(block_, nullptr)); }

 private:
  void* block_;
  size_t size_;
  SpiFreeFn release_;
};

}  // namespace

Picture PictureFromPluginBlocks(void* info, void* bits, SpiFreeFn release, std::shared_ptr<const void> keepAlive) {
  // What a malloc'd block holds: at least what the plug-in asked for (exactly that under AddressSanitizer).
  const size_t infoBytes = info != nullptr ? ::malloc_usable_size(info) : 0;
  const size_t bitsBytes = bits != nullptr ? ::malloc_usable_size(bits) : 0;
  return PictureFromPluginBlocks(info, infoBytes, bits, bitsBytes, release, std::move(keepAlive));
}

Picture PictureFromPluginBlocks(void* info, size_t infoBytes, void* bits, size_t bitsBytes, SpiFreeFn release,
                                std::shared_ptr<const void> keepAlive) {
  PluginBlock header(info, infoBytes, release);
  PluginBlock pixels(bits, bitsBytes, release);
  if (info == nullptr || bits == nullptr) throw FormatError("it reported success without a picture");

  const DibLayout layout = ReadDibLayout(header.bytes(), pixels.bytes().size(), DibSource::kPluginBlocks);
  if (layout.bitCount == 24 && layout.compression == DibCompression::kRgb) {
    // The rows are a 24-bit picture's rows already (same stride): keep the block and give it back later.
    return Picture::Adopt(pixels.Take(), release, layout.width, layout.height, !layout.topDown,
                          std::move(keepAlive));
  }
  return DecodeDib(layout, header.bytes(), pixels.bytes(), FourthByte::kStraightAlpha);
}

}  // namespace quoddle
