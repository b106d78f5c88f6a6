// The pool's idle processes, behind one lock.
#include "decoding/decoder_pool.h"

#include <utility>

#include "base/error.h"

namespace quoddle {

DecoderPool::DecoderPool(DecoderSettings settings) : settings_(std::move(settings)) {
  auto first = std::make_unique<DecoderProcess>(settings_);
  try {
    first->Start();
  } catch (const Error&) {
    // Said again, with the picture's name, by the first picture that needs it.
  }
  idle_.push_back(std::move(first));
}

DecoderPool::Lease DecoderPool::Take() {
  {
    const std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      std::unique_ptr<DecoderProcess> process = std::move(idle_.back());
      idle_.pop_back();
      return Lease(*this, std::move(process));
    }
  }
  DecoderSettings later = settings_;
  later.serveForked = nullptr;  // other threads run by now
  return Lease(*this, std::make_unique<DecoderProcess>(later));
}

void DecoderPool::Give(std::unique_ptr<DecoderProcess> process) {
  const std::lock_guard lock(mutex_);
  idle_.push_back(std::move(process));
}

}  // namespace quoddle
