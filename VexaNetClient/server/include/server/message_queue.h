// The notices a server hands to its caller's message callback, delivered in order on a thread
// of their own. The queue is bounded and keeps one picture-size notice per channel and stream.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "vx/types.h"

namespace vx {

// (server handle, code, value, data, data length, user value); the data live for the call.
using ServerMessageCallback = void (*)(void* server, u32 code, u32 value, const void* data,
                                       u32 length, std::uintptr_t user);

struct ServerMessage {
  u32 code = 0;
  u32 value = 0;
  std::vector<u8> data;
};

class MessageQueue : public std::enable_shared_from_this<MessageQueue> {
 public:
  static constexpr std::size_t kCapacity = 1024;

  ~MessageQueue();

  void SetServerHandle(void* server);
  // Callback and user value change as one pair.
  void SetCallback(ServerMessageCallback callback, std::uintptr_t user);

  // Appends a notice and wakes the thread. A picture-size notice replaces a queued one of the
  // same channel and stream; when full, the oldest notice other than a loss notice goes.
  void Post(ServerMessage message);

  // Starts delivering; false when no thread can be had.
  bool Start();
  // Ends delivery and drops what is queued. Waits up to grace_ms for the thread; a callback
  // still running after that keeps the queue alive by shared ownership and gets nothing more.
  void Stop(std::uint32_t grace_ms);

  bool IsDeliveryThread() const;
  std::size_t queued() const;
  std::size_t dropped() const;

 private:
  void Run(u64 generation);

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable finished_;
  std::deque<ServerMessage> queue_;
  u64 generation_ = 0;   // a thread delivers only while its generation is current
  u64 running_generation_ = 0;
  bool running_ = false;  // the thread of running_generation_ has not ended
  std::thread thread_;
  ServerMessageCallback callback_ = nullptr;
  std::uintptr_t user_ = 0;
  void* server_ = nullptr;
  std::size_t dropped_ = 0;
};

}  // namespace vx
