// A window host for tests: registers a window whose poster records every message.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "vx/window_registry.h"

namespace vx::testing {

struct PostedMessage {
  u32 message;
  std::uintptr_t wparam;
  std::intptr_t lparam;
  std::vector<u8> record;  // PostRecord's copy; lparam is 0 for these
};

class RecordingPoster final : public WindowPoster {
 public:
  void Post(u32 message, std::uintptr_t wparam, std::intptr_t lparam) override;
  void PostRecord(u32 message, std::uintptr_t wparam, std::vector<u8> record) override;
  std::vector<PostedMessage> Messages() const;
  // Waits (real time) until at least count messages were posted; false after timeout_ms.
  bool WaitForCount(std::size_t count, u32 timeout_ms) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable posted_;
  std::vector<PostedMessage> messages_;
};

// Registers on construction, unregisters on destruction.
class RecordingWindow {
 public:
  explicit RecordingWindow(std::shared_ptr<VideoPresenter> presenter = nullptr);
  ~RecordingWindow();
  RecordingWindow(const RecordingWindow&) = delete;
  RecordingWindow& operator=(const RecordingWindow&) = delete;

  WindowId id() const { return id_; }
  RecordingPoster& poster() { return *poster_; }

 private:
  std::shared_ptr<RecordingPoster> poster_;
  WindowId id_;
};

}  // namespace vx::testing
