// What a batch run tells on stderr while it works: one line per failure and, when stderr is a terminal and there
// are several pictures, a progress bar that the next line overwrites. Workers on several threads report here; one
// lock keeps each line whole and puts the bar back under the latest failure. Failures are told in the pictures'
// order, each once every picture before it is done, so that a run with -j N tells what -j 1 tells.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>

namespace quoddle::cli {

class BatchProgress {
 public:
  using Clock = std::chrono::steady_clock;

  // A bar only when `shown` (stderr is a terminal) and `total` > 1.
  BatchProgress(size_t total, bool shown);
  BatchProgress(const BatchProgress&) = delete;
  BatchProgress& operator=(const BatchProgress&) = delete;
  ~BatchProgress();

  // A picture is being read: the bar names it.
  void Started(const std::string& picture);
  // Picture `index` is done with: written or skipped (`failure` empty), or failed, told in one line
  // "quoddle-cli: " and `failure` escaped. The count goes up.
  void Finished(size_t index, std::string failure);

  // The bar's text for `done` of `total` after `elapsed`, fitted to `width` columns, naming `picture` (escaped).
  static std::string BarText(size_t done, size_t total, Clock::duration elapsed, const std::string& picture,
                             size_t width);

 private:
  void Draw(bool force);  // with the lock held
  void Clear();           // with the lock held

  std::mutex mutex_;
  const size_t total_;
  const bool shown_;
  const Clock::time_point start_ = Clock::now();
  Clock::time_point drawn_{};
  size_t done_ = 0;
  std::string picture_;
  size_t told_ = 0;  // every picture below this one is done, and its failure told
  std::map<size_t, std::string> waiting_;  // pictures done out of turn, with their failures ("" for none)
};

}  // namespace quoddle::cli
