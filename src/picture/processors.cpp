// The processor checks on Linux: /proc/loadavg, sched_getcpu and thread affinity.
#include "picture/processors.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace quoddle {

namespace {

// The processors the calling thread may use, or false.
bool AllowedProcessors(cpu_set_t& set) {
  CPU_ZERO(&set);
  return ::sched_getaffinity(0, sizeof set, &set) == 0;
}

// The threads runnable right now, this one counted, or -1.
int RunnableThreads() {
  const int descriptor = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return -1;
  char text[128];
  const ssize_t length = ::read(descriptor, text, sizeof text - 1);
  ::close(descriptor);
  if (length <= 0) return -1;
  text[length] = '\0';
  int runnable = 0;
  if (std::sscanf(text, "%*s %*s %*s %d/", &runnable) != 1) return -1;  // NOLINT(cert-err34-c): checked count
  return runnable;
}

}  // namespace

bool ProcessorFreeNow() {
  // A thread runnable for a moment (the shell that started this program, a kernel worker) is not another program
  // busy on a processor, and made one count in eight look busy: the count is taken up to three times, 50 µs apart.
  const long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
  for (int sample = 0; sample < 3; ++sample) {
    if (sample > 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
    const int runnable = RunnableThreads();
    if (runnable < 0) return false;
    if (runnable < processors) return true;
  }
  return false;
}

void KeepOffThisProcessor(std::thread& thread) {
  cpu_set_t set;
  const int here = ::sched_getcpu();
  if (here < 0 || here >= CPU_SETSIZE || !AllowedProcessors(set)) return;
  CPU_CLR(here, &set);
  if (CPU_COUNT(&set) == 0) return;
  (void)::pthread_setaffinity_np(thread.native_handle(), sizeof set, &set);
}

void AllowEveryProcessor(std::thread& thread) {
  cpu_set_t set;
  if (!AllowedProcessors(set)) return;
  (void)::pthread_setaffinity_np(thread.native_handle(), sizeof set, &set);
}

}  // namespace quoddle
