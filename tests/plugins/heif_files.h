// Hand-edited HEIF and AVIF files for the tests of heif.spi and avif.spi, which share one reader: samples whose
// ispe box claims other sides, and ftyp boxes of chosen brands.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "plugin_contract.h"

namespace quoddle::test {

// `sample` (under tests/data) with every ispe box of `fromWidth` × `fromHeight` claiming width × height instead:
// the header says so while the coded data stays as it was.
inline std::vector<uint8_t> WithIspe(const std::string& sample, uint32_t fromWidth, uint32_t fromHeight,
                                     uint32_t width, uint32_t height) {
  std::vector<uint8_t> file = ReadBytes(DataPath(sample));
  const std::vector<uint8_t> from = Bytes().Text("ispe").U32(0).U32(__builtin_bswap32(fromWidth))
                                        .U32(__builtin_bswap32(fromHeight)).get();
  const std::vector<uint8_t> to = Bytes().Text("ispe").U32(0).U32(__builtin_bswap32(width))
                                      .U32(__builtin_bswap32(height)).get();
  for (auto at = file.begin(); (at = std::search(at, file.end(), from.begin(), from.end())) != file.end();) {
    at = std::copy(to.begin(), to.end(), at);
  }
  return file;
}

// An ftyp box of `size` bytes (its size field says `size` too) with the major brand and the compatible brands
// given, padded with zeros to 2 KiB as the host's head is.
inline std::vector<uint8_t> Ftyp(const std::string& major, const std::vector<std::string>& compatible,
                                 uint32_t size = 0) {
  Bytes box;
  const auto boxSize = static_cast<uint32_t>(size != 0 ? size : 16 + 4 * compatible.size());
  box.U32(__builtin_bswap32(boxSize)).Text("ftyp").Text(major).U32(0);
  for (const std::string& brand : compatible) box.Text(brand);
  std::vector<uint8_t> head = box.get();
  head.resize(std::max<size_t>(head.size(), 2048), 0);
  return head;
}

}  // namespace quoddle::test
