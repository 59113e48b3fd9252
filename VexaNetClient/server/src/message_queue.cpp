/*
 * Delivers a server's notices to a callback on a separate thread. Posting appends under the mutex
 * and wakes that thread, which takes one notice at a time and calls out with the mutex released.
 * Start and Stop each advance a generation number, and a thread whose number is outdated leaves
 * its loop. The thread shares ownership of the queue, so the object must be held by a shared_ptr
 * before Start.
 */
#include "server/message_queue.h"

#include <chrono>
#include <cstring>
#include <system_error>

#include "protocol/packet.h"

namespace vx {
namespace {

// The queue this thread delivers for, which lets IsDeliveryThread answer without the mutex.
thread_local const MessageQueue* t_delivering = nullptr;

// Two notices with value 2 and stream 1 match even if one says 704x576 and the other 1920x1080;
// data under 6 bytes never match.
bool SameSizeNotice(const ServerMessage& a, const ServerMessage& b) {
  // Data: u16 width, u16 height, u16 stream number, u16 0.
  return a.code == MSG_PICTURE_SIZE && b.code == MSG_PICTURE_SIZE && a.value == b.value &&
         a.data.size() >= 6 && b.data.size() >= 6 && std::memcmp(&a.data[4], &b.data[4], 2) == 0;
}

}  // namespace

MessageQueue::~MessageQueue() {
  if (thread_.joinable()) thread_.detach();  // only a thread that outlived its grace is left
}

void MessageQueue::SetServerHandle(void* server) {
  std::lock_guard<std::mutex> lock(mutex_);
  server_ = server;
}

void MessageQueue::SetCallback(ServerMessageCallback callback, std::uintptr_t user) {
  std::lock_guard<std::mutex> lock(mutex_);
  callback_ = callback;
  user_ = user;
}

void MessageQueue::Post(ServerMessage message) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (message.code == MSG_PICTURE_SIZE) {
      for (ServerMessage& queued : queue_) {
        if (SameSizeNotice(queued, message)) {
          // The newer size takes the old notice's place in the order; the queue was not empty, so
          // no wake is needed.
          queued.data = std::move(message.data);
          return;
        }
      }
    }
    if (queue_.size() >= kCapacity) {
      auto victim = queue_.begin();
      while (victim != queue_.end() && victim->code == MSG_DISCONNECTED) ++victim;
      // With nothing but MSG_DISCONNECTED queued, the new notice is discarded and not counted in
      // dropped_.
      if (victim == queue_.end()) return;
      queue_.erase(victim);
      ++dropped_;
    }
    queue_.push_back(std::move(message));
  }
  wake_.notify_one();
}

bool MessageQueue::Start() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (running_) return true;
  if (thread_.joinable()) thread_.detach();
  const u64 generation = ++generation_;
  try {
    running_ = true;
    running_generation_ = generation;
    thread_ = std::thread([self = shared_from_this(), generation] { self->Run(generation); });
  } catch (const std::system_error&) {
    running_ = false;
    return false;
  }
  return true;
}

void MessageQueue::Stop(std::uint32_t grace_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  ++generation_;
  queue_.clear();
  wake_.notify_all();
  if (!thread_.joinable()) return;
  // Stopped from inside the callback: waiting here would be the thread waiting for itself.
  if (std::this_thread::get_id() == thread_.get_id()) {
    running_ = false;
    thread_.detach();
    return;
  }
  const bool ended = finished_.wait_for(lock, std::chrono::milliseconds(grace_ms),
                                        [this] { return !running_; });
  running_ = false;  // a thread past its grace is left to end by itself
  std::thread thread = std::move(thread_);
  lock.unlock();
  if (ended) {
    thread.join();
  } else {
    thread.detach();  // its callback still runs; the thread holds the queue and then ends
  }
}

void MessageQueue::Run(u64 generation) {
  t_delivering = this;
  std::unique_lock<std::mutex> lock(mutex_);
  while (generation == generation_) {
    if (queue_.empty()) {
      wake_.wait(lock, [&] { return generation != generation_ || !queue_.empty(); });
      continue;
    }
    ServerMessage message = std::move(queue_.front());
    queue_.pop_front();
    // Copied under the lock so callback and user value match, and the callback can post or stop
    // without deadlock.
    const ServerMessageCallback callback = callback_;
    const std::uintptr_t user = user_;
    void* const server = server_;
    if (!callback) continue;
    lock.unlock();
    callback(server, message.code, message.value,
             message.data.empty() ? nullptr : message.data.data(),
             static_cast<u32>(message.data.size()), user);
    lock.lock();
  }
  // A thread of generation 1 that outlived its grace may end after generation 3 has started, and
  // must not clear the newer thread's flag.
  if (generation == running_generation_) running_ = false;
  finished_.notify_all();
  t_delivering = nullptr;
}

bool MessageQueue::IsDeliveryThread() const { return t_delivering == this; }

std::size_t MessageQueue::queued() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.size();
}

std::size_t MessageQueue::dropped() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return dropped_;
}

}  // namespace vx
