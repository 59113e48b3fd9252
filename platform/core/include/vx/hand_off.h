// An ordered hand-off from a thread that must not wait (a device's receive thread) to one thread
// of its own that may take its time. The pusher takes no lock and makes no system call: it fills
// the ring's back slot in place and publishes it; the thread is never woken by a push (a wake
// costs the pusher as much as its own work) and looks every look_ms instead. Bounded by the
// ring's count; a full ring refuses the item.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <utility>

#include "vx/spsc_ring.h"
#include "vx/thread.h"

namespace vx {

template <class Item>
class HandOff {
 public:
  using Serve = std::function<void(Item&)>;

  explicit HandOff(std::size_t capacity) : ring_(capacity) {}
  ~HandOff() { Stop(); }
  HandOff(const HandOff&) = delete;
  HandOff& operator=(const HandOff&) = delete;

  // Starts the thread calling serve for each item in order, in its slot (what serve leaves in
  // the slot stays there for the next push to find). False when it could not start.
  bool Start(Serve serve, ThreadPriority priority, u32 look_ms) {
    serve_ = std::move(serve);
    look_ms_ = look_ms;
    if (!thread_.Create([this](Thread& self) { Run(self); })) return false;
    if (priority != ThreadPriority::kNormal) thread_.SetPriority(priority);
    thread_.Resume();
    return true;
  }

  std::size_t capacity() const { return ring_.capacity(); }
  // The pusher's (one thread, or several ordered by a lock of theirs): the free slot to fill, or
  // null when the ring is full; Push publishes it.
  Item* Back() { return ring_.Back(); }
  void Push() { ring_.Push(); }

  // Waits until every item pushed before has been served.
  void Settle() {
    std::unique_lock<std::mutex> guard(settle_lock_);
    settling_.fetch_add(1);
    const std::size_t target = ring_.Pushed();
    settled_.wait(guard, [&] { return ring_.Popped() >= target || stopped_; });
    settling_.fetch_sub(1);
  }

  // True once Stop was asked: a long serve may give up early.
  bool Stopping() const { return thread_.StopRequested(); }

  // Joins the thread (an item being served is finished first); items not served stay in their
  // slots and go with the hand-off.
  void Stop() {
    thread_.Stop();
    std::lock_guard<std::mutex> guard(settle_lock_);
    stopped_ = true;
    settled_.notify_all();
  }

 private:
  void Run(Thread& self) {
    for (;;) {
      while (Item* item = ring_.Front()) {
        serve_(*item);
        ring_.Pop();
        // Pop and this look are both sequentially consistent with Settle's: one of the two
        // sees the other, so no settle waits on a served item.
        if (settling_.load() != 0) {
          std::lock_guard<std::mutex> guard(settle_lock_);
          settled_.notify_all();
        }
        if (self.StopRequested()) return;
      }
      if (self.StopEvent().Wait(look_ms_)) return;
    }
  }

  SpscRing<Item> ring_;
  Serve serve_;
  u32 look_ms_ = 0;
  std::mutex settle_lock_;
  std::condition_variable settled_;
  std::atomic<int> settling_{0};
  bool stopped_ = false;  // settle_lock_
  Thread thread_;
};

}  // namespace vx
