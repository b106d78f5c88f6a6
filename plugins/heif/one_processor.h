// Running a decode on one processor.
#pragma once

#include <sched.h>

namespace quoddle::plugin {

// Keeps the calling thread, and the threads it starts, on the processor it is running on, from construction to
// destruction, when it may run on more.
//
// dav1d, under libheif, sizes its threads and its queue of frames by the processors it may run on, and libheif
// gives it no setting: on two processors it decodes two frames at once, with a buffer of every coefficient of a
// frame for each, 60 MB beside the picture at 12 MP. A still picture is one frame, which gains nothing from that;
// on one processor dav1d decodes it in place, no slower. The mask is put back when the decode is done.
class OneProcessor {
 public:
  OneProcessor();
  OneProcessor(const OneProcessor&) = delete;
  OneProcessor& operator=(const OneProcessor&) = delete;
  ~OneProcessor();

 private:
  cpu_set_t before_{};
  bool narrowed_ = false;
};

}  // namespace quoddle::plugin
