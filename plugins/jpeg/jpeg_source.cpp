// A memory source for libjpeg that stops a search for a marker through bytes that cannot be one (jpeg_source.h).
#include "jpeg_source.h"

#include <algorithm>

// clang-format off
#include <jerror.h>  // after jpeglib.h, whose jconfig.h decides which messages exist
#include <jpegint.h>  // the marker reader's count of the bytes it passed over
// clang-format on

namespace quoddle::plugin {
namespace {

constexpr size_t kPieceBytes = size_t{64} << 10;

struct MemorySource {
  jpeg_source_mgr pub;  // first, so that cinfo->src is this
  const JOCTET* data;
  size_t size;
  size_t offset;  // the bytes handed to libjpeg so far
};

MemorySource& SourceOf(j_decompress_ptr cinfo) { return *reinterpret_cast<MemorySource*>(cinfo->src); }

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

boolean FillInputBuffer(j_decompress_ptr cinfo) {
  if (cinfo->marker->discarded_bytes > kMaxSkippedBytes) ERREXIT(cinfo, JERR_BAD_LENGTH);
  MemorySource& source = SourceOf(cinfo);
  if (source.offset >= source.size) {
    WARNMS(cinfo, JWRN_JPEG_EOF);
    static const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};
    source.pub.next_input_byte = kEndOfImage;
    source.pub.bytes_in_buffer = sizeof kEndOfImage;
    return TRUE;
  }
  const size_t piece = std::min(kPieceBytes, source.size - source.offset);
  source.pub.next_input_byte = source.data + source.offset;
  source.pub.bytes_in_buffer = piece;
  source.offset += piece;
  return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  MemorySource& source = SourceOf(cinfo);
  auto bytes = static_cast<size_t>(count);
  if (bytes <= source.pub.bytes_in_buffer) {
    source.pub.next_input_byte += bytes;
    source.pub.bytes_in_buffer -= bytes;
    return;
  }
  // The rest lies past this piece: the next piece starts after it.
  bytes -= source.pub.bytes_in_buffer;
  source.pub.bytes_in_buffer = 0;
  source.offset += std::min(bytes, source.size - source.offset);
}

}  // namespace

void UseMemorySource(j_decompress_ptr cinfo, const uint8_t* data, size_t size) {
  auto* source = static_cast<MemorySource*>(
      (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(MemorySource)));
  source->pub.init_source = InitSource;
  source->pub.fill_input_buffer = FillInputBuffer;
  source->pub.skip_input_data = SkipInputData;
  source->pub.resync_to_restart = jpeg_resync_to_restart;
  source->pub.term_source = TermSource;
  source->pub.next_input_byte = nullptr;
  source->pub.bytes_in_buffer = 0;
  source->data = data;
  source->size = size;
  source->offset = 0;
  cinfo->src = &source->pub;
}

}  // namespace quoddle::plugin
