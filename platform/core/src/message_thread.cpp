#include "vx/message_thread.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "vx/invariant.h"

namespace vx {

namespace {
thread_local const void* t_delivering = nullptr;
}  // namespace

// Shared with the thread, so a thread whose owner went from inside its own callback (the one
// case nothing can join) finishes on state that is still there.
struct MessageThread::State {
  explicit State(MessageLimits l) : limits(std::move(l)) {}
  const MessageLimits limits;
  mutable std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable room;  // a notice was taken, or the thread stops
  // The following fields are protected by mutex.
  std::deque<QueuedMessage> queue;
  std::size_t bytes = 0;  // the queued messages' costs summed: kept beside the queue by hand
  std::size_t dropped = 0;
  bool stop = false;
  Deliver deliver;
  std::thread thread;

  bool Kept(const QueuedMessage& m) const { return limits.kept && limits.kept(m); }
  bool Fits(std::size_t cost) const {
    return queue.size() < limits.max_count && bytes + cost <= limits.max_bytes;
  }

  void Run() {
    t_delivering = this;
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      wake.wait(lock, [this] { return stop || !queue.empty(); });
      if (stop) break;
      QueuedMessage message = std::move(queue.front());
      queue.pop_front();
      VX_INVARIANT(bytes >= Cost(message));
      bytes -= Cost(message);
      VX_INVARIANT(!queue.empty() || bytes == 0);
      room.notify_all();
      const Deliver target = deliver;
      lock.unlock();
      if (target) target(message);
      lock.lock();
    }
    t_delivering = nullptr;
  }

  // Joins an ended or ending thread; never the caller's own.
  void Join(std::unique_lock<std::mutex>& lock) {
    if (!thread.joinable() || thread.get_id() == std::this_thread::get_id()) return;
    std::thread t = std::move(thread);
    lock.unlock();
    t.join();
    lock.lock();
  }
};

MessageThread::MessageThread(MessageLimits limits)
    : state_(std::make_shared<State>(std::move(limits))) {}

MessageThread::~MessageThread() {
  Stop();
  std::lock_guard<std::mutex> lock(state_->mutex);
  // Destroyed by its own callback: the thread ends as that returns, holding the state.
  if (state_->thread.joinable()) state_->thread.detach();
}

void MessageThread::SetDeliver(Deliver deliver) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->deliver = std::move(deliver);
}

bool MessageThread::Start() {
  std::unique_lock<std::mutex> lock(state_->mutex);
  if (state_->thread.joinable() && !state_->stop) return true;
  if (state_->thread.joinable() && state_->thread.get_id() == std::this_thread::get_id())
    return false;
  state_->Join(lock);
  state_->stop = false;
  try {
    state_->thread = std::thread([s = state_] { s->Run(); });
  } catch (const std::system_error&) {
    state_->stop = true;
    return false;
  }
  return true;
}

bool MessageThread::Stop() {
  std::unique_lock<std::mutex> lock(state_->mutex);
  state_->stop = true;
  state_->queue.clear();
  state_->bytes = 0;
  state_->wake.notify_all();
  state_->room.notify_all();
  if (state_->thread.joinable() && state_->thread.get_id() == std::this_thread::get_id())
    return false;
  state_->Join(lock);
  return true;
}

bool MessageThread::Post(QueuedMessage message,
                         const std::function<bool(const QueuedMessage&)>& same) {
  State& s = *state_;
  {
    std::unique_lock<std::mutex> lock(s.mutex);
    if (s.stop) return false;  // stopped: nobody is to get it
    if (same) {
      for (QueuedMessage& queued : s.queue) {
        if (!same(queued)) continue;
        VX_INVARIANT(s.bytes >= Cost(queued));
        s.bytes = s.bytes - Cost(queued) + Cost(message);
        queued = std::move(message);
        return true;
      }
    }
    const std::size_t cost = Cost(message);
    if (!s.Kept(message)) {
      // Only when letting the others go makes room: kept notices alone may fill the queue.
      std::size_t kept_count = 0, kept_bytes = 0;
      for (const QueuedMessage& queued : s.queue) {
        if (!s.Kept(queued)) continue;
        ++kept_count;
        kept_bytes += Cost(queued);
      }
      const bool room_possible =
          kept_count < s.limits.max_count && kept_bytes + cost <= s.limits.max_bytes;
      if (room_possible && s.limits.drop == MessageLimits::Drop::kOldest) {
        // The oldest notices the owner lets go make room, as many as it takes.
        for (auto it = s.queue.begin(); !s.Fits(cost) && it != s.queue.end();) {
          if (s.Kept(*it)) {
            ++it;
            continue;
          }
          VX_INVARIANT(s.bytes >= Cost(*it));
          s.bytes -= Cost(*it);
          it = s.queue.erase(it);
          ++s.dropped;
        }
      }
      if (!s.Fits(cost) && room_possible && s.limits.drop == MessageLimits::Drop::kWait &&
          t_delivering != &s) {
        s.room.wait(lock, [&] { return s.stop || s.Fits(cost); });
        if (s.stop) return false;
      }
      if (!s.Fits(cost)) {
        ++s.dropped;
        return false;
      }
    }
    s.bytes += cost;
    s.queue.push_back(std::move(message));
  }
  s.wake.notify_one();
  return true;
}

bool MessageThread::IsDeliveryThread() const { return t_delivering == state_.get(); }

std::size_t MessageThread::queued() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->queue.size();
}

std::size_t MessageThread::queued_bytes() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->bytes;
}

std::size_t MessageThread::dropped() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->dropped;
}

}  // namespace vx
