// The memory the tool and its decoding process share: a control block, then slots of rows. The decoding process writes
// a picture's 24-bit rows into the slots in turn and counts each filled slot; the tool uses the rows where they lie and
// counts each slot it is done with. So the rows cross between the processes without a copy, and the decode of the next
// rows runs on one processor while the tool uses the last ones on the other.
//
// The tool makes the memory (a System V segment, removed as soon as it is made, so that it goes with the last process
// that has it mapped; its size never changes, so the decoding process cannot pull it from under the tool, and no
// file-size limit of the user's applies to it) and treats everything in it as the decoding process's word: counts are
// checked before they are used.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace quoddle {

// The calls a decoding process may be in, as the control block records them for the tool to name.
enum class DecoderCall : uint32_t {
  kNone = 0,
  kLoading,
  kIsSupported,
  kGetPictureHeader,
  kGetPictureRows,
  kGetPicture,
};

// The name of a call ("GetPictureRows"), or nullptr for kNone and for a value that is no call.
const char* DecoderCallName(uint32_t call);

inline constexpr uint32_t kMaxSlots = 16;

// The first page of the shared memory. Each side writes its own fields only.
struct StripControl {
  // Written by the decoding process.
  alignas(64) std::atomic<uint32_t> filled;     // slots filled so far in this picture
  std::atomic<uint32_t> decoderSleeping;        // it waits for a slot, asleep on the socket
  std::atomic<uint32_t> rows[kMaxSlots];        // rows in each slot as it was filled
  alignas(64) std::atomic<int32_t> callPlugin;  // the plug-in in a call (its place in the list), or -1
  std::atomic<uint32_t> call;                   // DecoderCall
  std::atomic<uint64_t> heartbeat;              // counts the signs of progress
  std::atomic<uint64_t> allocationsRefused;     // counts the allocations that found no memory
  // Written by the tool.
  alignas(64) std::atomic<uint32_t> used;  // slots the tool is done with
  std::atomic<uint32_t> toolSleeping;      // it waits for slots, asleep on the socket, …
  std::atomic<uint32_t> wakeAt;            // … until this many are filled
};
static_assert(std::atomic<uint32_t>::is_always_lock_free && std::atomic<uint64_t>::is_always_lock_free,
              "the counters are shared between processes");

// The control block has a small memory of its own, made with the decoding process and kept for its life; the slots have
// another, made again when a picture's rows need more room.
inline constexpr size_t kControlBytes = 4096;
static_assert(sizeof(StripControl) <= kControlBytes);

// How the slots hold one picture's rows: both sides work it out from the picture's width and the memory's size.
struct StripGeometry {
  size_t rowBytes = 0;     // 3 × width: rows are packed, blue, green, red
  size_t slotRows = 0;     // rows a slot holds
  size_t slotBytes = 0;    // slotRows × rowBytes
  uint32_t slotCount = 0;  // 0 when the memory cannot hold two slots of one row
};

// About what one slot holds: large enough that a slot is handed over a few hundred times for a 12-megapixel picture,
// small enough that all of them stay in the processor's cache.
inline constexpr size_t kSlotTarget = size_t{64} << 10;
// The slots' memory made for pictures of ordinary widths.
inline constexpr size_t kDefaultSlotBytes = kMaxSlots * kSlotTarget;

StripGeometry GeometryFor(int32_t width, size_t memoryBytes);
// The slots' memory a picture of `width` needs for two slots of one row, at least kDefaultSlotBytes.
size_t MemoryFor(int32_t width);

// Memory shared with the other process, mapped into this one.
class SharedMemory {
 public:
  SharedMemory() = default;
  // Makes `bytes` of zeroed memory and maps it. Raises Error when it cannot.
  static SharedMemory Make(size_t bytes);
  // Maps the memory `id` that the other side made. Raises Error when there is none such.
  static SharedMemory Attach(int32_t id);
  SharedMemory(SharedMemory&& other) noexcept;
  SharedMemory& operator=(SharedMemory&& other) noexcept;
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;
  ~SharedMemory();

  bool mapped() const { return base_ != nullptr; }
  size_t bytes() const { return bytes_; }
  int32_t id() const { return id_; }
  uint8_t* base() const { return static_cast<uint8_t*>(base_); }

 private:
  void Unmap() noexcept;
  void* base_ = nullptr;
  size_t bytes_ = 0;
  int32_t id_ = -1;
};

// No memory, in a message that may name one.
inline constexpr int32_t kNoMemory = -1;

// The control block at the start of `memory` (kControlBytes at least).
inline StripControl& ControlOf(const SharedMemory& memory) { return *reinterpret_cast<StripControl*>(memory.base()); }

// How long each side watches the other's counter before it sleeps. A processor of a virtual machine can take most of
// a millisecond to wake a sleeper, so the decoding process, which waits only when every slot is full, stays awake
// for the tool to free one. The tool, which waits whenever it has used every slot filled, stays awake only briefly:
// it then sleeps until half the slots are filled, which the decode goes on to do while it wakes.
inline constexpr std::chrono::microseconds kDecoderWatch{500};
inline constexpr std::chrono::microseconds kToolWatch{50};

// Watches `value` until it differs from `seen`, yielding the processor, for up to `watch`; true when it changed.
bool WatchForChange(const std::atomic<uint32_t>& value, uint32_t seen, std::chrono::microseconds watch);

}  // namespace quoddle
