// The HTML text picture: the same characters as the text picture, escaped, in merged colour runs.
#include "textpic/html_picture.h"

#include <gtest/gtest.h>

#include "support/pictures.h"
#include "textpic/text_picture.h"

namespace quoddle {
namespace {

// The text a browser shows for the page's <pre>: tags removed, entities decoded.
std::string PreText(const std::string& page) {
  // Five is the length of "<pre>", so the body starts at the first character after the tag. The
  // page must hold both the opening and the closing tag.
  const size_t start = page.find("<pre>") + 5;
  const std::string body = page.substr(start, page.find("</pre>") - start);
  std::string text;
  for (size_t i = 0; i < body.size(); ++i) {
    // Moving i to the '>' and letting the loop's ++i step past it drops the whole tag. Line ends
    // stand outside the tags and are kept, so the result can be compared with Joined().
    if (body[i] == '<') {
      i = body.find('>', i);
      continue;
    }
    if (body[i] == '&') {
      const size_t end = body.find(';', i);
      const std::string entity = body.substr(i, end - i + 1);
      // The entity is compared with its & and ; included. Whatever is not one of the four named
      // ones, &#39; among them, decodes to an apostrophe.
      text += entity == "&amp;" ? '&' : entity == "&lt;" ? '<' : entity == "&gt;" ? '>' : entity == "&quot;" ? '"' : '\'';
      i = end;
      continue;
    }
    text += body[i];
  }
  return text;
}

// Ends every line with a line end, the last one too, as the page's <pre> does; no lines give "",
// which matches an empty <pre>.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

TEST(HtmlPicture, ShowsTheTextPictureCharacterForCharacter) {
  const TextPicture text = MakeTextPicture(test::RandomPicture(123, 77, 3), MakeGrayChars());
  const std::string page = MakeHtmlPage("photo.png", text);
  EXPECT_EQ(PreText(page), Joined(text.lines));
  // rfind with position 0 can match only at the very start, so this asks that the page begins with
  // the doctype.
  EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(page.find("<meta charset=\"utf-8\">"), std::string::npos);
  EXPECT_NE(page.find("<title>photo.png</title>"), std::string::npos);
}

TEST(HtmlPicture, EscapesEveryCharacterHtmlGivesAMeaning) {
  GrayCharTable table{};
  const char hostile[] = "<&>\"'";
  // The remainder by 5 runs through the five characters and leaves out the string's closing null.
  // Each gray level thus maps to a character that needs escaping, whichever cells the random
  // picture holds.
  for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>(hostile[i % 5]);
  const TextPicture text = MakeTextPicture(test::RandomPicture(80, 9, 4), table);
  const std::string page = MakeHtmlPage("x", text);
  EXPECT_EQ(PreText(page), Joined(text.lines));
  // Between the tags, no character that HTML reads as markup is left raw.
  const size_t start = page.find("<pre>") + 5;
  // Unlike PreText, this drops the tags but keeps the entities undecoded, so that the escaping
  // itself can be examined.
  std::string between;
  for (size_t i = start; i < page.find("</pre>"); ++i) {
    if (page[i] == '<') i = page.find('>', i);
    else between += page[i];
  }
  // The ampersand is missing from this set because the entities start with one; the loop below
  // checks that each begins a known entity.
  EXPECT_EQ(between.find_first_of("<>\"'"), std::string::npos);
  for (size_t at = between.find('&'); at != std::string::npos; at = between.find('&', at + 1)) {
    EXPECT_TRUE(between.compare(at, 5, "&amp;") == 0 || between.compare(at, 4, "&lt;") == 0 ||
                between.compare(at, 4, "&gt;") == 0 || between.compare(at, 6, "&quot;") == 0 ||
                between.compare(at, 5, "&#39;") == 0);
  }
}

// The name tries to close the title and open a script element. The text picture has no lines, so
// the <pre> must come out empty.
TEST(HtmlPicture, HostileFileNameStaysInsideTheTitle) {
  const std::string name = "</title><script>alert('x')</script>&.png";
  const std::string page = MakeHtmlPage(name, TextPicture{});
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_NE(page.find("<title>&lt;/title&gt;&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;&amp;.png</title>"),
            std::string::npos);
  EXPECT_EQ(PreText(page), "");
}

TEST(HtmlPicture, RunsOfOneColourShareOneElement) {
  TextPicture flat{Picture(80, 3), {}};
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 80; ++x) flat.cells.row(y)[3 * x + 2] = 200;  // red 200, green and blue 0
  // The lines are derived from the cells, so the cells have to be painted first.
  flat.lines = TextLinesOf(flat.cells, MakeGrayChars());
  const std::string page = MakeHtmlPage("flat", flat);
  size_t spans = 0;
  for (size_t at = page.find("<span"); at != std::string::npos; at = page.find("<span", at + 1)) ++spans;
  // One element for all 240 cells: in this style a run carries on across line ends, unlike in the
  // filled style tested below.
  EXPECT_EQ(spans, 1u);
  EXPECT_NE(page.find("color:#c80000"), std::string::npos);

