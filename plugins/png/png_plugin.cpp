// The PNG import plug-in: its name, formats and reader (png_reader.cpp), made into exports by spi_exports.cpp.
#include <array>

#include "png_reader.h"
#include "spi_exports.h"

namespace quoddle::plugin {

namespace {

constexpr std::array kFormats = {Format{"*.png", "PNG file"}};

}  // namespace

const PluginDefinition kPluginDefinition = {"Quoddle PNG reader (libpng)", kFormats, IsPng, ReadPngInfo,
                                            ReadIntoBlocks<ReadPngPicture>};

}  // namespace quoddle::plugin
