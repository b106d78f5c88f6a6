// Pictures that do not depend on what the process's heap held before.
#pragma once

namespace quoddle::plugin {

// libde265 leaves the samples of a damaged HEVC stream that no coded block reaches as their allocation found them,
// so such a picture would show whatever the heap held there before, and two decodes of one file could differ.
// glibc can hand out every block filled with one byte (M_PERTURB); this asks for that once, for the rest of the
// process: the setting is the whole process's, and another plug-in on libheif may be decoding on another thread,
// so it is never turned off again. Unset samples then read as 0x80.
void MakeNewAllocationsPredictable();

}  // namespace quoddle::plugin