  // This changes only the blue byte of cell 40 in the middle line. The lines are not rebuilt, as
  // the split must come from the cells' colours: 120 cells before it, the one cell, and 119 after
  // it.
  flat.cells.row(1)[3 * 40] = 1;  // one cell of another colour splits the run in three
  const std::string split = MakeHtmlPage("flat", flat);
  spans = 0;
  for (size_t at = split.find("<span"); at != std::string::npos; at = split.find("<span", at + 1)) ++spans;
  EXPECT_EQ(spans, 3u);
}

// The search resumes one character after each match. Counting "<span" gives the opening tags only,
// since a closing tag has a slash after the '<'.
size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(HtmlPicture, CellsAreSquareSoThePageHasThePicturesProportions) {
  const std::string page = MakeHtmlPage("x", MakeTextPicture(test::RandomPicture(40, 30, 2), MakeGrayChars()));
  // Lines 10px apart and every character's advance topped up to 10px, in a bold face; the <pre> as wide as its
  // lines. The browser test (tests/cli/e2e_html_chromium.sh) measures the result.
  EXPECT_NE(page.find("font: bold 12px/10px "), std::string::npos) << page.substr(0, 600);
  EXPECT_NE(page.find("letter-spacing: calc(10px - 1ch)"), std::string::npos);
  EXPECT_NE(page.find("width: max-content"), std::string::npos);
  EXPECT_NE(page.find("background: #ffffff"), std::string::npos);
}

TEST(HtmlPicture, EachStyleShowsTheSameTextPicture) {
  const TextPicture text = MakeTextPicture(test::RandomPicture(90, 50, 8), MakeGrayChars(), TextLayout{30, 2'000'000});
  // The style's values are coloured, dark and fill, in that order. Only dark changes the page's
  // background and default letter colour. Fill without colour has no row here because MakeHtmlPage
  // refuses it, as the last check shows for the light page.
  const struct {
    HtmlStyle style;
    const char* background;
    const char* colour;
  } styles[] = {{{true, false, false}, "#ffffff", "#000000"}, {{true, true, false}, "#000000", "#ffffff"},
                {{false, false, false}, "#ffffff", "#000000"}, {{false, true, false}, "#000000", "#ffffff"},
                {{true, false, true}, "#ffffff", "#000000"},   {{true, true, true}, "#000000", "#ffffff"}};
  for (const auto& s : styles) {
    const std::string page = MakeHtmlPage("photo.png", text, s.style);
    // Three digits name the failing style: "101" is coloured, light and filled.
    const std::string name = std::to_string(s.style.coloured) + std::to_string(s.style.dark) +
                             std::to_string(s.style.fill);
    EXPECT_EQ(PreText(page), Joined(text.lines)) << name;
    EXPECT_NE(page.find(std::string("body { margin: 0; background: ") + s.background), std::string::npos) << name;
    EXPECT_NE(page.find(std::string("color: ") + s.colour + "; }"), std::string::npos) << name;
    // Comparing two booleans checks both directions: coloured pages must have spans and uncoloured
    // ones must have none.
    EXPECT_EQ(page.find("<span") != std::string::npos, s.style.coloured) << name;
    EXPECT_EQ(page.find("display: inline-block") != std::string::npos, s.style.fill) << name;
  }
  EXPECT_THROW(MakeHtmlPage("x", text, HtmlStyle{false, false, true}), std::invalid_argument);
}

TEST(HtmlPicture, AFilledCellHasItsColourBehindALetterInAShadeOfIt) {
  // The lines are written by hand instead of derived from the cells, so the expected markup does
  // not depend on the gray table.
  TextPicture flat{Picture(4, 2), {"@@::", "@@::"}};
  for (int32_t y = 0; y < 2; ++y) {
    for (int32_t x = 0; x < 4; ++x) {
      uint8_t* cell = flat.cells.row(y) + 3 * x;
      cell[0] = x < 2 ? 0x20 : 0xF0, cell[1] = x < 2 ? 0x40 : 0xE1, cell[2] = x < 2 ? 0x81 : 0xFF;  // blue, green, red
    }
  }
  // On a light page the letter is the cell's colour halved, rounded down: 0x81 (129) gives 64,
  // which is 0x40, and 0xff gives 0x7f.
  const std::string light = MakeHtmlPage("f", flat, HtmlStyle{true, false, true});
  const size_t pre = light.find("<pre>") + 5;
  // A run never crosses a line end: an inline block holding one would be two lines high.
  EXPECT_EQ(light.substr(pre, light.find("</pre>") - pre),
            "<span style=\"background:#814020;color:#402010\">@@</span>"
            "<span style=\"background:#ffe1f0;color:#7f7078\">::</span>\n"
            "<span style=\"background:#814020;color:#402010\">@@</span>"
            "<span style=\"background:#ffe1f0;color:#7f7078\">::</span>\n");
  // On a dark page the letter lies halfway to white instead: (0x81 + 255) / 2 is 192, or 0xc0, and
  // (0x40 + 255) / 2 rounds down to 159, or 0x9f.
  const std::string dark = MakeHtmlPage("f", flat, HtmlStyle{true, true, true});
  EXPECT_NE(dark.find("<span style=\"background:#814020;color:#c09f8f\">@@</span>"), std::string::npos);
  // Two colours on each of two lines make four runs, because a filled run stops at the line end.
  EXPECT_EQ(Count(dark, "<span"), 4u);
}

}  // namespace
}  // namespace quoddle
