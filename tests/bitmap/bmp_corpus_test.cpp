// Bitmap files from the test corpora: the BMP suite's good files against their reference PNGs and its bad files,
// the PNG suite's Paint.NET conversions (v5 headers, bit fields, alpha) against their decoded pixels, the
// photographs, and mangled copies of the good files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/error.h"
#include "bitmap/bmp_file.h"
#include "picture/alpha.h"
#include "support/png_reference.h"

namespace quoddle {
namespace {

std::string DataPath(const std::string& relative) { return std::string(QUODDLE_TESTDATA_DIR) + "/" + relative; }

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

using ManifestRow = std::map<std::string, std::string>;

// A tab-separated manifest with a header line, one map per row.
std::vector<ManifestRow> ReadManifest(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> columns;
  std::vector<ManifestRow> rows;
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> cells;
    std::stringstream split(line);
    for (std::string cell; std::getline(split, cell, '\t');) cells.push_back(cell);
    if (columns.empty()) {
      columns = cells;
      continue;
    }
    ManifestRow row;
    for (size_t i = 0; i < columns.size(); ++i) row[columns[i]] = i < cells.size() ? cells[i] : "";
    rows.push_back(row);
  }
  return rows;
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::stringstream split(text);
  for (std::string word; split >> word;) words.push_back(word);
  return words;
}

// The largest channel difference between a picture and an RGBA reference composited over white, or 256 when the
// sides differ.
int MaxDifference(const Picture& picture, const test::Rgba& reference) {
  if (picture.width() != reference.width || picture.height() != reference.height ||
      reference.samples.size() != 4 * size_t(reference.width) * reference.height) {
    return 256;
  }
  int worst = 0;
  for (int32_t y = 0; y < picture.height(); ++y) {
    for (int32_t x = 0; x < picture.width(); ++x) {
      const uint8_t* ours = picture.row(y) + 3 * x;
      const uint8_t* theirs = reference.at(x, y);
      for (int c = 0; c < 3; ++c) {
        worst = std::max(worst, std::abs(ours[c] - OverWhite(theirs[2 - c], theirs[3])));
      }
    }
  }
  return worst;
}

TEST(BmpSuite, GoodFilesMatchTheirReferences) {
  const auto manifest = ReadManifest(DataPath("bmpsuite/manifest.tsv"));
  ASSERT_FALSE(manifest.empty());
  for (const auto& row : manifest) {
    const std::string& file = row.at("file");
    if (file.rfind("g/", 0) != 0) continue;
    // Where a file has two references, the one ending in "-e" is the picture as stored.
    std::vector<std::string> refs = Words(row.at("ref"));
    const auto exact = std::find_if(refs.begin(), refs.end(), [](const auto& r) { return r.find("-e.") != r.npos; });
    const std::string ref = exact != refs.end() ? *exact : refs.at(0);
    // 5- and 6-bit channels scale by rounding here and by bit replication in the references.
    const int tolerance = file.find("rgb16") != std::string::npos ? 1 : 0;
    try {
      const Picture picture = ReadBitmapFile(ReadBytes(DataPath("bmpsuite/" + file)));
      EXPECT_EQ("decode " + std::to_string(picture.width()) + "x" + std::to_string(picture.height()),
                row.at("expected"))
          << file;
      EXPECT_LE(MaxDifference(picture, test::ReadPng(DataPath("bmpsuite/" + ref))), tolerance) << file << " vs " << ref;
    } catch (const FormatError& e) {
      ADD_FAILURE() << file << ": " << e.what();
    }
  }
}

// Each bad file either decodes (where the manifest allows it) or is refused for the reason given here.
TEST(BmpSuite, BadFilesAreRefusedOrDecodeSafely) {
  const char* const kDecodes = "";
  const std::map<std::string, std::string> outcomes = {
      {"b/badbitcount.bmp", "depth of 30000 bits"},
      {"b/badbitssize.bmp", kDecodes},  // biSizeImage is never trusted
      {"b/baddens1.bmp", kDecodes},
      {"b/baddens2.bmp", kDecodes},
      {"b/badfilesize.bmp", kDecodes},  // nor is bfSize
      {"b/badheadersize.bmp", "header size 66"},
      {"b/badpalettesize.bmp", "more than the 256"},
      {"b/badplanes.bmp", "planes"},
      {"b/badrle.bmp", kDecodes},
      {"b/badrle4.bmp", kDecodes},
      {"b/badrle4bis.bmp", kDecodes},
      {"b/badrle4ter.bmp", kDecodes},
      {"b/badrlebis.bmp", kDecodes},
      {"b/badrleter.bmp", kDecodes},
      {"b/badwidth.bmp", "width -127 is not positive"},
      {"b/pal8badindex.bmp", kDecodes},
      {"b/reallybig.bmp", "exceed the limit"},
      {"b/rgb16-880.bmp", kDecodes},
      {"b/rletopdown.bmp", "top-down"},
      {"b/shortfile.bmp", "pixel data is truncated"},
  };
  for (const auto& row : ReadManifest(DataPath("bmpsuite/manifest.tsv"))) {
    const std::string& file = row.at("file");
    if (file.rfind("b/", 0) != 0) continue;
    ASSERT_TRUE(outcomes.contains(file)) << file;
    const std::string& reason = outcomes.at(file);
    try {
      const Picture picture = ReadBitmapFile(ReadBytes(DataPath("bmpsuite/" + file)));
      EXPECT_EQ(reason, kDecodes) << file << " decoded";
      const std::string size = std::to_string(picture.width()) + "x" + std::to_string(picture.height());
      EXPECT_EQ(row.at("expected"), "either: reject or decode " + size) << file;
      if (!row.at("ref").empty()) {
        EXPECT_LE(MaxDifference(picture, test::ReadPng(DataPath("bmpsuite/" + row.at("ref")))), 1) << file;
      }
    } catch (const FormatError& e) {
      EXPECT_NE(reason, kDecodes) << file << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << file << ": " << e.what();
    }
  }
}

TEST(PngSuite, PaintNetBitmapsMatchTheDecodedPixelsOverWhite) {
  int compared = 0;
  for (const auto& row : ReadManifest(DataPath("pngsuite/manifest.tsv"))) {
    const std::string& bmp = row.at("bmp_conversion");
    if (bmp.empty()) continue;
    // The 8-bit reduction where the original has 16-bit samples and there is one.
    std::vector<std::string> jsons = Words(row.at("json_rgba"));
    const auto to8 = std::find_if(jsons.begin(), jsons.end(), [](const auto& j) { return j.find("_to8") != j.npos; });
    const std::string json = to8 != jsons.end() ? *to8 : jsons.at(0);
    const int sampleBits = to8 == jsons.end() && row.at("bit_depth") == "16" ? 16 : 8;
    try {
      const Picture picture = ReadBitmapFile(ReadBytes(DataPath("pngsuite/" + bmp)));
      EXPECT_EQ(picture.width(), std::stoi(row.at("width"))) << bmp;
      EXPECT_EQ(picture.height(), std::stoi(row.at("height"))) << bmp;
      const auto reference =
          test::ReadRgbaJson(DataPath("pngsuite/" + json), picture.width(), picture.height(), sampleBits);
      EXPECT_LE(MaxDifference(picture, reference), 1) << bmp << " vs " << json;
      ++compared;
    } catch (const FormatError& e) {
      ADD_FAILURE() << bmp << ": " << e.what();
    }
  }
  EXPECT_GT(compared, 0);
}

TEST(Photos, ChelseaBitmapsOpen) {
  const Picture rgb24 = ReadBitmapFile(ReadBytes(DataPath("photos/chelsea-rgb24.bmp")));
  EXPECT_EQ(MaxDifference(rgb24, test::ReadPng(DataPath("photos/chelsea.png"))), 0);
  const Picture pal8 = ReadBitmapFile(ReadBytes(DataPath("photos/chelsea-pal8.bmp")));
  EXPECT_EQ(pal8.width(), 451);
  EXPECT_EQ(pal8.height(), 300);
  // The quantised colours stay close to the photograph.
  EXPECT_LT(MaxDifference(pal8, test::ReadPng(DataPath("photos/chelsea.png"))), 128);
}

// Cut and corrupted copies of every good file: each one decodes or is refused with a FormatError, and nothing else
// escapes (the sanitizer build checks that no read or write leaves its buffer).
TEST(BmpSuite, MangledFilesDecodeOrAreRefused) {
  std::mt19937 random(20240601);
  const uint8_t kInteresting[] = {0x00, 0x01, 0x02, 0x7F, 0x80, 0xFE, 0xFF};
  const auto survives = [](const std::vector<uint8_t>& file) {
    try {
      const Picture picture = ReadBitmapFile(file);
      return picture.width() > 0 && picture.height() > 0;
    } catch (const FormatError&) {
      return true;
    }
  };
  for (const auto& row : ReadManifest(DataPath("bmpsuite/manifest.tsv"))) {
    const std::vector<uint8_t> original = ReadBytes(DataPath("bmpsuite/" + row.at("file")));
    ASSERT_FALSE(original.empty()) << row.at("file");
    // Every cut through the headers and the colour table, and a few through the pixels.
    const size_t headerEnd = std::min<size_t>(original.size(), 14 + 124 + 1024 + 16);
    for (size_t size = 0; size < original.size(); size += size < headerEnd ? 1 : original.size() / 7 + 1) {
      const std::vector<uint8_t> cut(original.begin(), original.begin() + static_cast<ptrdiff_t>(size));
      EXPECT_TRUE(survives(cut)) << row.at("file") << " cut at " << size;
    }
    // Single and paired byte changes, half of them in the headers.
    for (int trial = 0; trial < 400; ++trial) {
      std::vector<uint8_t> mangled = original;
      for (int change = 0; change <= trial % 2; ++change) {
        const size_t limit = random() % 2 == 0 ? std::min<size_t>(mangled.size(), 70) : mangled.size();
        const size_t at = random() % limit;
        mangled[at] = random() % 2 == 0 ? kInteresting[random() % std::size(kInteresting)] : uint8_t(random());
      }
      EXPECT_TRUE(survives(mangled)) << row.at("file") << " trial " << trial;
    }
  }
}

}  // namespace
}  // namespace quoddle
