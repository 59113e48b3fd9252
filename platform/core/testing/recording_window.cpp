/*
 * Keeps what a window is sent as a list that tests can read or wait on. Each message is stored
 * under the poster's mutex with the presenter's count at that moment, and posting then wakes the
 * threads in WaitForCount. RecordingWindow sets the poster up first and ties its registration to
 * its own lifetime.
 */
#include "recording_window.h"

#include <chrono>

namespace vx::testing {

void RecordingPoster::Post(u32 message, std::uintptr_t wparam, std::intptr_t lparam) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back({message, wparam, lparam, {}, presenter_ ? presenter_->PresentCount() : -1});
  }
  posted_.notify_all();
}

void RecordingPoster::PostRecord(u32 message, std::uintptr_t wparam, std::vector<u8> record) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back(
        {message, wparam, 0, std::move(record), presenter_ ? presenter_->PresentCount() : -1});
  }
  posted_.notify_all();
}

void RecordingPoster::CountPresents(std::shared_ptr<RecordingPresenter> presenter) {
  std::lock_guard<std::mutex> lock(mutex_);
  presenter_ = std::move(presenter);
}

std::vector<PostedMessage> RecordingPoster::Messages() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_;
}

bool RecordingPoster::WaitForCount(std::size_t count, u32 timeout_ms) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return posted_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                          [&] { return messages_.size() >= count; });
}

RecordingWindow::RecordingWindow(std::shared_ptr<VideoPresenter> presenter)
    : poster_(std::make_shared<RecordingPoster>()) {
  // Null for another kind of presenter, and the messages then carry -1. Done before registering,
  // so the first message already has its count.
  poster_->CountPresents(std::dynamic_pointer_cast<RecordingPresenter>(presenter));
  id_ = RegisterWindow(poster_, std::move(presenter));
}

RecordingWindow::~RecordingWindow() { UnregisterWindow(id_); }

}  // namespace vx::testing
