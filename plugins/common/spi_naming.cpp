// The two exports a plug-in answers from its definition alone, the same in its front and its decoder:
// GetPluginInfo and IsSupported.
#include "spi_exports.h"

using namespace quoddle::plugin;

extern "C" {

SPI_EXPORT int32_t GetPluginInfo(int32_t infono, char* buf, int32_t buflen) {
  return Guarded([&] {
    return PluginInfo(infono, buf, buflen, kPluginDefinition.name, kPluginDefinition.formats);
  });
}

SPI_EXPORT int32_t IsSupported(const char*, const void* head) {
  return head != nullptr && kPluginDefinition.isFormat(static_cast<const uint8_t*>(head), SPI_HEAD_SIZE) ? 1 : 0;
}

}  // extern "C"
