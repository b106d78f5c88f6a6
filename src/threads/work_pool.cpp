// The pool on std::thread: the next index is one atomic counter, so threads never wait on each other for work.
#include "threads/work_pool.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

namespace quoddle {

void RunPool(size_t count, int32_t jobs, const std::function<void(size_t)>& work) {
  std::atomic<size_t> next{0};
  const auto drain = [&] {
    for (size_t i; (i = next.fetch_add(1)) < count;) work(i);
  };
  const size_t helpers = std::min<size_t>(static_cast<size_t>(std::max<int32_t>(jobs, 1)), count) - (count > 0);
  std::vector<std::thread> threads;
  threads.reserve(helpers);
  try {
    for (size_t t = 0; t < helpers; ++t) threads.emplace_back(drain);
  } catch (const std::system_error&) {
    // No more threads to be had: the ones there are (the calling thread at least) do all the work.
  }
  drain();
  for (std::thread& thread : threads) thread.join();
}

void FinishLine::Finish(size_t index) {
  {
    const std::lock_guard lock(mutex_);
    finished_[index] = true;
  }
  changed_.notify_all();
}

void FinishLine::WaitFor(size_t index) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return finished_[index]; });
}

}  // namespace quoddle
