// What the fuzz targets do with one input, shared with the test that replays tests/data/regressions/.
//
// Each driver hands raw bytes to one reader and accepts the reader's own refusal; anything else that escapes (an
// exception of another kind, a crash, a sanitizer report) is a finding.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "bitmap/bmp_file.h"
#include "bitmap/dib.h"
#include "input/info_text.h"
#include "input/plugin_rows.h"
#include "input/spi.h"

namespace quoddle::fuzz {

// A DIB as two blocks. A bitmap file ("BM") gives its header block [14, bfOffBits) and its pixel block
// [bfOffBits, end), so the bitmap corpora seed the targets unchanged; any other input starts with the header
// block's length (2 bytes, little-endian) and the rest is the pixel block.
struct DibInput {
  std::span<const uint8_t> header;
  std::span<const uint8_t> pixels;
};

inline std::optional<DibInput> SplitDibInput(std::span<const uint8_t> input) {
  if (input.size() < 2) return std::nullopt;
  if (IsBitmapFile(input)) {
    if (input.size() < 14) return std::nullopt;
    const size_t offset = input[10] | size_t{input[11]} << 8 | size_t{input[12]} << 16 | size_t{input[13]} << 24;
    const size_t split = offset < 14 ? 14 : offset > input.size() ? input.size() : offset;
    return DibInput{input.subspan(14, split - 14), input.subspan(split)};
  }
  const size_t length = input[0] | size_t{input[1]} << 8;
  const auto rest = input.subspan(2);
  const size_t split = length < rest.size() ? length : rest.size();
  return DibInput{rest.first(split), rest.subspan(split)};
}

// The bitmap decoder: a bitmap file through ReadBitmapFile, anything else as the two blocks of a DIB.
inline void DriveBitmapDecoder(std::span<const uint8_t> input) {
  try {
    if (IsBitmapFile(input)) {
      ReadBitmapFile(input);
    } else if (const auto dib = SplitDibInput(input)) {
      DecodeDib(dib->header, dib->pixels, FourthByte::kStraightAlpha);
    }
  } catch (const FormatError&) {
  }
}

// The checks of plug-in output: the two blocks as a plug-in that reported success hands them back. A plug-in's blocks
// are as long as its header declares them, so the header block is given room for any header, and pixels are decoded
// only where the input holds as many as the header declares (a plug-in that gives fewer is at fault).
inline void DrivePluginBlocks(std::span<const uint8_t> input) {
  constexpr size_t kLongestInfo = 124 + 12 + 256 * 4;
  const auto dib = SplitDibInput(input);
  if (!dib) return;
  std::vector<uint8_t> header(dib->header.begin(), dib->header.end());
  header.resize(std::max(header.size(), kLongestInfo), 0);
  const std::vector<uint8_t> pixels(dib->pixels.begin(), dib->pixels.end());
  try {
    const PluginBlocks blocks = CheckPluginBlocks(header.data(), pixels.empty() ? nullptr : pixels.data());
    if (blocks.pixels.size() <= pixels.size()) {
      DecodeDib(blocks.layout, blocks.header, blocks.pixels, FourthByte::kStraightAlpha);
    }
  } catch (const FormatError&) {
  }
}

// A GetPluginInfo whose every answer comes from the input. Each call takes one control byte c and, unless c says
// otherwise, a length byte n and up to n bytes of text:
//   c & 3 == 0: no such number (returns 0);  1: returns −1;  2, 3: writes the
//   text and returns n; c & 4: leaves out the terminating NUL;   c & 8: fills
//   the whole buffer with the text repeated.
// A plug-in may write anywhere inside the buffer it is given, and nowhere else.
class InfoScript {
 public:
  explicit InfoScript(std::span<const uint8_t> input) : input_(input) { current_ = this; }
  InfoScript(const InfoScript&) = delete;
  InfoScript& operator=(const InfoScript&) = delete;
  ~InfoScript() { current_ = nullptr; }

  static int32_t GetPluginInfo(int32_t /*infono*/, char* buf, int32_t buflen) { return current_->Answer(buf, buflen); }

  // What is left once the plug-in has said everything.
  std::span<const uint8_t> rest() const { return input_.subspan(position_); }

 private:
  int32_t Answer(char* buf, int32_t buflen) {
    if (position_ >= input_.size()) return 0;
    const uint8_t control = input_[position_++];
    if ((control & 3) == 0) return 0;
    if ((control & 3) == 1) return -1;
    const size_t wanted = position_ < input_.size() ? input_[position_++] : 0;
    const auto text = input_.subspan(position_, std::min(wanted, input_.size() - position_));
    position_ += text.size();
    const auto room = static_cast<size_t>(buflen > 0 ? buflen : 0);
    size_t written = 0;
    if ((control & 8) != 0 && !text.empty()) {
      while (written < room) {
        const size_t chunk = std::min(text.size(), room - written);
        std::memcpy(buf + written, text.data(), chunk);
        written += chunk;
      }
    } else {
      written = std::min(text.size(), room);
      std::memcpy(buf, text.data(), written);
    }
    if ((control & 4) == 0 && written < room) buf[written] = '\0';
    return static_cast<int32_t>(wanted);
  }

  static inline thread_local InfoScript* current_ = nullptr;
  std::span<const uint8_t> input_;
  size_t position_ = 0;
};

// The reading of a plug-in's version, name and format lists, and the matching of its masks against an extension
// (the input's last bytes). Every string the host keeps must be valid UTF-8 of a bounded length.
inline void DriveInfoStrings(std::span<const uint8_t> input) {
  const InfoScript script(input);
  const PluginStrings strings = ReadPluginStrings(&InfoScript::GetPluginInfo);
  const auto check = [](const std::string& text) {
    // Each of at most kInfoBufferSize bytes becomes at most 3 (U+FFFD).
    if (text.size() > 3 * size_t{kInfoBufferSize} || ValidUtf8(text) != text) std::abort();
  };
  check(strings.version);
  check(strings.name);
  if (strings.extNames.size() != strings.fileTypes.size() || strings.extNames.size() > size_t{kMaxPluginFormats}) {
    std::abort();
  }
  const auto rest = script.rest();
  const std::string_view extension(reinterpret_cast<const char*>(rest.data()), rest.size() < 8 ? rest.size() : 8);
  for (size_t k = 0; k < strings.extNames.size(); ++k) {
    check(strings.extNames[k]);
    check(strings.fileTypes[k]);
    MasksNameExtension(strings.extNames[k], extension);
  }
  const std::string_view raw(reinterpret_cast<const char*>(input.data()), input.size());
  const std::string repaired = ValidUtf8(raw);
  if (ValidUtf8(repaired) != repaired) std::abort();
}

}  // namespace quoddle::fuzz
