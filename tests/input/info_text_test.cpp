// Plug-in information strings: UTF-8 repair of whatever bytes a plug-in writes.
#include "input/info_text.h"

#include <gtest/gtest.h>

namespace quoddle {
namespace {

// Feeds ValidUtf8 a table of byte strings and compares each result exactly. Well-formed sequences
// pass through unchanged, while each byte that belongs to none turns into its own U+FFFD: a
// refused three-byte sequence gives three marks, and "ok" followed by two bytes of a cut sequence
// gives two, not one.
TEST(ValidUtf8, KeepsWellFormedTextAndReplacesEachBadByte) {
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  const struct {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"ascii", "JPEG file (*.jpg)", "JPEG file (*.jpg)"},
      {"two-byte", "Bild \xC3\xA4", "Bild \xC3\xA4"},
      {"four-byte", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"lone lead byte", "a\xC3", "a" + r},
      {"lone continuation", "\x80x", r + "x"},
      {"overlong slash", "\xC0\xAF", r + r},
      {"overlong three-byte", "\xE0\x80\xAF", r + r + r},
      {"surrogate", "\xED\xA0\x80", r + r + r},
      {"past U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
      {"cut at the end", "ok\xE2\x82", "ok" + r + r},
      {"latin-1 text", "caf\xE9!", "caf" + r + "!"},
  };
  for (const auto& c : cases) EXPECT_EQ(ValidUtf8(c.in), c.out) << c.name;
}

}  // namespace
}  // namespace quoddle
