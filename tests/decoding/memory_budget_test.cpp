// The memory budget: sizes as people write them and as messages tell them, shares that wait their turn, and the
// refusals of a picture that cannot fit.
#include "decoding/memory_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quoddle {
namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;

TEST(ParseSize, TakesBytesAndPowersOf1024) {
  const struct {
    const char* text;
    std::optional<uint64_t> bytes;
  } cases[] = {
      {"1048576", 1048576},        {"900M", 900 * kMiB},        {"900m", 900 * kMiB},
      {"2G", 2048 * kMiB},         {"2GiB", 2048 * kMiB},       {"2GB", 2048 * kMiB},
      {"1.5G", 1536 * kMiB},       {"512K", 512 * 1024},        {"1T", uint64_t{1} << 40},
      {"", std::nullopt},          {"M", std::nullopt},         {"0", std::nullopt},
      {"0.0001K", std::nullopt},   {"1.2.3M", std::nullopt},    {"5X", std::nullopt},
      {"2 G", std::nullopt},       {"-1G", std::nullopt},       {"2000000T", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseSize(c.text), c.bytes) << c.text;
}

TEST(SizeText, TellsThreeFiguresInBinaryUnits) {
  const struct {
    uint64_t bytes;
    const char* text;
  } cases[] = {{512, "512 bytes"},       {8 * kMiB, "8.0 MiB"},       {900 * kMiB, "900 MiB"},
               {1229 * kMiB, "1.2 GiB"}, {22 * 1024 * kMiB, "22 GiB"}, {1536, "1.5 KiB"}};
  for (const auto& c : cases) EXPECT_EQ(SizeText(c.bytes), c.text) << c.bytes;
}

TEST(MemoryBudget, AShareWaitsForRoomAndSharesComeInTheOrderAsked) {
  MemoryBudget budget(100 * kMiB, 10 * kMiB);  // 90 MiB for the decodes
  EXPECT_EQ(budget.Take(60 * kMiB, false), 60 * kMiB);
  std::vector<int> order;
  std::mutex orderMutex;
  const auto taker = [&](int who, uint64_t bytes) {
    budget.Take(bytes, false);
    const std::lock_guard lock(orderMutex);
    order.push_back(who);
  };
  std::thread large(taker, 1, 50 * kMiB);  // waits: 60 + 50 > 90
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::thread small(taker, 2, 10 * kMiB);  // would fit now, but comes after the large one
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  {
    const std::lock_guard lock(orderMutex);
    EXPECT_TRUE(order.empty());
  }
  budget.Give(60 * kMiB);
  large.join();
  small.join();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(MemoryBudget, AShareAloneWaitsUntilNoOtherIsTaken) {
  MemoryBudget budget(100 * kMiB, 10 * kMiB);
  budget.Take(30 * kMiB, false);
  std::atomic<bool> taken{false};
  std::thread alone([&] {
    EXPECT_EQ(budget.Take(0, true), 90 * kMiB);  // all the decodes share
    taken = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(taken);
  budget.Give(30 * kMiB);
  alone.join();
  EXPECT_TRUE(taken);
}

TEST(BudgetAdmission, APictureThatCannotFitIsRefusedWithTheFigures) {
  MemoryBudget budget(100 * kMiB, 16 * kMiB);
  BudgetAdmission admission(budget);
  DecodeHeader header;
  header.width = 4000, header.height = 3000, header.decodeBytes = 200 * kMiB;
  try {
    admission.Admit("x.heic", header, 0, 0);
    ADD_FAILURE() << "admitted";
  } catch (const Error& refusal) {
    // The figure is the run's: the decode's estimate, its process's own 16 MiB and the tool's 16 MiB.
    EXPECT_STREQ(refusal.what(),
                 "\"x.heic\": decoding needs about 232 MiB, more than the 100 MiB memory budget (--max-memory)");
  }
  header.decodeBytes = 30 * kMiB;
  EXPECT_EQ(admission.Admit("x.heic", header, 0, 0), 46 * kMiB);
  // Ran out of its share: it runs again with all the decodes share, once alone; ran out of that, it is refused.
  EXPECT_EQ(admission.Admit("x.heic", header, 0, 46 * kMiB), 84 * kMiB);
  try {
    admission.Admit("x.heic", header, 0, 84 * kMiB);
    ADD_FAILURE() << "admitted";
  } catch (const Error& refusal) {
    EXPECT_STREQ(refusal.what(), "\"x.heic\": decoding needs more than the 100 MiB memory budget (--max-memory)");
  }
}

}  // namespace
}  // namespace quoddle
