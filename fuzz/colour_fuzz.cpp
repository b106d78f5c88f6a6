// libFuzzer target for the reading of colour descriptions: the input as an embedded ICC profile (or, by its first
// byte, as code points or a gamma with chromaticities) made into a colour table with Little CMS, which must refuse it
// or give a table that converts a row of every level; and the input as the bytes of a table that the tool takes from
// its decoding process, which must be refused or applied. Applied, a table's fast loop must give its plain loop's
// bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "colour/colour_conversion.h"
#include "colour/colour_table.h"
#include "base/error.h"

namespace {

using namespace quoddle;

// Every level in each channel, and then some mixed, as one row, converted in place and by the plain loop.
void ApplyToEveryLevel(const ColourTable& table) {
  std::vector<uint8_t> row(3 * 512);
  for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i < 768 ? i / 3 : i * 37);
  std::vector<uint8_t> plain(row.size());
  const auto width = static_cast<int32_t>(row.size() / 3);
  table.ApplyPlainly(row.data(), plain.data(), width);
  table.Apply(row.data(), row.data(), width);
  if (row != plain) {
    std::fprintf(stderr, "the table's fast loop and its plain loop give different bytes\n");
    std::abort();
  }
}

ColourDescription DescriptionOf(const uint8_t* data, size_t size) {
  ColourDescription description;
  if (size >= 40 && data[0] == 'C') {
    description.kind = ColourDescription::Kind::kCodePoints;
    description.primaries = data[1];
    description.transfer = data[2];
    description.matrix = data[3];
  } else if (size >= 40 && data[0] == 'G') {
    description.kind = ColourDescription::Kind::kGamma;
    std::memcpy(&description.gamma, data + 4, 4);
    std::memcpy(description.chromaticities.data(), data + 8, 32);
  } else {
    description.kind = ColourDescription::Kind::kIcc;
    description.profile.assign(data, data + size);
  }
  return description;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ColourConversion conversion = ConversionFor(DescriptionOf(data, size));
  if (conversion.table) {
    ApplyToEveryLevel(*conversion.table);
    ApplyToEveryLevel(ColourTable::Parse(conversion.table->Serialize()));
  }
  try {
    ApplyToEveryLevel(ColourTable::Parse(std::span<const uint8_t>(data, size)));
  } catch (const FormatError&) {
    // refused, as the tool refuses such a table
  }
  return 0;
}
