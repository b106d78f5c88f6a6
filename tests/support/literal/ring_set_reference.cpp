// The literal builder: 33 two-pass resizes of the whole source, one per odd square.
#include "support/literal/ring_set_reference.h"

#include "support/literal/resize.h"

namespace quoddle {

Picture BuildRingSetReference(const Picture& source, RingData& ring) {
  RequireRingSource(source);
  Picture work;
  Picture scratch;
  uint8_t* out = ring.data();
  for (int32_t i = 0; i < kRenditionCount; ++i) {
    const int32_t edge = RenditionEdge(i);
    ResizeInto(source, work, edge, edge, scratch);
    out = AppendRingRecords(work, out);
  }
  return work;
}

}  // namespace quoddle
