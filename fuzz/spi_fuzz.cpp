// libFuzzer target for one shipped plug-in (QUODDLE_FUZZ_PLUGIN, the path of its .spi), called through its real
// exports as the host calls it: IsSupported on the zero-padded head, GetPictureInfo, GetPicture from memory, and
// the host's checks and conversion of whatever GetPicture hands back. A plug-in must answer every input with a
// result code, leave both outputs null and leak nothing when it fails, and hand back only what the host accepts.
// One input in eight also has its decode stopped by the progress callback, at a call the input chooses.
//
// With QUODDLE_FUZZ_PNG_CRC the target first rewrites the CRC of every PNG chunk: libpng refuses a chunk whose CRC
// is wrong, so without this almost every mutation would end there, short of the plug-in's own code.
#include <dlfcn.h>
#ifdef QUODDLE_FUZZ_PNG_CRC
#include <zlib.h>

#include <cstring>
#endif

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "input/plugin_picture.h"
#include "input/spi.h"
#include "picture/error.h"

namespace {

using namespace quoddle;

struct Plugin {
  std::unique_ptr<TSPI> loaded;
  const TInSPI* reader = nullptr;
  SpiGetPictureInfoFn getPictureInfo = nullptr;
  SpiGetPictureFn getPicture = nullptr;
};

Plugin* plugin = nullptr;

// The progress callback's user value: how many calls are left before it asks the decode to stop.
int32_t StopAfter(int32_t, int32_t, intptr_t user) {
  auto& callsLeft = *reinterpret_cast<int*>(user);
  return callsLeft-- == 0 ? 1 : 0;
}

[[noreturn]] void Finding(const char* what) {
  std::fprintf(stderr, "%s\n", what);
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
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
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

  void* header = nullptr;
  void* bits = nullptr;
  int callsLeft = size % 8 == 0 && size > 0 ? data[size - 1] % 16 : -1;
  const int32_t result = plugin->getPicture(reinterpret_cast<const char*>(file.data()), static_cast<int64_t>(size),
                                            SPI_INPUT_MEMORY, &header, &bits, callsLeft >= 0 ? StopAfter : nullptr,
                                            reinterpret_cast<intptr_t>(&callsLeft));
  if (result != SPI_SUCCESS) {
    if (header != nullptr || bits != nullptr) Finding("GetPicture failed and left a block behind");
    if (result == SPI_ABORTED && callsLeft >= 0) Finding("GetPicture stopped before the callback asked it to");
    return 0;
  }
  try {
    PictureFromPluginBlocks(header, bits, reader.Releaser(), reader.KeepAlive());
  } catch (const FormatError& refusal) {
    std::fprintf(stderr, "the host refused the plug-in's picture: %s\n", refusal.what());
    Finding("a shipped plug-in handed back a picture the host refuses");
  }
  return 0;
}
