// Hand-edited HEIF and AVIF files for the tests of heif.spi and avif.spi, which share one reader: samples whose
// ispe box claims other sides, and ftyp boxes of chosen brands.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "plugin_contract.h"

namespace quoddle::test {

// `file` (or the file of `sample`, under tests/data) with every ispe box of `fromWidth` × `fromHeight` claiming width × height instead,
// and, unless `grids` is false, so does the data of every grid of one tile with those sides (16-bit sides, below
// 65536), its rows and columns of 64 x 64 tiles (the samples' tile) grown to cover them, up to 256 of each: the
// header says so while the coded data stays as it was.
inline std::vector<uint8_t> WithSides(std::vector<uint8_t> file, uint32_t fromWidth, uint32_t fromHeight,
                                      uint32_t width, uint32_t height, bool grids = true) {
  const auto big = [](uint32_t v, int bytes) {
    Bytes out;
    for (int i = bytes - 1; i >= 0; --i) out.U8(v >> (8 * i) & 0xFF);
    return out.get();
  };
  const auto ispe = [&](uint32_t w, uint32_t h) { return Bytes().Text("ispe").U32(0).Raw(big(w, 4)).Raw(big(h, 4)).get(); };
  const auto tiles = [](uint32_t side) { return std::min<uint32_t>((side + 63) / 64, 256) - 1; };
  const auto grid = [&](uint32_t w, uint32_t h) {
    return Bytes().U16(0).U8(tiles(h)).U8(tiles(w)).Raw(big(w, 2)).Raw(big(h, 2)).get();
  };
  const std::pair<std::vector<uint8_t>, std::vector<uint8_t>> edits[] = {
      {ispe(fromWidth, fromHeight), ispe(width, height)}, {grid(fromWidth, fromHeight), grid(width, height)}};
  for (const auto& [from, to] : std::span(edits).first(grids ? 2 : 1)) {
    for (auto at = file.begin(); (at = std::search(at, file.end(), from.begin(), from.end())) != file.end();) {
      at = std::copy(to.begin(), to.end(), at);
    }
  }
  return file;
}
inline std::vector<uint8_t> WithSides(const std::string& sample, uint32_t fromWidth, uint32_t fromHeight,
                                      uint32_t width, uint32_t height, bool grids = true) {
  return WithSides(ReadBytes(DataPath(sample)), fromWidth, fromHeight, width, height, grids);
}

// An ftyp box of `size` bytes (its size field says `size` too) with the major brand and the compatible brands
// given, padded with zeros to 2 KiB as the host's head is.
inline std::vector<uint8_t> Ftyp(const std::string& major, const std::vector<std::string>& compatible,
                                 uint32_t size = 0) {
  Bytes box;
  const auto boxSize = static_cast<uint32_t>(size != 0 ? size : 16 + 4 * compatible.size());
  box.U8(boxSize >> 24).U8(boxSize >> 16 & 0xFF).U8(boxSize >> 8 & 0xFF).U8(boxSize & 0xFF);
  box.Text("ftyp").Text(major).U32(0);
  for (const std::string& brand : compatible) box.Text(brand);
  std::vector<uint8_t> head = box.get();
  head.resize(std::max<size_t>(head.size(), 2048), 0);
  return head;
}

}  // namespace quoddle::test
