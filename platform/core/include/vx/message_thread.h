// Notices a library hands to its host's callback, delivered in order on a thread of their own.
// The queue is bounded in count and in bytes; what does not fit is dropped and counted, by the
// owner's policy (the oldest, or the newest), except the notices the owner keeps whatever comes
// (a loss notice); or nothing is dropped and the poster waits for room. Stop waits for the callback in progress, so once it returns the host may free
// what its user value points to; no thread is ever left running on its own.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "vx/types.h"

namespace vx {

struct QueuedMessage {
  u32 code = 0;
  u32 value = 0;
  std::vector<u8> data;
};

struct MessageLimits {
  // kWait: the poster waits until the notice fits (or Stop); only a notice that could never
  // fit, or one posted by the delivering thread into a full queue, is dropped.
  enum class Drop { kOldest, kNewest, kWait };
  std::size_t max_count = 1024;
  std::size_t max_bytes = std::size_t{4} << 20;  // data and a little for each notice
  Drop drop = Drop::kOldest;
  // A notice never dropped (may be empty).
  std::function<bool(const QueuedMessage&)> kept;
};

class MessageThread {
 public:
  using Deliver = std::function<void(const QueuedMessage&)>;

  explicit MessageThread(MessageLimits limits = {});
  ~MessageThread();  // Stop
  MessageThread(const MessageThread&) = delete;
  MessageThread& operator=(const MessageThread&) = delete;

  // Who gets the notices; replaced as one (a callback and its user value together). A delivery
  // already under way finishes with the one it took.
  void SetDeliver(Deliver deliver);

  // Starts delivering (again after a Stop); false when no thread can be had.
  bool Start();
  // Ends delivery and drops what waits, after the callback in progress has returned. From the
  // delivering thread itself it only asks (false): the thread ends once its callback returns and
  // the next Start, Stop or the destructor joins it. Owners refuse such a close before.
  bool Stop();

  // Queues a notice and wakes the thread; false when it was dropped. same (may be empty): a
  // queued notice it holds for is replaced in place instead.
  bool Post(QueuedMessage message, const std::function<bool(const QueuedMessage&)>& same = {});

  bool IsDeliveryThread() const;
  std::size_t queued() const;
  std::size_t queued_bytes() const;
  std::size_t dropped() const;

  // What one notice counts against max_bytes.
  static std::size_t Cost(const QueuedMessage& m) { return m.data.size() + 32; }

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace vx
