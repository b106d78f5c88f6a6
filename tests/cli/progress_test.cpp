// The progress bar's line: fitted to the terminal's width in columns, where a wide character takes two.
#include "cli/progress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace quoddle::cli {
namespace {

// The columns a line of printable UTF-8 takes, as a terminal draws it: the characters these tests use are
// ASCII (one), CJK ideographs (two) and a combining acute accent (none).
size_t TerminalColumns(const std::string& line) {
  size_t columns = 0;
  for (size_t at = 0; at < line.size();) {
    const auto lead = static_cast<unsigned char>(line[at]);
    if (lead < 0x80) {
      columns += 1;
      at += 1;
    } else if (lead == 0xCC) {  // U+0300 … U+033F, combining
      at += 2;
    } else {
      columns += 2;
      at += 3;
    }
  }
  return columns;
}

TEST(BatchProgress, TheBarFitsItsWidthInColumnsWhateverTheName) {
  const std::string wide = "\xe5\x86\x99\xe7\x9c\x9f";  // two ideographs, four columns
  const std::string accented = "cafe\xcc\x81";         // five bytes, four columns
  const std::string names[] = {"photo.jpg", wide + wide + wide + wide + wide + ".jpg", accented + ".png",
                               std::string(300, 'x') + wide};
  const std::chrono::seconds elapsed(3);
  for (const std::string& name : names) {
    for (size_t width = 40; width <= 120; width += 1) {
      const std::string line = BatchProgress::BarText(7, 200, elapsed, name, width);
      EXPECT_LE(TerminalColumns(line), width - 1) << name << " in " << width;
      const std::string whole = BatchProgress::BarText(7, 200, elapsed, name, 1000);
      if (TerminalColumns(whole) < width) {
        EXPECT_EQ(line, whole) << "a name that fits is cut: " << name;
      }
    }
  }
}

TEST(BatchProgress, ALongNameKeepsItsEndAndNeverACharacterCutInTwo) {
  const std::string wide = "\xe5\x86\x99";  // one ideograph, two columns
  std::string name;
  for (int i = 0; i < 40; ++i) name += wide;
  const std::string line = BatchProgress::BarText(1, 2, std::chrono::seconds(1), name + ".jpg", 80);
  const size_t dots = line.find("...");
  ASSERT_NE(dots, std::string::npos) << line;
  const std::string kept = line.substr(dots + 3);
  EXPECT_EQ(kept.size() % 3, 1U) << "a character was cut: " << kept;  // whole ideographs, then ".jpg"
  EXPECT_EQ(kept.substr(kept.size() - 4), ".jpg");
  EXPECT_GE(TerminalColumns(line), 78U) << "the name should fill what is left: " << line;
}

}  // namespace
}  // namespace quoddle::cli
