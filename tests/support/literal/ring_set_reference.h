// The literal ring-set builder, against which the one-pass builders are checked.
#pragma once

#include "picture/picture.h"
#include "ring/ring_set.h"

namespace quoddle {

// The literal builder: 33 two-pass resizes of the whole source, one per odd square, each rendition appended as
// soon as it is made. Same bytes and contract as BuildRingSet, except that a failure part-way leaves the
// renditions written so far followed by the ring's earlier bytes.
Picture BuildRingSetReference(const Picture& source, RingData& ring);

}  // namespace quoddle
