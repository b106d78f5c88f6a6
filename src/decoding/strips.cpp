// The memory shared with the decoding process (a System V segment), and the slots' geometry.
#include "decoding/strips.h"

#include <sched.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "base/error.h"

namespace quoddle {

namespace {

// Indexed by DecoderCall, so the order here must follow that enum; the null entry is kNone's.
constexpr const char* kCallNames[] = {nullptr, "dlopen", "IsSupported", "GetPictureHeader", "GetPictureRows",
                                      "GetPicture"};

[[noreturn]] void Fail(const char* what) { throw Error(std::string(what) + ": " + std::strerror(errno)); }

}  // namespace

// A number past the table gives nullptr instead of reading beyond it.
const char* DecoderCallName(uint32_t call) { return call < std::size(kCallNames) ? kCallNames[call] : nullptr; }

// For a width of 4000 a row is 12000 bytes, a slot holds 65536 / 12000 = 5 rows (60000 bytes), and
// 1 MiB fits 17 slots, cut to kMaxSlots. A row longer than kSlotTarget gets a slot to itself. A
// width of 0 or less leaves every field 0.
StripGeometry GeometryFor(int32_t width, size_t memoryBytes) {
  StripGeometry geometry;
  if (width <= 0) return geometry;
  geometry.rowBytes = 3 * static_cast<size_t>(width);
  geometry.slotRows = std::max<size_t>(1, kSlotTarget / geometry.rowBytes);
  geometry.slotBytes = geometry.slotRows * geometry.rowBytes;
  const size_t fit = memoryBytes / geometry.slotBytes;
  geometry.slotCount = fit < 2 ? 0 : static_cast<uint32_t>(std::min<size_t>(fit, kMaxSlots));
  return geometry;
}

// The default covers widths up to 174762 (6 bytes a pixel for two rows). Raising the width to at
// least 1 keeps a negative one from turning into a huge size_t.
size_t MemoryFor(int32_t width) { return std::max(kDefaultSlotBytes, static_cast<size_t>(std::max(width, 1)) * 2 * 3); }

SharedMemory SharedMemory::Make(size_t bytes) {
  const int id = ::shmget(IPC_PRIVATE, bytes, IPC_CREAT | IPC_EXCL | 0600);
  if (id < 0) Fail("cannot make the memory shared with the decoding process");
  SharedMemory memory;
  // A System V segment outlives its processes until it is removed, so a failed Attach must remove
  // it before the error goes on.
  try {
    memory = Attach(id);
  } catch (...) {
    ::shmctl(id, IPC_RMID, nullptr);
    throw;
  }
  // Gone once neither process has it mapped; the decoding process may still map it until then.
  ::shmctl(id, IPC_RMID, nullptr);
  return memory;
}

SharedMemory SharedMemory::Attach(int32_t id) {
  shmid_ds status{};
  if (id < 0 || ::shmctl(id, IPC_STAT, &status) != 0) Fail("cannot find the memory shared with the other process");
  void* base = ::shmat(id, nullptr, 0);
  // NOLINTNEXTLINE(performance-no-int-to-ptr): shmat's own failure value
  if (base == reinterpret_cast<void*>(-1)) Fail("cannot map the memory shared with the other process");
  SharedMemory memory;
  memory.base_ = base;
  // The kernel's record gives the size, so the caller needs to pass nothing but the id.
  memory.bytes_ = status.shm_segsz;
  memory.id_ = id;
  return memory;
}

SharedMemory::SharedMemory(SharedMemory&& other) noexcept
    : base_(std::exchange(other.base_, nullptr)),
      bytes_(std::exchange(other.bytes_, 0)),
      id_(std::exchange(other.id_, -1)) {}

SharedMemory& SharedMemory::operator=(SharedMemory&& other) noexcept {
  if (this != &other) {
    // The mapping held until now must go first, or its address would be lost and it would stay
    // mapped.
    Unmap();
    base_ = std::exchange(other.base_, nullptr);
    bytes_ = std::exchange(other.bytes_, 0);
    id_ = std::exchange(other.id_, -1);
  }
  return *this;
}

SharedMemory::~SharedMemory() { Unmap(); }

void SharedMemory::Unmap() noexcept {
  if (base_ != nullptr) ::shmdt(base_);
  base_ = nullptr;
  id_ = -1;
}

// The acquire load lets the caller see what the other side wrote before a release store to the
// counter. The value is read before the clock, so even a watch of zero notices a change already
// made.
bool WatchForChange(const std::atomic<uint32_t>& value, uint32_t seen, std::chrono::microseconds watch) {
  const auto until = std::chrono::steady_clock::now() + watch;
  while (value.load(std::memory_order_acquire) == seen) {
    if (std::chrono::steady_clock::now() >= until) return false;
    sched_yield();
  }
  return true;
}

}  // namespace quoddle
