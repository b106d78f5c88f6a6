// The slots between the reader and the thread that uses the rows.
#include "input/row_pipeline.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace quoddle {

// Row copies rows into a ring of slots on the calling thread while Work passes them to the
// consumer on another. Publish counts a filled slot in handed_, and Work takes slots in the same
// order and counts them off; Drain waits for zero before Start and Finish call the consumer.
// handed_, using_, stopping_ and error_ are shared under mutex_, whereas rows are copied and read
// unlocked, because a slot counted in handed_ belongs to the thread. The thread outlives a picture
// and ends when this destructor stops and joins it.
RowPipeline::~RowPipeline() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void RowPipeline::Start(int32_t width, int32_t height) {
  // The thread may still be reading slots of an earlier picture, so it must finish before they are
  // resized.
  Drain();
  threaded_ = int64_t{width} * height >= kThreadedPixels;
  if (threaded_) {
    rowBytes_ = 3 * static_cast<size_t>(width);
    // A row of 1024 pixels takes 3072 bytes, so 131072 / 3072 gives 42 rows a slot; a row longer
    // than kSlotBytes gives 0, raised to 1.
    slotRows_ = std::max<size_t>(1, kSlotBytes / rowBytes_);
    slots_.resize(kSlots);
    for (Slot& slot : slots_) {
      slot.rows.resize(slotRows_ * rowBytes_);
      slot.count = 0;
    }
    filling_ = 0;
    const std::lock_guard lock(mutex_);
    using_ = 0;
  }
  consumer_.Start(width, height);
}

void RowPipeline::Row(const uint8_t* pixels) {
  if (!threaded_) return consumer_.Row(pixels);
  Slot& slot = slots_[filling_];
  std::memcpy(slot.rows.data() + slot.count * rowBytes_, pixels, rowBytes_);
  if (++slot.count == slotRows_) Publish();
}

void RowPipeline::Finish() {
  if (threaded_ && slots_[filling_].count != 0) Publish();
  Drain();
  consumer_.Finish();
}

void RowPipeline::Publish() {
  std::unique_lock lock(mutex_);
  if (error_) std::rethrow_exception(error_);
  ++handed_;
  if (!thread_.joinable()) thread_ = std::thread(&RowPipeline::Work, this);
  changed_.notify_all();
  filling_ = (filling_ + 1) % kSlots;
  // The next slot is free once the thread is done with it: slots are used in the order they were filled.
  changed_.wait(lock, [&] { return handed_ < kSlots || error_; });
  if (error_) std::rethrow_exception(error_);
  slots_[filling_].count = 0;
}

void RowPipeline::Drain() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return handed_ == 0; });
  if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
}

void RowPipeline::Use(const Slot& slot) {
  for (size_t i = 0; i < slot.count; ++i) consumer_.Row(slot.rows.data() + i * rowBytes_);
}

void RowPipeline::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return handed_ > 0 || stopping_; });
    if (stopping_) return;
    const Slot& slot = slots_[using_];
    const bool failed = error_ != nullptr;
    lock.unlock();
    std::exception_ptr error;
    // After a failure, slots are still counted off unused; otherwise handed_ would never reach 0
    // and Drain would wait forever.
    if (!failed) {
      try {
        Use(slot);
      } catch (...) {
        error = std::current_exception();
      }
    }
    lock.lock();
    if (error) error_ = error;
    using_ = (using_ + 1) % kSlots;
    --handed_;
    changed_.notify_all();
  }
}

}  // namespace quoddle
