// The slots between the reader and the thread that uses the rows. The two sides meet only at two counters: the
// reader raises handed_ when a slot is full, the thread raises used_ when it is done with one, and each waits on
// the other's counter.
#include "picture/row_pipeline.h"

#include <sched.h>

#include <chrono>
#include <cstring>
#include <system_error>
#include <utility>

#include "picture/processors.h"

namespace quoddle {

namespace {

// How long a side watches the other's counter before it sleeps on it. An idle processor of a virtual machine can
// take most of a millisecond to wake (seen: 0.7 to 2 ms, where the thread uses a slot in a tenth of that), so the
// side that waits stays awake for a while. It yields as it watches: on a machine busy with other work, a side that
// spun would take time from the very side it waits for (a 12 MP JPEG took 85 ms that way instead of 47).
constexpr std::chrono::microseconds kWatch{500};

// Returns once `counter` may have moved on from `seen`; callers look again.
void AwaitChange(const std::atomic<uint32_t>& counter, uint32_t seen) {
  const auto until = std::chrono::steady_clock::now() + kWatch;
  while (counter.load(std::memory_order_acquire) == seen) {
    if (std::chrono::steady_clock::now() >= until) return counter.wait(seen, std::memory_order_acquire);
    sched_yield();
  }
}

}  // namespace

RowPipeline::~RowPipeline() {
  if (!thread_.joinable()) return;
  stopping_.store(true, std::memory_order_release);
  handed_.fetch_add(1, std::memory_order_release);  // wakes the thread, which sees it is to stop
  handed_.notify_one();
  thread_.join();
}

void RowPipeline::Start(int32_t width, int32_t height) {
  Drain();
  threaded_ = Overlaps(width, height) && StartThread();
  rowBytes_ = 3 * static_cast<size_t>(width);
  if (threaded_) {
    slotRows_ = kSlotBytes / rowBytes_;
    if (slots_.empty()) {
      slots_.resize(kSlots);
      for (Slot& slot : slots_) slot.rows = std::make_unique_for_overwrite<uint8_t[]>(kSlotBytes);
    }
    for (Slot& slot : slots_) slot.count = 0;
  }
  consumer_.Start(width, height);
}

void RowPipeline::Row(const uint8_t* pixels) {
  if (!threaded_) return consumer_.Row(pixels);
  Slot& slot = slots_[filled_ % kSlots];
  std::memcpy(slot.rows.get() + slot.count * rowBytes_, pixels, rowBytes_);
  if (++slot.count == slotRows_) Publish();
}

void RowPipeline::Finish() {
  if (threaded_ && slots_[filled_ % kSlots].count != 0) Publish();
  Drain();
  consumer_.Finish();
}

bool RowPipeline::Overlaps(int32_t width, int32_t height) const {
  if (int64_t{width} * height < kThreadedPixels || 3 * static_cast<size_t>(width) > kSlotBytes) return false;
  return overlap_ == Overlap::kAlways || ProcessorFreeNow();
}

bool RowPipeline::StartThread() {
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread(&RowPipeline::Work, this);
    } catch (const std::system_error&) {
      return false;  // no thread to be had: the rows go straight on
    }
  }
  KeepOffThisProcessor(thread_);
  keptApart_ = true;
  return true;
}

void RowPipeline::Publish() {
  handed_.store(++filled_, std::memory_order_release);
  handed_.notify_one();
  // The next slot is free once the thread has used the slot handed kSlots ago.
  if (keptApart_ && filled_ - used_.load(std::memory_order_acquire) >= kSlots) {
    AllowEveryProcessor(thread_);  // the thread is held up where it is
    keptApart_ = false;
  }
  uint32_t used = 0;
  while (filled_ - (used = used_.load(std::memory_order_acquire)) >= kSlots) AwaitChange(used_, used);
  slots_[filled_ % kSlots].count = 0;
  RaiseFailure();
}

void RowPipeline::Drain() {
  uint32_t used = 0;
  while ((used = used_.load(std::memory_order_acquire)) != filled_) AwaitChange(used_, used);
  // The thread is idle: the rows handed over next are used again.
  const std::exception_ptr error = std::exchange(error_, nullptr);
  failed_.store(false, std::memory_order_relaxed);
  if (error) std::rethrow_exception(error);
}

void RowPipeline::RaiseFailure() {
  if (failed_.load(std::memory_order_acquire) && error_) std::rethrow_exception(std::exchange(error_, nullptr));
}

void RowPipeline::Work() {
  uint32_t used = used_.load(std::memory_order_relaxed);
  for (;;) {
    uint32_t handed = 0;
    while ((handed = handed_.load(std::memory_order_acquire)) == used) AwaitChange(handed_, handed);
    if (stopping_.load(std::memory_order_acquire)) return;
    if (!failed_.load(std::memory_order_relaxed)) {
      const Slot& slot = slots_[used % kSlots];
      try {
        for (size_t i = 0; i < slot.count; ++i) consumer_.Row(slot.rows.get() + i * rowBytes_);
      } catch (...) {
        error_ = std::current_exception();
        failed_.store(true, std::memory_order_release);
      }
    }
    used_.store(++used, std::memory_order_release);
    used_.notify_one();
  }
}

}  // namespace quoddle
