// quoddle-decoder: the decoding process that quoddle and quoddle-cli start for themselves. It is not for people to run:
// it serves the tool at the other end of the socket it was given, and ends when the tool goes away.
#include <cstdio>
#include <exception>

#include "decoding/decoder_server.h"

int main(int argc, char** argv) try {
  quoddle::DecoderOptions options;
  if (!quoddle::ParseDecoderOptions(argc, argv, options)) {
    (void)std::fputs("quoddle-decoder: started by quoddle and quoddle-cli only\n", stderr);
    return 2;
  }
  return quoddle::ServeDecoding(options);
} catch (...) {
  return 1;  // the tool sees the socket close and says what the picture's decode was doing
}
