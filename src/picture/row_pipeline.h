// A picture's rows handed to a PictureRows on a second thread, so that decoding the next rows and using the last
// ones (building the ring set, say) overlap on two processors.
//
// Rows are copied into kSlots slots of at most kSlotBytes each (1 MiB in all: more slots than that only cost page
// faults on the reading thread, fewer leave it waiting whenever the thread is held up); the thread takes the slots
// in the order they were filled, and the reader waits only when every slot is full. The thread runs only where it
// pays: a picture of at least kThreadedPixels whose row fits a slot, and, unless told always to, only when a
// processor is free as the picture starts (on a machine busy with other work the two threads would share one and
// take longer than one thread alone). It is kept off the reader's processor, as the scheduler otherwise often put
// the two together (a 12 MP JPEG: 40 to 41 ms left to the scheduler, 38 to 39 kept apart, 45 on one thread);
// should the reader ever find every slot full, the thread may go anywhere again. Every other picture, and every
// picture when the thread cannot be started, is handed on directly, with no thread and no copy.
//
// Start and Finish are passed on from the calling thread once the thread has used every row before them, so that
// a refusal at Start raises there, as without the pipeline, and Finish raises what using the rows raised. An error
// using a row is raised by the next call that hands rows over (Row, Finish or Start), and the rows after it are
// dropped.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <thread>
#include <vector>

#include "picture/picture_rows.h"

namespace quoddle {

class RowPipeline final : public PictureRows {
 public:
  enum class Overlap { kWhenAProcessorIsFree, kAlways };

  static constexpr size_t kSlotBytes = size_t{64} << 10;
  static constexpr uint32_t kSlots = 16;
  static constexpr int64_t kThreadedPixels = int64_t{1} << 20;

  explicit RowPipeline(PictureRows& consumer, Overlap overlap = Overlap::kWhenAProcessorIsFree)
      : consumer_(consumer), overlap_(overlap) {}
  RowPipeline(const RowPipeline&) = delete;
  RowPipeline& operator=(const RowPipeline&) = delete;
  // Stops the thread once it has used the slot in hand; the rest are dropped.
  ~RowPipeline() override;

  void Start(int32_t width, int32_t height) override;
  void Row(const uint8_t* pixels) override;
  void Finish() override;

  // Whether the picture in hand goes through the thread.
  bool threaded() const noexcept { return threaded_; }

 private:
  struct Slot {
    std::unique_ptr<uint8_t[]> rows;  // kSlotBytes, left unset until written, so no page is touched twice
    size_t count = 0;
  };

  // Whether this picture's rows are to go through the thread.
  bool Overlaps(int32_t width, int32_t height) const;
  // Starts the thread unless it runs already, and keeps it off the calling thread's processor; false when it
  // cannot be started.
  bool StartThread();
  // Hands the slot being filled to the thread and waits for the next one to be free.
  void Publish();
  // Waits until the thread has used every slot handed to it, then raises what using them raised.
  void Drain();
  // Raises what using a row raised, once.
  void RaiseFailure();
  void Work();

  PictureRows& consumer_;
  Overlap overlap_;
  bool threaded_ = false;    // this picture's rows go through the slots
  bool keptApart_ = false;   // the thread is kept off the reader's processor
  size_t rowBytes_ = 0;
  size_t slotRows_ = 0;  // the rows a slot holds, for rows of rowBytes_
  std::vector<Slot> slots_;
  uint32_t filled_ = 0;  // slots handed to the thread so far; the one being filled is filled_ % kSlots

  // Counts of slots, only ever growing (and wrapping): the thread uses slot used_ % kSlots next.
  std::atomic<uint32_t> handed_{0};
  std::atomic<uint32_t> used_{0};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> failed_{false};  // error_ is set, and the thread drops every later row
  std::exception_ptr error_;
  std::thread thread_;
};

}  // namespace quoddle
