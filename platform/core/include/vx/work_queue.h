// A queue served by a few threads of its own. A listening service hands it each connection
// whose first packet has come, so a slow host call holds up neither the accept loop nor the
// other connections.
#pragma once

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

  // Starts count threads calling serve for each item; false when one could not start.
  bool Start(u32 count, Serve serve) {
    serve_ = std::move(serve);
    for (u32 i = 0; i < count; ++i) {
      threads_.push_back(std::make_unique<Thread>());
      if (!threads_.back()->Start([this](Thread& self) { Run(self); })) return false;
    }
    return true;
  }

  // Queues item (moved from); false, item left as it was, when cap items wait already.
  bool Push(Item& item) {
    {
      MutexGuard guard(lock_);
      if (cap_ && items_.size() >= cap_) return false;
      items_.push_back(std::move(item));
    }
    work_.Set();
    return true;
  }

  // Wakes and joins the threads (an item being served is finished first); returns the items
  // still waiting, for the owner to close.
  std::deque<Item> Stop() {
    for (auto& t : threads_) t->Stop();
    threads_.clear();
    MutexGuard guard(lock_);
    return std::exchange(items_, {});
  }

 private:
  void Run(Thread& self) {
    while (!self.StopRequested()) {
      if (WaitAny({&work_, &self.StopEvent()}, kInfinite) != 0) return;
      for (;;) {
        if (self.StopRequested()) return;
        Item item;
        {
          MutexGuard guard(lock_);
          if (items_.empty()) break;
          item = std::move(items_.front());
          items_.pop_front();
          if (!items_.empty()) work_.Set();  // another thread takes the next
        }
        serve_(item);
      }
    }
  }

  const std::size_t cap_;
  Serve serve_;
  std::vector<std::unique_ptr<Thread>> threads_;
  Mutex lock_;
  std::deque<Item> items_;
  Event work_{Event::Reset::Auto};
};

}  // namespace vx
