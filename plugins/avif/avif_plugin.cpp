// avif.spi: the primary image of an AVIF file through libheif, with the reader it shares with heif.spi
// (plugins/heif/heif_reader.h): one library for both still-image formats of the same container.
#include "heif_reader.h"
#include "spi_exports.h"

namespace quoddle::plugin {
namespace {

constexpr Format kFormats[] = {{"*.avif", "AVIF file"}};

}  // namespace

const PluginDefinition kPluginDefinition =
    PluginOf<HeifFamilyReader<BrandFamily::kAvif>>("Quoddle AVIF reader (libheif)", kFormats);

}  // namespace quoddle::plugin
