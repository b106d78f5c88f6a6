// A picture's rows handed to a PictureRows on a second thread, so that decoding the next rows and using the last
// ones (building the ring set, say) overlap on two cores.
//
// Rows are copied into a few slots of about kSlotBytes each; the thread takes the slots in order, and the reader
// waits only when every slot is full. A picture of fewer than kThreadedPixels is handed on directly, with no thread
// and no copy: starting a thread would cost more than it saves. Start and Finish are passed on from the calling
// thread once the thread has used every row before them, so that a refusal at Start raises there, as without the
// pipeline, and Finish raises whatever using the rows raised.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "picture/picture_rows.h"

namespace quoddle {

class RowPipeline final : public PictureRows {
 public:
  // About this many bytes of rows a slot, at least one row.
  static constexpr size_t kSlotBytes = size_t{128} << 10;
  static constexpr size_t kSlots = 4;
  static constexpr int64_t kThreadedPixels = int64_t{1} << 20;

  explicit RowPipeline(PictureRows& consumer) : consumer_(consumer) {}
  RowPipeline(const RowPipeline&) = delete;
  RowPipeline& operator=(const RowPipeline&) = delete;
  // Stops the thread once it has used the slot in hand; the rest are dropped.
  ~RowPipeline() override;

  void Start(int32_t width, int32_t height) override;
  // Raises what using an earlier row raised.
  void Row(const uint8_t* pixels) override;
  void Finish() override;

 private:
  struct Slot {
    std::vector<uint8_t> rows;
    size_t count = 0;
  };

  // Hands the slot being filled to the thread (starting it the first time) and waits for a free one.
  void Publish();
  // Waits until the thread has used every slot handed to it, then raises what using them raised.
  void Drain();
  // Hands every row of `slot` to the consumer.
  void Use(const Slot& slot);
  void Work();

  PictureRows& consumer_;
  bool threaded_ = false;  // this picture's rows go through the slots
  size_t rowBytes_ = 0;
  size_t slotRows_ = 0;
  std::vector<Slot> slots_;
  size_t filling_ = 0;  // the slot the reader fills

  std::mutex mutex_;
  std::condition_variable changed_;
  size_t handed_ = 0;  // slots handed to the thread and not yet used, from slot `using_` on
  size_t using_ = 0;   // the slot the thread uses next
  bool stopping_ = false;
  std::exception_ptr error_;  // what using a row raised; later rows are dropped
  std::thread thread_;
};

}  // namespace quoddle
