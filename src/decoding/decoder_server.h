// The decoding process's side: it loads the plug-ins, tells the tool what it found, then decodes each file the tool
// hands it, one at a time, with the plug-ins loaded here (InProcessDecoding), and hands the rows over through the
// shared strips.
#pragma once

#include <string>
#include <vector>

#include "input/spis.h"

namespace quoddle {

struct DecoderOptions {
  int socket = 3;                         // the tool's end is the other one of this socket pair
  std::vector<PluginSearchFolder> folders;  // searched in this order
  std::vector<std::string> passOver;      // plug-ins not to load: they ended an earlier decoding process
                                          // as it loaded them
};

// Serves the tool until it goes away; returns the exit status. Should the tool end, the process ends at once, whatever
// a plug-in is doing (one that never returns would otherwise keep it for ever).
int ServeDecoding(const DecoderOptions& options);

// Becomes the decoding process in a child the tool forked from itself, while it had no other thread: `socket` is the
// child's end of the pair. The standard streams go to /dev/null, every other descriptor the tool had is closed, and
// the signals are back to their defaults before any plug-in is loaded. Never returns.
[[noreturn]] void ServeForked(int socket, const std::vector<PluginSearchFolder>& folders,
                              const std::vector<std::string>& passOver);

// The options of the program's command line: --socket N, then --folder SOURCE PATH and --pass-over PATH as often as
// they come (SOURCE is a TSPISearchOption's name). False when the line is not one the tool writes.
bool ParseDecoderOptions(int argc, char** argv, DecoderOptions& options);

// The command line the tool starts `program` with, for `options`; ParseDecoderOptions reads it back.
std::vector<std::string> DecoderCommandLine(const std::string& program, const DecoderOptions& options);

}  // namespace quoddle
