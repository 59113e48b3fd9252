#include "vx/thread.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <system_error>

namespace vx {

Thread::~Thread() {
  Stop();
  if (thread_.joinable()) thread_.detach();  // destroyed by its own body: nothing to join
  joinable_.store(false, std::memory_order_release);
}

bool Thread::Create(Body body) {
  if (Joinable()) return false;
  stop_.store(false);
  priority_.store(ThreadPriority::kNormal);
  stop_event_.Reset();
  gate_.Reset();
  try {
    thread_ = std::thread([this, body = std::move(body)]() mutable {
      // First of all: IsCurrent must not read thread_, which Create may still be assigning.
      running_id_.store(std::this_thread::get_id(), std::memory_order_release);
      // Sequentially consistent with SetPriority's store then load: a priority set while the
      // thread starts is applied by one of the two, never by neither.
      tid_.store(int(gettid()));
      if (priority_.load() != ThreadPriority::kNormal) SetPriority(priority_.load());
      gate_.Wait();
      if (!StopRequested()) body(*this);  // may destroy this object: nothing after it
    });
  } catch (const std::system_error&) {
    return false;
  }
  joinable_.store(true, std::memory_order_release);
  return true;
}

void Thread::Resume() { gate_.Set(); }

bool Thread::Start(Body body) {
  if (!Create(std::move(body))) return false;
  Resume();
  return true;
}

void Thread::RequestStop() {
  stop_.store(true, std::memory_order_release);
  stop_event_.Set();
  gate_.Set();  // a thread never resumed leaves without running its body
}

void Thread::Stop() {
  if (!Joinable()) return;
  RequestStop();
  Join();
}

void Thread::Join() {
  if (!Joinable() || IsCurrent()) return;
  // std::thread::join from two threads at once is undefined: a second closer waits here until
  // the first has joined.
  std::lock_guard<std::mutex> hold(join_mutex_);
  if (!thread_.joinable()) return;
  thread_.join();
  // A later thread may get the same ids.
  running_id_.store(std::thread::id(), std::memory_order_release);
  tid_.store(0, std::memory_order_release);
  joinable_.store(false, std::memory_order_release);
}

bool Thread::SetPriority(ThreadPriority priority) {
  priority_.store(priority);
  const int tid = tid_.load();
  if (tid == 0) return false;  // the thread applies it itself when it starts
  sched_param param{};
  const int policy = priority == ThreadPriority::kBackground ? SCHED_BATCH : SCHED_OTHER;
  if (sched_getscheduler(tid) != policy && sched_setscheduler(tid, policy, &param) != 0)
    return false;
  const int nice = priority == ThreadPriority::kHighest ? -2 : 0;
  return setpriority(PRIO_PROCESS, id_t(tid), nice) == 0;
}

bool Thread::SleepOrStop(u32 ms) { return !stop_event_.Wait(ms); }

bool Thread::IsCurrent() const {
  return running_id_.load(std::memory_order_acquire) == std::this_thread::get_id();
}

}  // namespace vx
