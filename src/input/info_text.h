// Reading the strings a plug-in reports under its information numbers, without trusting the plug-in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "input/spi_api.h"

namespace quoddle {

// Bytes of the buffer the host hands GetPluginInfo (the interface asks for at least 256).
inline constexpr int32_t kInfoBufferSize = 1024;
static_assert(kInfoBufferSize >= SPI_INFO_BUFFER_SIZE);

// `text` with every byte that is not part of a well-formed UTF-8 sequence replaced by U+FFFD.
std::string ValidUtf8(std::string_view text);

// Calls GetPluginInfo(number) with a zeroed buffer and returns the string it wrote, as valid UTF-8, or nothing
// when the call returns 0 or less. A plug-in that forgets the terminating NUL is read up to the buffer's end.
std::optional<std::string> ReadInfoString(SpiGetPluginInfoFn getPluginInfo, int32_t number);

}  // namespace quoddle
