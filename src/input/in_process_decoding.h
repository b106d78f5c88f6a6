// Decoding with the plug-ins loaded in this process: the readers that know a file's head, each one's header step, then
// its rows, streamed where it streams them and from GetPicture's blocks where it does not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "input/plugin_decoding.h"
#include "input/spis.h"

namespace quoddle {

// What the decoding process wants to know of the calls into plug-ins: which one runs (to name a plug-in that crashes),
// that a plug-in is still making progress, and the memory a decode may use. Every function is told before the call it
// concerns.
class PluginCallWatch {
 public:
  // `plugin` (an index into the list) is about to run `call` ("GetPictureRows").
  virtual void Calling(int32_t plugin, const char* call) = 0;
  // The call is over.
  virtual void Returned() = 0;
  // The running call reported progress or handed over rows.
  virtual void Alive() = 0;
  // The next decode may use `bytes` of memory (0: no limit).
  virtual void Limit(uint64_t bytes) = 0;
  // Whether an allocation found no memory since the last Limit: a decode that failed then ran out of its memory.
  virtual bool MemoryRanOut() = 0;

 protected:
  PluginCallWatch() = default;
  PluginCallWatch(const PluginCallWatch&) = default;
  PluginCallWatch& operator=(const PluginCallWatch&) = default;
  ~PluginCallWatch() = default;
};

class InProcessDecoding final : public PluginDecoding {
 public:
  // Reads through the import plug-ins of `plugins`, which must have been loaded (not made from a catalogue).
  explicit InProcessDecoding(const TSPIs& plugins, PluginCallWatch* watch = nullptr)
      : plugins_(plugins), watch_(watch) {}

  PluginOutcome Decode(const PictureSource& source, DecodeSink& sink) override;
  bool NoPlugins(std::string& searched) override;

 private:
  const TSPIs& plugins_;
  PluginCallWatch* watch_;
};

}  // namespace quoddle
