// The desktop entry lists a MIME type for every format the shipped plug-ins and the bitmap reader read, and no
// other, so a file manager offers Quoddle for exactly the pictures it opens.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>

#include "input/spis.h"
#include "support/temp_folder.h"

namespace quoddle {
namespace {

// The MIME type of each extension a reader may name. A plug-in that names an extension missing here fails the
// test until its type is added, here and to the desktop entry.
const std::map<std::string, std::string> kMimeTypes = {
    {"bmp", "image/bmp"},   {"gif", "image/gif"},   {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"},
    {"jpe", "image/jpeg"},  {"jfif", "image/jpeg"}, {"png", "image/png"},  {"tif", "image/tiff"},
    {"tiff", "image/tiff"}, {"webp", "image/webp"}, {"heic", "image/heic"}, {"heif", "image/heif"},
    {"hif", "image/heif"},  {"avif", "image/avif"}, {"jxl", "image/jxl"},
};

std::set<std::string> Split(const std::string& text, char separator) {
  std::set<std::string> parts;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, separator);) {
    if (!part.empty()) parts.insert(part);
  }
  return parts;
}

std::string EntryValue(const std::string& entry, const std::string& key) {
  std::istringstream in(entry);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  }
  return {};
}

TEST(DesktopEntry, ListsTheMimeTypeOfEveryFormatTheReadersRead) {
  const std::string entry = test::ReadFile(QUODDLE_SOURCE_DIR "/src/app/quoddle.desktop");
  EXPECT_EQ(EntryValue(entry, "Exec"), "quoddle %f");

  std::set<std::string> expected = {"image/bmp"};  // the built-in bitmap reader
  const TSPIs plugins({{TSPISearchOption::spsAppPluginDir, QUODDLE_PLUGIN_BUILD_DIR}});
  ASSERT_GT(plugins.Count(), 0);
  for (int32_t i = 0; i < plugins.Count(); ++i) {
    for (const std::string& masks : plugins.GetPlugins(i).GetExtNames()) {
      for (const std::string& mask : Split(masks, ';')) {
        const std::string extension = mask.substr(mask.find('.') + 1);
        const auto type = kMimeTypes.find(extension);
        ASSERT_NE(type, kMimeTypes.end()) << plugins.GetPlugins(i).FileName() << " reads *." << extension;
        expected.insert(type->second);
      }
    }
  }
  EXPECT_EQ(Split(EntryValue(entry, "MimeType"), ';'), expected);
}

}  // namespace
}  // namespace quoddle
