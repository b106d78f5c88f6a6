// Builds small DIB header blocks and bitmap files field by field, so a test can set any field to any value.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace quoddle::test {

inline void PutU16(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

inline void PutU32(std::vector<uint8_t>& out, uint32_t value) {
  PutU16(out, value & 0xFFFF);
  PutU16(out, value >> 16);
}

struct DibBuilder {
  uint32_t headerSize = 40;  // 12 writes a core header (16-bit sides); 16 stops after the bit count
  int32_t width = 1;
  int32_t height = 1;
  uint16_t planes = 1;
  uint16_t bitCount = 24;
  uint32_t compression = 0;
  uint32_t sizeImage = 0;
  uint32_t colorsUsed = 0;
  std::vector<uint32_t> masks;         // red, green, blue[, alpha]: after a 40-byte header, inside larger ones
  std::vector<uint8_t> palette;        // the colour table's bytes as stored
  std::vector<uint8_t> pixels;         // the pixel block
  std::optional<uint32_t> dataOffset;  // bfOffBits; by default just past the header block

  std::vector<uint8_t> Header() const {
    std::vector<uint8_t> out;
    PutU32(out, headerSize);
    if (headerSize == 12) {
      PutU16(out, static_cast<uint16_t>(width));
      PutU16(out, static_cast<uint16_t>(height));
      PutU16(out, planes);
      PutU16(out, bitCount);
    } else {
      PutU32(out, static_cast<uint32_t>(width));
      PutU32(out, static_cast<uint32_t>(height));
      PutU16(out, planes);
      PutU16(out, bitCount);
      if (headerSize > 16) {
        for (uint32_t field : {compression, sizeImage, 2835u, 2835u, colorsUsed, 0u}) PutU32(out, field);
      }
    }
    const bool masksInside = headerSize > 40;
    for (size_t i = 0; i < masks.size() && (!masksInside || out.size() + 4 <= headerSize); ++i) PutU32(out, masks[i]);
    while (out.size() < headerSize) out.push_back(0);
    out.insert(out.end(), palette.begin(), palette.end());
    return out;
  }

  std::vector<uint8_t> File() const {
    const std::vector<uint8_t> header = Header();
    std::vector<uint8_t> out = {'B', 'M'};
    PutU32(out, static_cast<uint32_t>(14 + header.size() + pixels.size()));
    PutU32(out, 0);
    PutU32(out, dataOffset.value_or(static_cast<uint32_t>(14 + header.size())));
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
  }
};

}  // namespace quoddle::test
