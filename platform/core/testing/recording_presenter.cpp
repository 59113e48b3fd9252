/*
 * Plays the screen for tests: Present checks a frame against the current generation and the
 * surface and screen bounds, then records it as the last one shown. A single mutex guards the
 * state, so a test can change settings or read results while another thread presents. To stop a
 * frame midway, a test calls HoldFrom, waits in WaitHeld until Present blocks, makes its changes
 * and calls Release.
 */
#include "recording_presenter.h"

#include <algorithm>
#include <chrono>

namespace vx::testing {

RecordingPresenter::RecordingPresenter() = default;

PresenterCaps RecordingPresenter::Capabilities() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return caps_;
}

u32 RecordingPresenter::Generation() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return generation_;
}

ScreenRect RecordingPresenter::ClientRectOnScreen() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return client_;
}

ScreenSize RecordingPresenter::ScreenDimensions() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return screen_;
}

PresentResult RecordingPresenter::Present(const SurfaceView& surface, const ScreenRect& source,
                                          const ScreenRect& dest) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Compares the frames shown so far: after HoldFrom(2), counts 0 and 1 pass and the third frame
  // waits. A negative value holds nothing.
  const auto let_through = [&] { return hold_from_ < 0 || present_count_ < hold_from_; };
  if (!let_through()) {
    ++waiting_;
    held_.notify_all();
    // Gives up the mutex while it waits, so the setters still work; after kHoldLimitMs the frame
    // goes on even without Release.
    released_.wait_for(lock, std::chrono::milliseconds(kHoldLimitMs), let_through);
    --waiting_;
  }
  // Tested after the hold, so LoseSurfaces called meanwhile loses the held frame too. A lost frame
  // uses up none of the ordered failures.
  if (surface.generation != generation_) return PresentResult::kLost;
  if (fail_presents_ > 0) {
    --fail_presents_;
    return PresentResult::kFailed;
  }
  // A real presenter would read outside the surface here; a test must see that as a failure.
  const bool inside = !source.IsEmpty() && source.left >= 0 && source.top >= 0 &&
                      source.right <= surface.width && source.bottom <= surface.height;
  // Right and bottom are exclusive: on a screen 800 wide, right = 800 passes and 801 fails.
  const bool on_screen = !dest.IsEmpty() && dest.left >= 0 && dest.top >= 0 &&
                         dest.right <= screen_.width && dest.bottom <= screen_.height;
  if (!inside || !on_screen || !surface.data) return PresentResult::kFailed;
  ++present_count_;
  last_.kind = surface.kind;
  last_.width = surface.width;
  last_.height = surface.height;
  last_.pitch = surface.pitch;
  if (keep_bytes_) last_.bytes.assign(surface.data, surface.data + surface.bytes);
  last_.source = source;
  last_.dest = dest;
  return PresentResult::kShown;
}

void RecordingPresenter::SetCapabilities(PresenterCaps caps) {
  std::lock_guard<std::mutex> lock(mutex_);
  caps_ = std::move(caps);
}

void RecordingPresenter::SetFourCCs(std::vector<u32> fourccs) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Both flags must be set before the list is moved from below.
  caps_.fourcc_blit = !fourccs.empty();
  caps_.stretch = !fourccs.empty();
  caps_.fourccs = std::move(fourccs);
}

void RecordingPresenter::SetClientRect(ScreenRect rect) {
  std::lock_guard<std::mutex> lock(mutex_);
  client_ = rect;
}

void RecordingPresenter::SetScreenSize(ScreenSize size) {
  std::lock_guard<std::mutex> lock(mutex_);
  screen_ = size;
}

void RecordingPresenter::LoseSurfaces() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++generation_;
}

void RecordingPresenter::FailNextPresents(int count) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Replaces what is left of an earlier count.
  fail_presents_ = count;
}

void RecordingPresenter::HoldFrom(int count) {
  std::lock_guard<std::mutex> lock(mutex_);
  hold_from_ = count;
}

void RecordingPresenter::Release() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    hold_from_ = -1;
  }
  released_.notify_all();
}

bool RecordingPresenter::WaitHeld(int timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  // True at once when Present is already blocked, since waiting_ is a count and not a passing
  // signal.
  return held_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return waiting_ > 0; });
}

void RecordingPresenter::KeepBytes(bool keep) {
  std::lock_guard<std::mutex> lock(mutex_);
  keep_bytes_ = keep;
}

int RecordingPresenter::PresentCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return present_count_;
}

PresentedFrame RecordingPresenter::LastFrame() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return last_;
}

}  // namespace vx::testing
