// For a bench whose peers stand for other machines (a relay's clients): they run on a processor
// of their own, the last one the bench may use, and everything else on the others, so the
// peers' work (reading, parsing) does not take the measured threads' processors on one side of
// a pair only. Header only; benchmarks include it as "timing/outside_cpu.h".
#pragma once

#include <sched.h>

namespace vx::bench {

class OutsideCpu {
 public:
  // Keeps the calling thread (and the threads and processes it starts later) off the last
  // processor. With a single processor there is nothing to split: Outside changes nothing.
  OutsideCpu() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 2) return;
    host_ = allowed;
    CPU_ZERO(&outside_);
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu) {
      if (!CPU_ISSET(cpu, &allowed)) continue;
      CPU_CLR(cpu, &host_);
      CPU_SET(cpu, &outside_);
      break;
    }
    split_ = sched_setaffinity(0, sizeof host_, &host_) == 0;
  }
  bool split() const { return split_; }
  // The calling thread goes to the outside processor (a peer's thread, or the thread that starts
  // a peer's process) or back to the others.
  void Outside() const {
    if (split_) sched_setaffinity(0, sizeof outside_, &outside_);
  }
  void Inside() const {
    if (split_) sched_setaffinity(0, sizeof host_, &host_);
  }

 private:
  cpu_set_t host_{}, outside_{};
  bool split_ = false;
};

}  // namespace vx::bench
