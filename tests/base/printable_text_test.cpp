// Names made printable: control characters and bad bytes escaped, other UTF-8 text left alone.
#include "base/printable_text.h"

#include <gtest/gtest.h>

namespace quoddle {
namespace {

// Escapes go byte by byte, also for a whole character: U+009B is stored as C2 9B and becomes two
// escapes. After a bad lead byte the next byte is judged afresh. Backslashes pass unchanged, so
// the output cannot be turned back into the name for certain.
TEST(PrintableName, EscapesControlsAndBadBytesAndKeepsOtherText) {
  const struct {
    const char* name;
    // A std::string, since a name may hold a NUL: that case gives its length, 4, because a plain
    // literal would end at the NUL.
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", "/home/ann/photo.jpg", "/home/ann/photo.jpg"},
      {"empty", "", ""},
      {"escape sequence", "a\x1b[31mb", "a\\x1b[31mb"},
      {"line ends and tab", "a\nb\rc\td", "a\\x0ab\\x0dc\\x09d"},
      {"NUL and DEL", std::string("a\0b\x7f", 4), "a\\x00b\\x7f"},
      {"C1 control CSI", "a\xC2\x9B" "2J", "a\\xc2\\x9b2J"},
      {"C1 range ends", "\xC2\x80\xC2\x9F\xC2\xA0", "\\xc2\\x80\\xc2\\x9f\xC2\xA0"},  // U+00A0 is no control
      {"two-byte letter", "Bild \xC3\xA4", "Bild \xC3\xA4"},
      {"four-byte", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"latin-1 byte", "caf\xE9.jpg", "caf\\xe9.jpg"},
      {"lone lead byte at the end", "a\xC3", "a\\xc3"},
      {"lead byte before a control", "\xC3\x1b", "\\xc3\\x1b"},
      {"overlong slash", "\xC0\xAF", "\\xc0\\xaf"},
      {"surrogate", "\xED\xA0\x80", "\\xed\\xa0\\x80"},
      {"backslash stays", "a\\x1b", "a\\x1b"},
  };
  for (const auto& c : cases) EXPECT_EQ(PrintableName(c.in), c.out) << c.name;
}

}  // namespace
}  // namespace quoddle
