// Plug-in information strings: a bounded read and UTF-8 repair.
#include "input/info_text.h"

#include <array>
#include <cstring>
#include <utility>

#include "base/printable_text.h"

namespace quoddle {

namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

std::string_view Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace

std::string ValidUtf8(std::string_view text) {
  std::string valid;
  valid.reserve(text.size());
  // Well-formed runs are copied whole; each bad byte becomes one U+FFFD.
  size_t runStart = 0;
  size_t at = 0;
  while (at < text.size()) {
    const size_t length = Utf8SequenceLength(text, at);
    if (length != 0) {
      at += length;
      continue;
    }
    valid.append(text.substr(runStart, at - runStart)).append(kReplacement);
    runStart = ++at;
  }
  valid.append(text.substr(runStart));
  return valid;
}

std::optional<std::string> ReadInfoString(SpiGetPluginInfoFn getPluginInfo, int32_t number) {
  // One byte more than the plug-in is told about, so the text always ends inside the buffer.
  std::array<char, kInfoBufferSize + 1> buffer{};
  if (getPluginInfo(number, buffer.data(), kInfoBufferSize) <= 0) return std::nullopt;
  return ValidUtf8(std::string_view(buffer.data(), ::strnlen(buffer.data(), kInfoBufferSize)));
}

PluginStrings ReadPluginStrings(SpiGetPluginInfoFn getPluginInfo) {
  PluginStrings strings;
  // The version comes first: nothing else is asked of a library that does not say what it is.
  strings.version = ReadInfoString(getPluginInfo, 0).value_or("");
  if (strings.version.empty()) return strings;
  strings.name = ReadInfoString(getPluginInfo, 1).value_or("");
  for (int32_t k = 0; k < kMaxPluginFormats; ++k) {
    std::optional<std::string> masks = ReadInfoString(getPluginInfo, 2 * k + 2);
    if (!masks) break;
    std::optional<std::string> description = ReadInfoString(getPluginInfo, 2 * k + 3);
    if (!description) break;
    strings.extNames.push_back(std::move(*masks));
    strings.fileTypes.push_back(std::move(*description));
  }
  return strings;
}

bool MasksNameExtension(std::string_view masks, std::string_view extension) {
  if (extension.empty()) return false;
  // Only masks of the form "*.ext" name an extension.
  size_t start = 0;
  while (start <= masks.size()) {
    size_t end = masks.find(';', start);
    if (end == std::string_view::npos) end = masks.size();
    const std::string_view mask = Trimmed(masks.substr(start, end - start));
    if (mask.size() > 2 && mask.substr(0, 2) == "*." && SameIgnoringCase(mask.substr(2), extension)) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace quoddle
