// Pictures that do not depend on what the process's heap held before (predictable_memory.h).
#include "predictable_memory.h"

#include <malloc.h>

#include <mutex>

namespace quoddle::plugin {
namespace {

// glibc fills a block it hands out with the complement of this byte, and one it takes back with the byte itself.
constexpr int kPerturbByte = 0x7f;

}  // namespace

void MakeNewAllocationsPredictable() {
  static std::once_flag once;
  std::call_once(once, [] { mallopt(M_PERTURB, kPerturbByte); });
}

}  // namespace quoddle::plugin
