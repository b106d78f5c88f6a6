// Reading the strings a plug-in reports under its information numbers, without trusting the plug-in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Format pairs read from one plug-in at most: a plug-in that answers every information number cannot keep the
// host reading for ever.
inline constexpr int32_t kMaxPluginFormats = 256;

// What a plug-in says about itself. Entry k of both lists describes format k.
struct PluginStrings {
  std::string version;  // information number 0; empty when the plug-in gives none
  std::string name;     // number 1; empty when the plug-in gives none
  std::vector<std::string> extNames;   // 2k + 2: the masks ("*.jpg;*.jpeg")
  std::vector<std::string> fileTypes;  // 2k + 3: the description ("JPEG file")
};

// Reads the version first and, only when there is one, the name and the format pairs for k = 0, 1, 2 … until a
// call of a pair returns 0 or less (at most kMaxPluginFormats pairs).
PluginStrings ReadPluginStrings(SpiGetPluginInfoFn getPluginInfo);

// True when one of the masks of the list `masks` ("*.jpg;*.jpeg") is "*.ext" for `extension` (without the dot),
// compared without regard to ASCII case.
bool MasksNameExtension(std::string_view masks, std::string_view extension);

}  // namespace quoddle
