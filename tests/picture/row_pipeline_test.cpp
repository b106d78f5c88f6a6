// Rows handed to a second thread: the same rows in the same order as handed straight on, errors raised on the
// calling thread, pictures abandoned part-way, the ring set built through it, and the thread kept off the reader's
// processor.
#include "picture/row_pipeline.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "picture/error.h"
#include "picture/processors.h"
#include "ring/ring_builder.h"
#include "support/pictures.h"

namespace quoddle {
namespace {

// Keeps the rows of the picture in hand; can refuse a picture, or fail on one row.
class Recorder final : public PictureRows {
 public:
  void Start(int32_t width, int32_t height) override {
    if (refuse) throw Error("refused");
    width_ = width;
    height_ = height;
    rows.clear();
    finished = false;
    ++starts;
  }
  void Row(const uint8_t* pixels) override {
    if (static_cast<int64_t>(rows.size()) == failAt) throw std::runtime_error("row " + std::to_string(failAt));
    rows.emplace_back(pixels, pixels + 3 * static_cast<size_t>(width_));
  }
  void Finish() override { finished = true; }

  // Whether the rows kept are `picture`'s, all of them.
  bool Holds(const Picture& picture) const {
    if (width_ != picture.width() || height_ != picture.height() || rows.size() != static_cast<size_t>(height_)) {
      return false;
    }
    for (int32_t y = 0; y < height_; ++y) {
      if (std::memcmp(rows[y].data(), picture.row(y), rows[y].size()) != 0) return false;
    }
    return true;
  }

  bool refuse = false;
  int64_t failAt = -1;
  std::vector<std::vector<uint8_t>> rows;
  bool finished = false;
  int starts = 0;

 private:
  int32_t width_ = 0;
  int32_t height_ = 0;
};

TEST(RowPipeline, HandsOverEveryRowInOrderThreadedOrNot) {
  const struct {
    int32_t width;
    int32_t height;
    bool threaded;
  } cases[] = {
      {4, 4, false},        // too small to be worth a thread
      {1024, 1024, true},   // whole slots
      {1500, 701, true},    // a last slot part-filled
      {21845, 49, true},    // one row a slot
      {21846, 49, false},   // a row larger than a slot
      {1, 1 << 20, true},  // tall and one pixel wide
  };
  for (const auto& c : cases) {
    const Picture picture = test::RandomPicture(c.width, c.height, static_cast<uint32_t>(c.width + c.height));
    Recorder recorder;
    RowPipeline pipeline(recorder, RowPipeline::Overlap::kAlways);
    SendPicture(picture, pipeline);
    EXPECT_EQ(pipeline.threaded(), c.threaded) << c.width << " x " << c.height;
    EXPECT_TRUE(recorder.finished);
    EXPECT_TRUE(recorder.Holds(picture)) << c.width << " x " << c.height;
  }
}

TEST(RowPipeline, APictureAbandonedPartWayLeavesTheNextWhole) {
  const Picture first = test::RandomPicture(1200, 1000, 1);
  const Picture second = test::RandomPicture(1100, 1000, 2);
  Recorder recorder;
  RowPipeline pipeline(recorder, RowPipeline::Overlap::kAlways);
  pipeline.Start(first.width(), first.height());
  for (int32_t y = 0; y < 617; ++y) pipeline.Row(first.row(y));
  SendPicture(second, pipeline);
  EXPECT_EQ(recorder.starts, 2);
  EXPECT_TRUE(recorder.Holds(second));
  SendPicture(first, pipeline);  // and the pipeline goes on taking pictures
  EXPECT_TRUE(recorder.Holds(first));
}

TEST(RowPipeline, AFailureUsingARowIsRaisedOnTheCallingThreadAndTheNextPictureGoesThrough) {
  const Picture picture = test::RandomPicture(1024, 1024, 3);
  Recorder recorder;
  recorder.failAt = 500;
  RowPipeline pipeline(recorder, RowPipeline::Overlap::kAlways);
  try {
    SendPicture(picture, pipeline);
    ADD_FAILURE() << "the failure was lost";
  } catch (const std::runtime_error& failure) {
    EXPECT_STREQ(failure.what(), "row 500");
  }
  EXPECT_FALSE(recorder.finished);
  EXPECT_EQ(recorder.rows.size(), 500U);  // no row after the failing one was used
  recorder.failAt = -1;
  SendPicture(picture, pipeline);
  EXPECT_TRUE(recorder.Holds(picture));
}

TEST(RowPipeline, ARefusalAtStartIsRaisedByStart) {
  Recorder recorder;
  recorder.refuse = true;
  RowPipeline pipeline(recorder, RowPipeline::Overlap::kAlways);
  EXPECT_THROW(pipeline.Start(2000, 2000), Error);
}

TEST(RowPipeline, CanBeDroppedPartWayThroughAPicture) {
  const Picture picture = test::RandomPicture(1024, 1024, 4);
  Recorder recorder;
  {
    RowPipeline pipeline(recorder, RowPipeline::Overlap::kAlways);
    pipeline.Start(picture.width(), picture.height());
    for (int32_t y = 0; y < 900; ++y) pipeline.Row(picture.row(y));
  }
  EXPECT_FALSE(recorder.finished);
  EXPECT_LE(recorder.rows.size(), 900U);
}

TEST(RowPipeline, BuildsTheRingSetOfTheWholePicture) {
  const Picture picture = test::RandomPicture(1301, 977, 5);
  RingData whole{};
  BuildRingSet(picture, whole);
  RingData streamed{};
  RingSetRows builder(streamed);
  RowPipeline pipeline(builder, RowPipeline::Overlap::kAlways);
  SendPicture(picture, pipeline);
  EXPECT_TRUE(pipeline.threaded());
  EXPECT_EQ(streamed, whole);
}

TEST(Processors, AThreadKeptOffTheCallersProcessorMayUseEveryOtherAndThenAllAgain) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
  std::atomic<bool> stop{false};
  std::thread thread([&stop] {
    while (!stop) std::this_thread::yield();
  });
  KeepOffThisProcessor(thread);
  cpu_set_t kept;
  CPU_ZERO(&kept);
  ASSERT_EQ(::pthread_getaffinity_np(thread.native_handle(), sizeof kept, &kept), 0);
  cpu_set_t outside;  // processors the thread may use that the caller may not
  CPU_XOR(&outside, &kept, &allowed);
  CPU_AND(&outside, &outside, &kept);
  EXPECT_EQ(CPU_COUNT(&outside), 0);
  // One processor fewer (which one depends on where the caller ran), or all of them when there is only one.
  EXPECT_EQ(CPU_COUNT(&kept), std::max(CPU_COUNT(&allowed) - 1, 1));
  AllowEveryProcessor(thread);
  ASSERT_EQ(::pthread_getaffinity_np(thread.native_handle(), sizeof kept, &kept), 0);
  EXPECT_TRUE(CPU_EQUAL(&kept, &allowed));
  stop = true;
  thread.join();
}

}  // namespace
}  // namespace quoddle
