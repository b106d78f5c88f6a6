// Text from outside the program (file names, plug-in strings) made safe to print on a terminal or in a message.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quoddle {

// The length of the well-formed UTF-8 sequence that starts at `text[at]` (1 to 4), or 0 when a bad byte starts
// there. Overlong forms, surrogates and code points past U+10FFFF are bad (the ranges of RFC 3629). `at` must lie
// inside `text`.
size_t Utf8SequenceLength(std::string_view text, size_t at);

// `text` with every control character and every byte that is not part of well-formed UTF-8 written as \xNN
// (two lower-case hex digits a byte): bytes below 0x20, 0x7f, the C1 controls U+0080 … U+009F (both bytes of
// their UTF-8 form) and bad bytes. Everything else, other UTF-8 text and the backslash included, is left alone, so
// a name that needs no escaping prints as it is.
std::string PrintableName(std::string_view text);

}  // namespace quoddle
