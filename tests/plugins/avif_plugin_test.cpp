// avif.spi: the shared plug-in behaviour. Its reader is heif.spi's: the brands, depths and refusals are tested in
// heif_plugin_test.cpp, and the reference decodes of both formats in heif_reference_test.cpp.
#include <gtest/gtest.h>

#include "heif_files.h"
#include "plugin_contract.h"

namespace quoddle::test {
namespace {

std::vector<uint8_t> HugeAvif() { return WithSides("formats/avif/lossy.avif", 45, 33, 20000, 20000); }

const PluginUnderTest kPlugin{"avif.spi", "*.avif", "AVIF file", {".avif"},
                              {"formats/avif/lossy.avif", "formats/avif/alpha.avif"}, HugeAvif};
INSTANTIATE_TEST_SUITE_P(Shipped, PluginContract, ::testing::Values(kPlugin), PluginName);

}  // namespace
}  // namespace quoddle::test
