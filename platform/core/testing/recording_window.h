// A window host for tests: registers a window whose poster records every message.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "recording_presenter.h"
#include "vx/window_registry.h"

namespace vx::testing {

struct PostedMessage {
  u32 message;
  std::uintptr_t wparam;
  std::intptr_t lparam;
  std::vector<u8> record;  // PostRecord's copy; lparam is 0 for these
  // The window's RecordingPresenter's PresentCount when the message was posted (-1 without).
  int presents = -1;
};

class RecordingPoster final : public WindowPoster {
 public:
  void Post(u32 message, std::uintptr_t wparam, std::intptr_t lparam) override;
  void PostRecord(u32 message, std::uintptr_t wparam, std::vector<u8> record) override;
  std::vector<PostedMessage> Messages() const;
  // Counts the presents of this presenter into every message from now on.
  void CountPresents(std::shared_ptr<RecordingPresenter> presenter);
  // Waits (real time) until at least count messages were posted; false after timeout_ms.
  bool WaitForCount(std::size_t count, u32 timeout_ms) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable posted_;
  std::vector<PostedMessage> messages_;
  std::shared_ptr<RecordingPresenter> presenter_;
};

// Registers on construction, unregisters on destruction. With a RecordingPresenter, each posted
// message notes how many presents had been made.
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
