// The ring file: the ring set written in place through the output writer, and read back for previews.
#include "ring/ring_file.h"

#include "files/input_file.h"
#include "picture/error.h"

namespace quoddle {

namespace {

RingFileResult ResultOf(OutputError::Stage stage) {
  switch (stage) {
    case OutputError::kRefused: return RingFileResult::kRefused;
    case OutputError::kNotCreated:
    case OutputError::kNotOpened: return RingFileResult::kNotOpened;
    case OutputError::kNotWritten: return RingFileResult::kWriteFailed;
  }
  return RingFileResult::kWriteFailed;
}

}  // namespace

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

RingData ReadRingFile(InputFile& file, const std::string& name) {
  RingData ring;
  const size_t filled = file.Read(ring.data(), ring.size());
  if (filled < ring.size()) {
    throw FormatError("\"" + name + "\" is not a ring file: it holds " + std::to_string(filled) +
                      " bytes, and a ring set needs " + std::to_string(kRingDataSize));
  }
  return ring;
}

}  // namespace quoddle
