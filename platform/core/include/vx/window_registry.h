// The process-wide window registry: the only way a library reaches a window.
//
// A window handle that crosses a library boundary is a WindowId. The host that owns the window
// registers it with a poster (queues messages to the host's UI thread, like PostMessage) and,
// for a video window, a presenter that takes the pictures a player draws. Libraries never see a
// toolkit type. Ids are never reused, so a message to a closed window is refused, not misrouted.
#pragma once

#include <memory>
#include <vector>

#include "vx/types.h"

namespace vx {

using WindowId = std::uintptr_t;  // 0 is no window

class VideoPresenter;  // vx/presenter.h

class WindowPoster {
 public:
  virtual ~WindowPoster() = default;
  // Queues the message for the window's thread; must not block on that thread.
  virtual void Post(u32 message, std::uintptr_t wparam, std::intptr_t lparam) = 0;
  // Queues a message whose lParam points to a record: the queued message owns the copy, and the
  // handler receives lParam = record.data(), valid while it runs.
  virtual void PostRecord(u32 message, std::uintptr_t wparam, std::vector<u8> record) = 0;
};

WindowId RegisterWindow(std::shared_ptr<WindowPoster> poster,
                        std::shared_ptr<VideoPresenter> presenter = nullptr);
// After this returns, no new message reaches the poster; a post already running completes.
void UnregisterWindow(WindowId id);
bool IsWindow(WindowId id);

// False when the window is not registered (or 0).
bool PostWindowMessage(WindowId id, u32 message, std::uintptr_t wparam, std::intptr_t lparam);

// Posts a copy of size bytes at record (in place of SendMessage with a pointer to the sender's
// record, which would make the sender wait for the window's thread).
bool PostWindowRecord(WindowId id, u32 message, std::uintptr_t wparam, const void* record,
                      std::size_t size);

// The window's presenter, held alive while the caller uses it; null when the window is gone or
// shows no video.
std::shared_ptr<VideoPresenter> FindPresenter(WindowId id);

}  // namespace vx
