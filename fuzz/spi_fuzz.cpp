// libFuzzer target for one shipped plug-in (QUODDLE_FUZZ_PLUGIN, the path of its .spi), called through its real
// exports as the host calls it: IsSupported on the zero-padded head, GetPictureInfo, GetPicture from memory, and
// the host's checks and conversion of whatever GetPicture hands back. A plug-in must answer every input with a
// result code, leave both outputs null and leak nothing when it fails, and hand back only what the host accepts.
// One input in eight also has its decode stopped by the progress callback, at a call the input chooses.
//
// A plug-in that streams (GetPictureRows) is read that way too: its strips must come in order, each row once, every
// byte of a row readable, and when both readings succeed the rows must be GetPicture's rows, byte for byte.
//
// With QUODDLE_FUZZ_PNG_CRC the target first rewrites the CRC of every PNG chunk: libpng refuses a chunk whose CRC
// is wrong, so without this almost every mutation would end there, short of the plug-in's own code.
#include <dlfcn.h>
#ifdef QUODDLE_FUZZ_PNG_CRC
#include <zlib.h>
#endif

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/error.h"
#include "colour/colour_conversion.h"
#include "bitmap/dib.h"
#include "input/plugin_rows.h"
#include "input/spi.h"

namespace {

using namespace quoddle;

struct Plugin {
  std::unique_ptr<TSPI> loaded;
  const TInSPI* reader = nullptr;
  SpiGetPictureInfoFn getPictureInfo = nullptr;
  SpiGetPictureFn getPicture = nullptr;
  SpiGetPictureRowsFn getPictureRows = nullptr;  // null when the plug-in does not stream
};

Plugin* plugin = nullptr;

// The progress callback's user value: how many calls are left before it asks the decode to stop.
int32_t StopAfter(int32_t, int32_t, intptr_t user) {
  auto& callsLeft = *reinterpret_cast<int*>(user);
  return callsLeft-- == 0 ? 1 : 0;
}

// The input being run, which a finding writes to $QUODDLE_FUZZ_FINDING (when set) before it aborts, so that the
// input is kept whatever becomes of the abort.
const uint8_t* currentInput = nullptr;
size_t currentSize = 0;

[[noreturn]] void Finding(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  if (const char* path = std::getenv("QUODDLE_FUZZ_FINDING"); path != nullptr && currentInput != nullptr) {
    if (std::FILE* out = std::fopen(path, "wb"); out != nullptr) {
      (void)std::fwrite(currentInput, 1, currentSize, out);
      (void)std::fclose(out);
      std::fprintf(stderr, "the input is in %s\n", path);
    }
  }
  std::abort();
}

#ifdef QUODDLE_FUZZ_PNG_CRC
uint32_t BigEndian(const uint8_t* at) {
  return uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 | uint32_t{at[2]} << 8 | uint32_t{at[3]};
}

// Chunks are length (4 bytes), type (4), data (length) and the CRC of type and data (4), after an 8-byte signature.
void FixPngCrcs(std::vector<uint8_t>& file, size_t size) {
  constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (size < 8 || std::memcmp(file.data(), kSignature, 8) != 0) return;
  for (size_t at = 8; size - at >= 12;) {
    const uint32_t length = BigEndian(&file[at]);
    if (length > size - at - 12) return;
    const uLong crc = crc32(0, &file[at + 4], 4 + length);
    for (int i = 0; i < 4; ++i) file[at + 8 + length + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    at += 12 + length;
  }
}
#endif


// What a streamed reading handed over: the picture's sides and depth from `start`, then each row's stored bytes.
struct StreamedRows {
  int32_t starts = 0;
  int32_t width = 0, height = 0, depth = 0;
  size_t rowBytes = 0;
  std::vector<uint8_t> rows;  // height × rowBytes, top row first
  int32_t nextRow = 0;
  int stripsLeft = -1;  // the strips before `rows` asks the decode to stop; -1: never
  bool stopAsked = false;
};

int32_t StreamStart(const void* bitmapInfo, int64_t infoSize, intptr_t user) {
  auto& streamed = *reinterpret_cast<StreamedRows*>(user);
  if (++streamed.starts > 1) Finding("GetPictureRows called start twice");
  if (bitmapInfo == nullptr || infoSize < static_cast<int64_t>(sizeof(SpiBitmapInfoHeader))) {
    Finding("GetPictureRows started without a bitmap header");
  }
  SpiBitmapInfoHeader header;
  std::memcpy(&header, bitmapInfo, sizeof header);
  if (header.biWidth <= 0 || header.biHeight == 0 || header.biHeight == INT32_MIN) {
    Finding("GetPictureRows started with sides the host refuses");
  }
  streamed.width = header.biWidth;
  streamed.height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
  streamed.depth = header.biBitCount;
  streamed.rowBytes = (static_cast<size_t>(streamed.width) * streamed.depth + 31) / 32 * 4;
  streamed.rows.assign(streamed.rowBytes * static_cast<size_t>(streamed.height), 0);
  return 0;
}

int32_t StreamStrip(const SpiRowStrip* strip, intptr_t user) {
  auto& streamed = *reinterpret_cast<StreamedRows*>(user);
  if (streamed.starts != 1 || strip == nullptr || strip->rows == nullptr) Finding("a strip came without a start");
  if (streamed.stopAsked) Finding("a strip came after the decode was asked to stop");
  if (strip->top != streamed.nextRow || strip->count < 1 || strip->count > streamed.height - strip->top) {
    Finding("strips are not the picture's rows in order, each once");
  }
  const auto stride = static_cast<uint64_t>(strip->stride < 0 ? -strip->stride : strip->stride);
  if (stride < streamed.rowBytes) Finding("a strip's rows are closer than a stored row");
  const auto* first = static_cast<const uint8_t*>(strip->rows);
  for (int32_t i = 0; i < strip->count; ++i) {
    std::memcpy(&streamed.rows[static_cast<size_t>(strip->top + i) * streamed.rowBytes], first + i * strip->stride,
                streamed.rowBytes);
  }
  streamed.nextRow += strip->count;
  streamed.stopAsked = streamed.stripsLeft-- == 0;
  return streamed.stopAsked ? 1 : 0;
}

// The streamed rows against GetPicture's pixel block, over the bytes that hold pixels (padding is the plug-in's).
void CompareRows(const StreamedRows& streamed, const void* header, const void* bits) {
  SpiBitmapInfoHeader whole;
  std::memcpy(&whole, header, sizeof whole);
  const int32_t height = whole.biHeight < 0 ? -whole.biHeight : whole.biHeight;
  if (whole.biWidth != streamed.width || height != streamed.height || whole.biBitCount != streamed.depth) {
    Finding("GetPictureRows and GetPicture disagree on the picture's header");
  }
  const size_t pixelBytes = static_cast<size_t>(streamed.width) * streamed.depth / 8;
  for (int32_t y = 0; y < height; ++y) {
    const int32_t stored = whole.biHeight < 0 ? y : height - 1 - y;
    const auto* row = static_cast<const uint8_t*>(bits) + static_cast<size_t>(stored) * streamed.rowBytes;
    if (std::memcmp(row, &streamed.rows[static_cast<size_t>(y) * streamed.rowBytes], pixelBytes) != 0) {
      Finding("GetPictureRows and GetPicture give different rows");
    }
  }
}

// Reads the file through GetPictureRows, when the plug-in streams it; `stopAt` strips in, or never when negative.
// Returns whether every row came.
bool ReadStreamed(const std::vector<uint8_t>& file, size_t size, uint32_t flag, int stopAt, StreamedRows& streamed) {
  if (plugin->getPictureRows == nullptr) return false;
  streamed.stripsLeft = stopAt;
  const int32_t result =
      plugin->getPictureRows(reinterpret_cast<const char*>(file.data()), static_cast<int64_t>(size), flag,
                             StreamStart, StreamStrip, nullptr, reinterpret_cast<intptr_t>(&streamed));
  if (result == SPI_SUCCESS && (streamed.starts != 1 || streamed.nextRow != streamed.height)) {
    Finding("GetPictureRows succeeded without handing over every row");
  }
  if (result == SPI_NOT_IMPLEMENTED && streamed.starts != 0) Finding("GetPictureRows declined after its start");
  if (streamed.stopAsked && result != SPI_ABORTED) Finding("GetPictureRows asked to stop did not answer aborted");
  return result == SPI_SUCCESS;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Loaded before the first input, so that libFuzzer sees the plug-in's coverage counters from the start.
  plugin = new Plugin;
  plugin->loaded = LoadSPI(QUODDLE_FUZZ_PLUGIN);
  plugin->reader = dynamic_cast<const TInSPI*>(plugin->loaded.get());
  void* library = ::dlopen(QUODDLE_FUZZ_PLUGIN, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (plugin->reader == nullptr || library == nullptr) {
    std::fprintf(stderr, "%s is not an import plug-in\n", QUODDLE_FUZZ_PLUGIN);
    std::abort();
  }
  plugin->getPictureInfo = reinterpret_cast<SpiGetPictureInfoFn>(::dlsym(library, "GetPictureInfo"));
  plugin->getPicture = reinterpret_cast<SpiGetPictureFn>(::dlsym(library, "GetPicture"));
  plugin->getPictureRows = reinterpret_cast<SpiGetPictureRowsFn>(::dlsym(library, "GetPictureRows"));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  currentInput = data;
  currentSize = size;
  // The host's file buffer: at least the head size, zero past the end of the file.
  std::vector<uint8_t> file(std::max<size_t>(size, SPI_HEAD_SIZE), 0);
  std::copy(data, data + size, file.begin());
#ifdef QUODDLE_FUZZ_PNG_CRC
  FixPngCrcs(file, size);
#endif
  const TInSPI& reader = *plugin->reader;
  reader.IsSupported("fuzz", file.data());

  SpiPictureInfo info{};
  if (plugin->getPictureInfo(reinterpret_cast<const char*>(file.data()), static_cast<int64_t>(size), SPI_INPUT_MEMORY,
                             &info) == SPI_SUCCESS) {
    std::free(info.info);
  }

  // The header step as the decoding takes it, and the colour description it finds made into a table (Little CMS
  // on whatever profile it hands over); and GetPictureColour alone, as a host asks it of older plug-ins.
  SpiPictureHeader stored{};
  ColourDescription colour;
  (void)reader.GetPictureHeader(file.data(), size, stored, &colour);
  (void)ConversionFor(colour);
  (void)reader.GetPictureColour(file.data(), size);

  // Every other input decoded as a host that converts colours asks (a CMYK JPEG's inks through its profile).
  const uint32_t flag = size % 2 == 0 ? SPI_INPUT_MEMORY | SPI_COLOURS_TO_SRGB : SPI_INPUT_MEMORY;
  StreamedRows streamed;
  const bool streamedWhole = ReadStreamed(file, size, flag, size % 8 == 1 ? data[0] % 4 : -1, streamed);

  void* header = nullptr;
  void* bits = nullptr;
  int callsLeft = size % 8 == 0 && size > 0 ? data[size - 1] % 16 : -1;
  const int32_t result = plugin->getPicture(reinterpret_cast<const char*>(file.data()), static_cast<int64_t>(size),
                                            flag, &header, &bits, callsLeft >= 0 ? StopAfter : nullptr,
                                            reinterpret_cast<intptr_t>(&callsLeft));
  if (result != SPI_SUCCESS) {
    if (header != nullptr || bits != nullptr) Finding("GetPicture failed and left a block behind");
    if (result == SPI_ABORTED && callsLeft >= 0) Finding("GetPicture stopped before the callback asked it to");
    return 0;
  }
  if (streamedWhole) CompareRows(streamed, header, bits);
  try {
    const PluginBlocks blocks = CheckPluginBlocks(header, bits);
    DecodeDib(blocks.layout, blocks.header, blocks.pixels, FourthByte::kStraightAlpha);
  } catch (const FormatError& refusal) {
    std::fprintf(stderr, "the host refused the plug-in's picture: %s\n", refusal.what());
    Finding("a shipped plug-in handed back a picture the host refuses");
  }
  reader.Releaser()(header);
  reader.Releaser()(bits);
  return 0;
}
