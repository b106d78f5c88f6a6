// The memory budget: what the decodes of a run may hold at once. Each decode takes its share before it starts (its
// reader's estimate), waits while the decodes running leave too little, and gives it back when it is done; its decoding
// process is held to that share by the kernel. A decode that runs out of its share is given the whole budget, alone;
// one whose header alone shows it cannot fit, or that runs out of the whole budget, is refused.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "input/spi_bitmap.h"

namespace quoddle {

// "900 MiB", "1.2 GiB": a size for messages, in binary units, three significant figures at most.
std::string SizeText(uint64_t bytes);

// "900M", "1.5G", "2GiB", "512k", "1048576": bytes, or K, M, G and T (with or without "iB" or "B") for powers of 1024;
// nothing when the text is none of these or the size is 0 or above 2^60.
std::optional<uint64_t> ParseSize(std::string_view text);

// What this machine or container can give now without swapping: the smaller of the memory available (MemAvailable) and
// what the control group's limits leave, less an eighth for everything else (at least 64 MiB, at most 1 GiB). 1 GiB
// when neither can be read.
uint64_t DefaultMemoryBudget();

// The memory the tool itself holds while pictures decode, kept out of every budget: quoddle-cli's (its libraries,
// the ring set, a text picture's cells), and the window's, with Qt and the picture it shows.
inline constexpr uint64_t kBatchToolBytes = uint64_t{16} << 20;
inline constexpr uint64_t kWindowBytes = uint64_t{96} << 20;

class MemoryBudget {
 public:
  // `bytes` in all, of which `toolBytes` are the tool's own: the decodes share the rest.
  MemoryBudget(uint64_t bytes, uint64_t toolBytes) : total_(bytes), reserved_(std::min(toolBytes, bytes)) {}
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  uint64_t total() const { return total_; }
  // What the tool keeps for itself; the decodes have total() - reserved().
  uint64_t reserved() const { return reserved_; }

  // Takes `bytes` (at most what the decodes share), waiting until the shares taken leave room; with `alone`, waits
  // until no share is taken and takes all the decodes share. Shares are given in the order they were asked for, so a
  // large one is never passed over for ever. Returns the bytes taken.
  uint64_t Take(uint64_t bytes, bool alone);
  // Gives back what Take took.
  void Give(uint64_t bytes);

 private:
  const uint64_t total_;
  const uint64_t reserved_;
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t taken_ = 0;
  uint64_t nextTicket_ = 0;  // the order shares are asked for in
  uint64_t serving_ = 0;     // the ticket whose turn it is
};

// The admission of one job's decodes (one at a time) against a budget shared by the run.
class BudgetAdmission final : public MemoryAdmission {
 public:
  explicit BudgetAdmission(MemoryBudget& budget) : budget_(budget) {}
  BudgetAdmission(const BudgetAdmission&) = delete;
  BudgetAdmission& operator=(const BudgetAdmission&) = delete;
  ~BudgetAdmission() override { Done(); }

  uint64_t Admit(const std::string& name, const DecodeHeader& header, uint64_t hostBytes, uint64_t ranOutOf) override;
  void Done() override;

  // What a decode of `header` is taken to need, with `hostBytes` held here: its reader's estimate (for a reader that
  // gives none, four bytes a pixel twice over), and its decoding process's own (its libraries, its allocations).
  static uint64_t Need(const DecodeHeader& header, uint64_t hostBytes);

 private:
  MemoryBudget& budget_;
  uint64_t taken_ = 0;
};

}  // namespace quoddle
