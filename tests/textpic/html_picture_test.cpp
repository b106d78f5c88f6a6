// The HTML text picture: the same characters as the text picture, escaped, in merged colour runs.
#include "textpic/html_picture.h"

#include <gtest/gtest.h>

#include "support/pictures.h"
#include "textpic/text_picture.h"

namespace quoddle {
namespace {

// The text a browser shows for the page's <pre>: tags removed, entities decoded.
std::string PreText(const std::string& page) {
  const size_t start = page.find("<pre>") + 5;
  const std::string body = page.substr(start, page.find("</pre>") - start);
  std::string text;
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '<') {
      i = body.find('>', i);
      continue;
    }
    if (body[i] == '&') {
      const size_t end = body.find(';', i);
      const std::string entity = body.substr(i, end - i + 1);
      text += entity == "&amp;" ? '&' : entity == "&lt;" ? '<' : entity == "&gt;" ? '>' : entity == "&quot;" ? '"' : '\'';
      i = end;
      continue;
    }
    text += body[i];
  }
  return text;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

TEST(HtmlPicture, ShowsTheTextPictureCharacterForCharacter) {
  const TextPicture text = MakeTextPicture(test::RandomPicture(123, 77, 3), MakeGrayChars());
  const std::string page = MakeHtmlPage("photo.png", text);
  EXPECT_EQ(PreText(page), Joined(text.lines));
  EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(page.find("<meta charset=\"utf-8\">"), std::string::npos);
  EXPECT_NE(page.find("<title>photo.png</title>"), std::string::npos);
}

TEST(HtmlPicture, EscapesEveryCharacterHtmlGivesAMeaning) {
  GrayCharTable table{};
  const char hostile[] = "<&>\"'";
  for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>(hostile[i % 5]);
  const TextPicture text = MakeTextPicture(test::RandomPicture(80, 9, 4), table);
  const std::string page = MakeHtmlPage("x", text);
  EXPECT_EQ(PreText(page), Joined(text.lines));
  // Between the tags, no character that HTML reads as markup is left raw.
  const size_t start = page.find("<pre>") + 5;
  std::string between;
  for (size_t i = start; i < page.find("</pre>"); ++i) {
    if (page[i] == '<') i = page.find('>', i);
    else between += page[i];
  }
  EXPECT_EQ(between.find_first_of("<>\"'"), std::string::npos);
  for (size_t at = between.find('&'); at != std::string::npos; at = between.find('&', at + 1)) {
    EXPECT_TRUE(between.compare(at, 5, "&amp;") == 0 || between.compare(at, 4, "&lt;") == 0 ||
                between.compare(at, 4, "&gt;") == 0 || between.compare(at, 6, "&quot;") == 0 ||
                between.compare(at, 5, "&#39;") == 0);
  }
}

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
  flat.lines = TextLinesOf(flat.cells, MakeGrayChars());
  const std::string page = MakeHtmlPage("flat", flat);
  size_t spans = 0;
  for (size_t at = page.find("<span"); at != std::string::npos; at = page.find("<span", at + 1)) ++spans;
  EXPECT_EQ(spans, 1u);
  EXPECT_NE(page.find("color:#c80000"), std::string::npos);

  flat.cells.row(1)[3 * 40] = 1;  // one cell of another colour splits the run in three
  const std::string split = MakeHtmlPage("flat", flat);
  spans = 0;
  for (size_t at = split.find("<span"); at != std::string::npos; at = split.find("<span", at + 1)) ++spans;
  EXPECT_EQ(spans, 3u);
}

}  // namespace
}  // namespace quoddle
