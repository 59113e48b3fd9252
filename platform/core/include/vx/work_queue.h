// A queue served by a few threads of its own. A listening service hands it each connection
// whose first packet has come, so a slow host call holds up neither the accept loop nor the
// other connections; with one thread it is an ordered hand-off from a thread that must not wait
// (a device's receive thread) to one that may take its time.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "vx/event.h"
#include "vx/mutex.h"
#include "vx/thread.h"

namespace vx {

template <class Item>
class WorkQueue {
 public:
  using Serve = std::function<void(Item&)>;

  // cap: the most items waiting (0: no limit).
  explicit WorkQueue(std::size_t cap = 0) : cap_(cap) {}
  ~WorkQueue() { Stop(); }
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;

  // Starts count threads calling serve for each item; false when one could not start. One
  // thread serves the items in the order they came. look_ms 0: a push wakes a sleeping thread;
  // otherwise no push wakes one and the threads look every look_ms (for a pusher whose time
  // matters more than the items' delay: a wake costs it as much as a system call and more).
  bool Start(u32 count, Serve serve, ThreadPriority priority = ThreadPriority::kNormal,
             u32 look_ms = 0) {
    serve_ = std::move(serve);
    look_ms_ = look_ms;
    stopping_.store(false, std::memory_order_release);
    for (u32 i = 0; i < count; ++i) {
      threads_.push_back(std::make_unique<Thread>());
      Thread& t = *threads_.back();
      if (!t.Create([this](Thread& self) { Run(self); })) return false;
      if (priority != ThreadPriority::kNormal) t.SetPriority(priority);
      t.Resume();
    }
    return true;
  }

  // Queues item (moved from); false, item left as it was, when cap items wait already. A
  // thread is woken only when all of them sleep: an awake one looks again before it sleeps, so
  // a burst costs the pusher one wake at most.
  bool Push(Item& item) {
    bool wake = false;
    {
      MutexGuard guard(lock_);
      if (cap_ && items_.size() >= cap_) return false;
      items_.PushBack(item);
      if (sleeping_ > 0 && !wake_pending_ && look_ms_ == 0) wake = wake_pending_ = true;
    }
    if (wake) work_.Set();
    return true;
  }

  // Waits until no item waits and none is being served (what was pushed before has been
  // served, or taken by Stop).
  void Settle() {
    std::unique_lock<Mutex> guard(lock_);
    ++settling_;
    settled_.wait(guard, [this] { return items_.empty() && serving_ == 0; });
    --settling_;
  }

  // Threads waiting for work.
  u32 Sleeping() const {
    MutexGuard guard(lock_);
    return sleeping_;
  }
  // True once Stop has asked every thread to end: a long serve may give up early.
  bool Stopping() const { return stopping_.load(std::memory_order_acquire); }

  // Wakes and joins the threads (an item being served is finished first); returns the items
  // still waiting, for the owner to close.
  std::deque<Item> Stop() {
    for (auto& t : threads_) t->RequestStop();  // all at once: no thread waits on another's serve
    stopping_.store(true, std::memory_order_release);
    for (auto& t : threads_) t->Join();
    threads_.clear();
    MutexGuard guard(lock_);
    std::deque<Item> left;
    while (!items_.empty()) left.push_back(items_.PopFront());
    if (settling_) settled_.notify_all();
    return left;
  }

 private:
  void Run(Thread& self) {
    for (;;) {
      if (self.StopRequested()) return;
      Item item;
      bool taken = false, wake = false;
      {
        MutexGuard guard(lock_);
        if (items_.empty()) {
          ++sleeping_;
        } else {
          item = items_.PopFront();
          ++serving_;
          taken = true;
          // A burst woke one thread: it hands the next item on, so a slow serve holds up
          // no item that another thread could take.
          if (!items_.empty() && sleeping_ > 0 && !wake_pending_ && look_ms_ == 0)
            wake = wake_pending_ = true;
        }
      }
      if (wake) work_.Set();
      if (!taken) {
        const int woken = WaitAny({&work_, &self.StopEvent()}, look_ms_ ? look_ms_ : kInfinite);
        MutexGuard guard(lock_);
        --sleeping_;
        if (woken == 0) wake_pending_ = false;  // this thread took the one wake
        if (woken == 1) return;
        continue;
      }
      serve_(item);
      MutexGuard guard(lock_);
      --serving_;
      if (settling_ && serving_ == 0 && items_.empty()) settled_.notify_all();
    }
  }

  const std::size_t cap_;
  Serve serve_;
  u32 look_ms_ = 0;
  std::vector<std::unique_ptr<Thread>> threads_;
  mutable Mutex lock_;
  std::atomic<bool> stopping_{false};
  // First in, first out in storage that is kept: a queue that fills and drains again and again
  // (a receive thread's hand-off) allocates nothing once it has held its most.
  class Ring {
   public:
    bool empty() const { return count_ == 0; }
    std::size_t size() const { return count_; }
    void PushBack(Item& item) {
      if (count_ == slots_.size()) Grow();
      slots_[(head_ + count_) % slots_.size()] = std::move(item);
      ++count_;
    }
    Item PopFront() {
      Item item = std::move(slots_[head_]);
      head_ = (head_ + 1) % slots_.size();
      --count_;
      return item;
    }

   private:
    void Grow() {
      std::vector<Item> bigger(slots_.empty() ? 16 : 2 * slots_.size());
      for (std::size_t i = 0; i < count_; ++i) bigger[i] = std::move(slots_[(head_ + i) % slots_.size()]);
      slots_.swap(bigger);
      head_ = 0;
    }
    std::vector<Item> slots_;
    std::size_t head_ = 0, count_ = 0;
  };
  Ring items_;
  u32 sleeping_ = 0;           // threads waiting for work
  bool wake_pending_ = false;  // work_ was set and no thread has taken the wake yet
  u32 serving_ = 0;
  u32 settling_ = 0;
  std::condition_variable_any settled_;
  Event work_{Event::Reset::Auto};
};

}  // namespace vx
