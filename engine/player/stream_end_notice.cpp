#include "player/stream_end_notice.h"

#include "player/player.h"

namespace vx {

void StreamEndNotice::SetTarget(WindowId window, u32 message, std::uintptr_t wparam) {
  wparam_ = wparam;
  message_ = message;
  window_ = window;
}

void StreamEndNotice::Attach(CPlayer& player) {
  player.SetStreamEndCallback(&StreamEndNotice::PlayedOut, reinterpret_cast<std::uintptr_t>(this));
}

void StreamEndNotice::Rearm() { state_ = kRunning; }

void StreamEndNotice::InputEnded(CPlayer* player) {
  if (player && player->HasStreamBuffer() && player->HasPlayThread()) {
    // Waiting before the mark: the play thread may find the stream played out at once.
    int running = kRunning;
    state_.compare_exchange_strong(running, kWaiting);
    player->MarkStreamEnd();
    return;
  }
  if (state_.exchange(kDone) != kDone) Post();
}

void StreamEndNotice::Suppress() { state_ = kDone; }

void StreamEndNotice::PlayedOut(std::uintptr_t self) {
  auto* notice = reinterpret_cast<StreamEndNotice*>(self);
  int waiting = kWaiting;
  // Not waiting: a run since re-armed, stopped, or an end already told.
  if (notice->state_.compare_exchange_strong(waiting, kDone)) notice->Post();
}

void StreamEndNotice::Post() {
  const WindowId window = window_;
  const u32 message = message_;
  if (window && message) PostWindowMessage(window, message, wparam_, -1);
}

}  // namespace vx
