// quoddle-decoder: the decoding process that quoddle and quoddle-cli start for themselves. It is not for people to run:
// it serves the tool at the other end of the socket it was given, and ends when the tool goes away.
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <thread>

#include "decoding/decoder_server.h"

namespace {

// Should the tool end, so does this process at once, whatever a plug-in is doing (a plug-in that never returns would
// otherwise keep it for ever): a thread waits for the socket's other end to close.
void EndWithTheTool(int socket) {
  std::thread([socket] {
    pollfd end{socket, POLLRDHUP, 0};
    while (::poll(&end, 1, -1) < 0 || (end.revents & (POLLRDHUP | POLLHUP | POLLERR)) == 0) {
    }
    ::_exit(1);
  }).detach();
}

}  // namespace

int main(int argc, char** argv) try {
  quoddle::DecoderOptions options;
  if (!quoddle::ParseDecoderOptions(argc, argv, options)) {
    (void)std::fputs("quoddle-decoder: started by quoddle and quoddle-cli only\n", stderr);
    return 2;
  }
  EndWithTheTool(options.socket);
  return quoddle::ServeDecoding(options);
} catch (...) {
  return 1;  // the tool sees the socket close and says what the picture's decode was doing
}
