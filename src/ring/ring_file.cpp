// The ring file: the ring set written in place through the output writer, and read back for previews.
#include "ring/ring_file.h"

#include "base/error.h"
#include "files/input_file.h"
#include "picture/gray_level.h"

namespace quoddle {

namespace {

// The four stages become three failing results: a file that could not be created and one that
// could not be opened are the same to the caller.
RingFileResult ResultOf(OutputError::Stage stage) {
  switch (stage) {
    case OutputError::kRefused: return RingFileResult::kRefused;
    case OutputError::kNotCreated:
    case OutputError::kNotOpened: return RingFileResult::kNotOpened;
    case OutputError::kNotWritten: return RingFileResult::kWriteFailed;
  }
  // Reached only by a stage that matches no case, which then counts as a failed write.
  return RingFileResult::kWriteFailed;
}

}  // namespace

// Only an OutputError is turned into a result, with its reason and an empty identity; anything
// else thrown passes on to the caller.
RingFileOutcome WriteRingFile(const OutputFile& output, const RingData& ring) {
  try {
    return {RingFileResult::kWritten, {}, WriteInPlace(output, ring)};
  } catch (const OutputError& failure) {
    return {ResultOf(failure.stage()), failure.reason(), {}};
  }
}

RingData ReadRingFile(const std::string& path) {
  InputFile file(path);
  return ReadRingFile(file, path);
}

// The length is checked before the records, so RequireRingRecords looks only at bytes that came
// from the file. Bytes past the ring are not asked for.
RingData ReadRingFile(InputFile& file, const std::string& name) {
  RingData ring;
  const size_t filled = file.Read(ring.data(), ring.size());
  if (filled < ring.size()) {
    throw FormatError("\"" + name + "\" is not a ring file: it holds " + std::to_string(filled) +
                      " bytes, and a ring set needs " + std::to_string(kRingDataSize));
  }
  RequireRingRecords(ring, name);
  return ring;
}

// Recomputes each gray byte with GrayLevel, the function AppendRingRecords stores it from, and
// stops at the first mismatch. The ring must be a whole number of records, or at + 3 would pass
// its end.
void RequireRingRecords(const RingData& ring, const std::string& name) {
  for (size_t at = 0; at < ring.size(); at += kRingRecordSize) {
    const int32_t level = GrayLevel(ring[at], ring[at + 1], ring[at + 2]);
    if (ring[at + 3] == level) continue;
    throw FormatError("\"" + name + "\" is not a ring file: the gray byte at offset " + std::to_string(at + 3) +
                      " is " + std::to_string(ring[at + 3]) + ", not the gray level of its colour, " +
                      std::to_string(level));
  }
}

}  // namespace quoddle
