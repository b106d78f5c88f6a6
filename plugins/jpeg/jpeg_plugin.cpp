// The JPEG import plug-in: its name, formats and reader (jpeg_reader.cpp), made into exports by spi_exports.cpp.
#include <array>

#include "jpeg_reader.h"
#include "spi_exports.h"

namespace quoddle::plugin {

namespace {

constexpr std::array kFormats = {Format{"*.jpg;*.jpeg;*.jpe;*.jfif", "JPEG file"}};

}  // namespace

const PluginDefinition kPluginDefinition = {"Quoddle JPEG reader (libjpeg-turbo)", kFormats, IsJpeg, ReadJpegInfo,
                                            ReadIntoBlocks<ReadJpegPicture>};

}  // namespace quoddle::plugin
