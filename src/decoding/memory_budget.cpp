// The budget's shares, its default from /proc/meminfo and the control group, and its sizes as people write them.
#include "decoding/memory_budget.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>

#include "base/error.h"

namespace quoddle {

namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;
// What every decode holds besides its reader's estimate: the slots it shares with the tool, and its decoding
// process's own (its libraries' pages, which processes of the same libraries share, and its allocations).
constexpr uint64_t kProcessBytes = 16 * kMiB;

// The first number of the file at `path`, or nothing (a missing file, "max").
std::optional<uint64_t> NumberIn(const std::filesystem::path& path) {
  std::ifstream in(path);
  uint64_t value = 0;
  if (in >> value) return value;
  return std::nullopt;
}

// The kibibytes on the line of /proc/meminfo that starts with `key`.
std::optional<uint64_t> MemInfo(const std::string& key) {
  std::ifstream in("/proc/meminfo");
  std::string name;
  uint64_t kib = 0;
  std::string unit;
  while (in >> name >> kib >> unit) {
    if (name == key) return kib * 1024;
  }
  return std::nullopt;
}

// What the control group's memory limits leave: the least that any level of it leaves (limit less usage).
std::optional<uint64_t> ControlGroupRoom() {
  namespace fs = std::filesystem;
  std::ifstream groups("/proc/self/cgroup");
  std::string line;
  std::optional<uint64_t> room;
  const auto consider = [&](const fs::path& limitFile, const fs::path& usageFile) {
    const std::optional<uint64_t> limit = NumberIn(limitFile);
    if (!limit || *limit >= (uint64_t{1} << 60)) return;  // no limit there
    const uint64_t usage = NumberIn(usageFile).value_or(0);
    const uint64_t left = *limit > usage ? *limit - usage : 0;
    room = room ? std::min(*room, left) : left;
  };
  while (std::getline(groups, line)) {
    if (line.rfind("0::", 0) == 0) {  // the unified hierarchy: every level from the group up to the root
      for (fs::path level = fs::path("/sys/fs/cgroup") / fs::path(line.substr(3)).relative_path();
           level.string().size() >= std::string("/sys/fs/cgroup").size(); level = level.parent_path()) {
        consider(level / "memory.max", level / "memory.current");
        if (level == level.parent_path()) break;
      }
    } else if (line.find(":memory:") != std::string::npos) {
      const fs::path level =
          fs::path("/sys/fs/cgroup/memory") / fs::path(line.substr(line.find(":memory:") + 8)).relative_path();
      consider(level / "memory.limit_in_bytes", level / "memory.usage_in_bytes");
    }
  }
  return room;
}

}  // namespace

std::string SizeText(uint64_t bytes) {
  constexpr const char* kUnits[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes);
  size_t unit = 0;
  while (value >= 1024 && unit + 1 < std::size(kUnits)) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  if (unit == 0) {
    (void)std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
  } else {
    (void)std::snprintf(text, sizeof text, value < 10 ? "%.1f %s" : "%.0f %s", value, kUnits[unit]);
  }
  return text;
}

std::optional<uint64_t> ParseSize(std::string_view text) {
  size_t digits = 0;
  while (digits < text.size() && (std::isdigit(static_cast<unsigned char>(text[digits])) != 0 || text[digits] == '.')) {
    ++digits;
  }
  if (digits == 0 || digits > 24 || std::count(text.begin(), text.begin() + digits, '.') > 1) return std::nullopt;
  const double number = std::strtod(std::string(text.substr(0, digits)).c_str(), nullptr);
  std::string unit(text.substr(digits));
  for (char& c : unit) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  int power = 0;
  const std::string_view units = "KMGT";
  if (!unit.empty() && units.find(unit[0]) != std::string_view::npos) {
    power = static_cast<int>(units.find(unit[0])) + 1;
    unit.erase(0, 1);
    if (unit == "IB" || unit == "B") unit.clear();
  } else if (unit == "B") {
    unit.clear();
  }
  if (!unit.empty()) return std::nullopt;
  const double bytes = std::floor(number * std::pow(1024.0, power));
  if (!(bytes >= 1) || bytes > std::ldexp(1.0, 60)) return std::nullopt;
  return static_cast<uint64_t>(bytes);
}

uint64_t DefaultMemoryBudget() {
  std::optional<uint64_t> available = MemInfo("MemAvailable:");
  if (const std::optional<uint64_t> room = ControlGroupRoom())
    available = available ? std::min(*available, *room) : *room;
  if (!available) return uint64_t{1} << 30;
  const uint64_t margin = std::clamp(*available / 8, 64 * kMiB, uint64_t{1} << 30);
  return *available > 2 * margin ? *available - margin : *available / 2;
}

uint64_t MemoryBudget::Take(uint64_t bytes, bool alone) {
  std::unique_lock lock(mutex_);
  const uint64_t ticket = nextTicket_++;
  const uint64_t shared = total_ - reserved_;
  const uint64_t want = alone ? shared : std::min(bytes, shared);
  changed_.wait(lock, [&] { return serving_ == ticket && (alone ? taken_ == 0 : taken_ + want <= shared); });
  taken_ += want;
  ++serving_;
  changed_.notify_all();
  return want;
}

void MemoryBudget::Give(uint64_t bytes) {
  {
    const std::lock_guard lock(mutex_);
    taken_ -= std::min(bytes, taken_);
  }
  changed_.notify_all();
}

uint64_t BudgetAdmission::Need(const DecodeHeader& header, uint64_t hostBytes) {
  const uint64_t pixels = static_cast<uint64_t>(header.width) * static_cast<uint64_t>(header.height);
  const uint64_t estimate = header.decodeBytes != 0 ? header.decodeBytes : 8 * pixels;
  return estimate + hostBytes + kProcessBytes;
}

uint64_t BudgetAdmission::Admit(const std::string& name, const DecodeHeader& header, uint64_t hostBytes,
                                uint64_t ranOutOf) {
  Done();
  // The figures told are the whole run's: the decode's and the tool's own.
  const uint64_t total = budget_.total();
  const uint64_t shared = total - budget_.reserved();
  if (ranOutOf != 0 && ranOutOf >= shared) {
    throw Error("\"" + name + "\": decoding needs more than the " + SizeText(total) + " memory budget (--max-memory)");
  }
  const uint64_t need = Need(header, hostBytes);
  if (ranOutOf == 0 && need > shared) {
    throw Error("\"" + name + "\": decoding needs about " + SizeText(need + budget_.reserved()) + ", more than the " +
                SizeText(total) + " memory budget (--max-memory)");
  }
  // A decode that ran out of its share runs again with all the budget, once it runs alone.
  taken_ = ranOutOf == 0 ? budget_.Take(need, false) : budget_.Take(shared, true);
  return taken_;
}

void BudgetAdmission::Done() {
  if (taken_ != 0) budget_.Give(taken_);
  taken_ = 0;
}

}  // namespace quoddle
