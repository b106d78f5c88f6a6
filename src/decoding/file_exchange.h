// One file's decoding as the tool conducts it with its decoding process: the file handed over, each header admitted or
// refused, each reader's rows taken from the shared slots, and the end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "decoding/decoder_process.h"

namespace quoddle {

class DecoderProcess::FileExchange {
 public:
  FileExchange(DecoderProcess& owner, const PictureSource& source, DecodeSink& sink)
      : owner_(owner), source_(source), sink_(sink) {}

  PluginOutcome Run();

 private:
  PluginOutcome Exchange();
  // Admits a header through the sink, or refuses it (the process then ends the file) and raises what the sink raised
  // once the process has.
  void OnHeader(const Message& message);
  // Takes one reader's rows; returns the message that ended them when it is not kFinish (the next reader's header, or
  // the end of the file).
  std::optional<Message> OnStart(const Message& message);
  // Hands the rows of the slots filled so far to the sink.
  void TakeFilled();
  PluginOutcome OnEnd(const Message& message);
  // Gives the slots room for rows of `width`, making new ones when they are too small or far too large; the memory to
  // name in the message when they were made anew, else kNoMemory.
  int32_t RoomFor(int32_t width);
  // The process broke the protocol: it is stopped, and the picture fails.
  [[noreturn]] void Broken(const std::string& what);
  // Runs a call of the sink; should it raise, the process is stopped (it may be anywhere in its rows) and the error
  // passed on.
  template <typename Call>
  void Sinking(Call&& call);

  DecoderProcess& owner_;
  const PictureSource& source_;
  DecodeSink& sink_;
  DecodeHeader header_;
  bool admitted_ = false;
  bool finished_ = false;  // the admitted reader's picture went through the sink whole
  // The rows being taken.
  StripGeometry geometry_;
  int32_t height_ = 0;
  int32_t rows_ = 0;
  uint32_t used_ = 0;
};

}  // namespace quoddle
