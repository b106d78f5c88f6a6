// UTF-8 sequences and the escaping of names for messages.
#include "base/printable_text.h"

#include <cstdint>

namespace quoddle {

size_t Utf8SequenceLength(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[at + i]); };
  const uint8_t lead = byte(0);
  if (lead < 0x80) return 1;
  size_t length = 0;
  uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() - at < length || byte(1) < low || byte(1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

namespace {

void AppendEscaped(std::string& out, std::string_view bytes) {
  constexpr char kHex[] = "0123456789abcdef";
  for (const char c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    out += "\\x";
    out += kHex[b >> 4];
    out += kHex[b & 0x0F];
  }
}

// A control character: C0 (below 0x20), DEL, or a C1 control U+0080 … U+009F, whose UTF-8 form is C2 80 … C2 9F.
bool IsControl(std::string_view sequence) {
  const auto lead = static_cast<uint8_t>(sequence[0]);
  if (sequence.size() == 1) return lead < 0x20 || lead == 0x7F;
  return sequence.size() == 2 && lead == 0xC2 && static_cast<uint8_t>(sequence[1]) <= 0x9F;
}

}  // namespace

std::string PrintableName(std::string_view text) {
  std::string printable;
  printable.reserve(text.size());
  size_t runStart = 0;  // the start of the run of text that is copied as it is
  size_t at = 0;
  while (at < text.size()) {
    const size_t length = Utf8SequenceLength(text, at);
    if (length != 0 && !IsControl(text.substr(at, length))) {
      at += length;
      continue;
    }
    printable.append(text.substr(runStart, at - runStart));
    const size_t escaped = length != 0 ? length : 1;  // a bad byte is escaped alone; what follows is looked at anew
    AppendEscaped(printable, text.substr(at, escaped));
    at += escaped;
    runStart = at;
  }
  printable.append(text.substr(runStart));
  return printable;
}

}  // namespace quoddle
