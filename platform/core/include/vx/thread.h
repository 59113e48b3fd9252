// Threads with a start gate and cooperative stop.
//
// Create() makes the thread suspended: it runs its body only after Resume(), so the owner can
// finish setting up the state the body reads. There is no terminate: Stop() sets the stop flag
// and the stop event and joins. A body must notice the stop in every wait it can block in: wait
// on StopEvent() (alone, with WaitAny, or by fd in poll), or sleep with SleepOrStop().
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "vx/event.h"

namespace vx {

// Scheduling priority of a thread among the process's others.
enum class ThreadPriority {
  kNormal,
  kHighest,  // two steps above normal, as THREAD_PRIORITY_HIGHEST
  // Work for others (sending to relay clients): its normal share of the processor, but waking
  // it never preempts the thread that woke it (SCHED_BATCH). Any process may take it.
  kBackground,
};

class Thread {
 public:
  using Body = std::function<void(Thread&)>;

  Thread() = default;
  ~Thread();  // stops and joins
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Makes the thread, held at the gate. False when a thread is already there or none can be had.
  bool Create(Body body);
  // Opens the gate.
  void Resume();
  // Create and Resume.
  bool Start(Body body);

  void RequestStop();
  // Requests the stop and waits for the body to return. Called from the thread itself it only
  // requests the stop (a thread cannot join itself).
  void Stop();
  // Waits for the body to return. Several threads may join at once: one joins, the others wait
  // for that join to end.
  void Join();

  bool StopRequested() const { return stop_.load(std::memory_order_acquire); }
  Event& StopEvent() { return stop_event_; }
  // Sleeps up to ms; false when woken by a stop request.
  bool SleepOrStop(u32 ms);

  // Best effort, also before the thread runs: raising needs the right to (CAP_SYS_NICE), and
  // without it the thread keeps its priority. True when the thread now has it.
  bool SetPriority(ThreadPriority priority);

  bool Joinable() const { return joinable_.load(std::memory_order_acquire); }
  // True when the caller is this thread.
  bool IsCurrent() const;

 private:
  std::thread thread_;
  std::mutex join_mutex_;                       // one join of thread_ at a time
  std::atomic<bool> joinable_{false};           // thread_ holds a thread not yet joined
  std::atomic<std::thread::id> running_id_{};  // set by the thread itself while it runs
  std::atomic<int> tid_{0};                     // its kernel id, for the priority
  std::atomic<ThreadPriority> priority_{ThreadPriority::kNormal};
  std::atomic<bool> stop_{false};
  Event stop_event_{Event::Reset::Manual};
  Event gate_{Event::Reset::Manual};
};

}  // namespace vx
