// Many pictures at once: a pool of worker threads over a run's pictures, and the order some of them must keep.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace quoddle {

// Runs work(i) once for each i from 0 to count − 1 on `jobs` threads (the calling thread among them), taking the
// indices in increasing order: whenever i starts, every index below it has started. `work` must not throw.
void RunPool(size_t count, int32_t jobs, const std::function<void(size_t)>& work);

// Which pictures are finished, for those that must wait for an earlier one. Since RunPool starts indices in
// order, a wait for a smaller index always ends: the smallest unfinished index waits for nothing.
class FinishLine {
 public:
  explicit FinishLine(size_t count) : finished_(count, false) {}

  void Finish(size_t index);
  void WaitFor(size_t index);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<bool> finished_;
};

}  // namespace quoddle
