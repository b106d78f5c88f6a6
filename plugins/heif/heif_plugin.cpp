// heif.spi: the primary image of a HEIF file (HEIC: HEVC-coded) through libheif, with the reader it shares with
// avif.spi (heif_reader.h). Files whose ftyp names an AVIF brand are left to avif.spi.
#include "heif_reader.h"
#include "spi_exports.h"

namespace quoddle::plugin {
namespace {

constexpr Format kFormats[] = {{"*.heic;*.heif;*.hif", "HEIF file"}};

}  // namespace

const PluginDefinition kPluginDefinition =
    PluginOf<HeifFamilyReader<BrandFamily::kHeif>>("Quoddle HEIF reader (libheif)", kFormats);

}  // namespace quoddle::plugin
