// CPlayer: the main and added displays, drawing into them, callbacks and snapshots.
#include "player/player.h"

#include <cstring>

#include "containers/mutex_lock.h"
#include "player_control.h"

namespace vx {

// ---------------------------------------------------------------------------------------------
// Drawing

bool CPlayer::DrawToDisplays(const u8* y, const u8* u, const u8* v, i32 y_pitch, i32 uv_pitch,
                             std::uintptr_t user) {
  ScreenRect rect;
  bool rect_on;
  AvFormat current;
  {
    // Rectangle, flag and format are copied in one hold of the lock, so SetDisplayRect on another
    // thread cannot change them halfway. The lock is let go before the YUV callback and the main
    // display's draw, which both run without it.
    CMutexLock lock(display_list_lock_);
    rect = source_rect_;
    rect_on = source_rect_on_ != 0;
    current = format_;
  }
  const i32 width = static_cast<i32>(current.width), height = static_cast<i32>(current.height);
  if (yuv_callback_.IsSet()) {
    // The callback reads chroma rows at half the luma pitch; a picture whose chroma rows lie
    // elsewhere (4:2:2 Motion JPEG read as 4:2:0) is handed over as a copy that has them there.
    const i32 half = y_pitch / 2, cw = (width + 1) / 2, ch = (height + 1) / 2;
    // Example: a 704 wide picture with y_pitch 704 gives half = 352 and cw = 352. With uv_pitch
    // 704 the rows lie elsewhere and are copied; with uv_pitch 352 the planes go out as they are.
    // If half is smaller than cw a chroma row would not fit, so nothing is copied then either.
    if (uv_pitch != half && half >= cw && cw > 0 && ch > 0) {
      const std::size_t plane = std::size_t(half) * std::size_t(ch);
      // One buffer holds U followed by V and only ever grows here, so a steady picture size
      // allocates once. For 704x576, plane is 352 * 288 = 101376 bytes and the buffer twice that.
      if (yuv_copy_.size() < 2 * plane) yuv_copy_.resize(2 * plane);
      for (i32 r = 0; r < ch; ++r) {
        // Only the cw visible bytes of a row are written; bytes between cw and half keep whatever
        // they held.
        std::memcpy(&yuv_copy_[std::size_t(r) * half], u + std::size_t(r) * uv_pitch, cw);
        std::memcpy(&yuv_copy_[plane + std::size_t(r) * half], v + std::size_t(r) * uv_pitch, cw);
      }
      yuv_callback_.Call(y, yuv_copy_.data(), yuv_copy_.data() + plane, width, height, y_pitch);
    } else {
      yuv_callback_.Call(y, u, v, width, height, y_pitch);
    }
  }
  bool drew = false;
  if (main_display_)
    drew = main_display_.load()->DrawFrame(y, u, v, y_pitch, uv_pitch, rect_on ? &rect : nullptr, user) != 0;
  {
    CMutexLock lock(display_list_lock_);
    // The flag covers the whole walk. A draw callback running below on the play thread may call
    // RemoveDisplayWnd, which refuses while this is set; otherwise the walk could go on through a
    // deleted display.
    drawing_added_ = true;
    for (CPointerList::Position p = added_displays_.GetHeadPosition(); p;) {
      auto* display = static_cast<CVideoDisplay*>(added_displays_.GetNext(p));
      if (display->DrawFrame(y, u, v, y_pitch, uv_pitch, nullptr, user)) drew = true;
    }
    drawing_added_ = false;
  }
  // Posts at most once for each new second, and only if some display drew. Positions 12000 to
  // 12999 give 12 a single time, then 13000 gives 13; a jump back posts again because the value
  // differs.
  if (drew && notify_message_ && notify_window_) {
    const u32 second = play_position_ / 1000;
    if (second != last_posted_second_) {
      last_posted_second_ = second;
      PostPlayerMessage(static_cast<std::intptr_t>(second));
    }
  }
  return drew;
}

// ---------------------------------------------------------------------------------------------
// Displays

CVideoDisplay* CPlayer::FindAdded(CVideoDisplay* display) {
  // Callers hold display_list_lock_, so the answer stays true while they use the display. The
  // handle is only looked up here, not followed, which lets a caller test one that was already
  // removed.
  return display && added_displays_.Find(display) ? display : nullptr;
}

int CPlayer::AddDisplayWnd(WindowId window, CVideoDisplay** out) {
  if (!out) return -2;
  *out = nullptr;
  // The display is built and initialised without the list lock, as no other thread can reach it
  // until it is linked.
  auto* display = new (std::nothrow) CVideoDisplay();
  if (!display) return -4;
  display->SetOwner(this);
  display->SetSnapshotSampling(profile_.snapshot_sampling, profile_.snapshot_table_order);
  if (!display->Init(window)) {
    delete display;
    return -4;
  }
  // Sizing and linking share one hold of the lock, so the loop in DrawToDisplays first meets the
  // display when it already has the stream's size.
  CMutexLock lock(display_list_lock_);
  display->Resize(static_cast<int>(format_.width), static_cast<int>(format_.height));
  if (!added_displays_.AddTail(display)) {
    // Not linked means nobody else owns it, so it is freed here and the caller's pointer stays
    // null.
    delete display;
    return -4;
  }
  *out = display;
  return 0;
}

int CPlayer::RemoveDisplayWnd(CVideoDisplay* display) {
  // Waits for a walk over the added displays on another thread to finish before anything is
  // deleted.
  CMutexLock lock(display_list_lock_);
  // From a draw callback the display may be the one drawing.
  if (drawing_added_ && IsPlayThread()) return -1;
  CPointerList::Position position = display ? added_displays_.Find(display) : nullptr;
  // A null or unknown handle ends here, before the first line that follows the pointer.
  if (!position) return -1;
  // From its own draw callback (a refresh on a host thread): it is in use further up.
  if (display->DrawsOnThisThread()) return -1;
  // Unlinked before the delete, so the list never holds a dead display.
  added_displays_.RemoveAt(position);
  delete display;
  return 0;
}

int CPlayer::SetDisplayWnd(WindowId window, CVideoDisplay* display) {
  if (display) {
    CMutexLock lock(display_list_lock_);
    if (!FindAdded(display)) return -1;
    display->SetClipperWindow(window);
    return 0;
  }
  if (window != main_window_) {
    // The main window is remembered even without a main display; if there is one, its clipper
    // follows at once. Passing the window already set does nothing.
    if (main_display_) main_display_.load()->SetClipperWindow(window);
    main_window_ = window;
  }
  return 0;
}

int CPlayer::RefreshWnd(CVideoDisplay* display) {
  if (!display) {
    if (!main_display_) return -1;
    ScreenRect rect;
    bool on;
    {
      // As in DrawToDisplays, the lock covers only the copy, and the main display refreshes
      // without it.
      CMutexLock lock(display_list_lock_);
      rect = source_rect_;
      on = source_rect_on_ != 0;
    }
    main_display_.load()->Refresh(on ? &rect : nullptr);
    return 0;
  }
  // For an added display the lock is held through the refresh, so RemoveDisplayWnd on another
  // thread cannot delete it meanwhile.
  CMutexLock lock(display_list_lock_);
  if (!FindAdded(display)) return -1;
  display->Refresh(nullptr);
  return 0;
}

int CPlayer::SetDisplayRect(const ScreenRect* rect, CVideoDisplay* display) {
  CMutexLock lock(display_list_lock_);
  if (!display) {
    // A null rect only clears the flag; the old coordinates stay but are not used, because readers
    // test source_rect_on_ first.
    if (rect) source_rect_ = *rect;
    source_rect_on_ = rect ? 1 : 0;
  } else if (FindAdded(display)) {
    display->SetSourceRect(rect != nullptr, rect);
  }
  return 0;
}

// Flip and mirror share one shape: no display means the main one, and the player's own value.
int CPlayer::SetDisplayFlag(int on, CVideoDisplay* display, int& stored,
                            int (CVideoDisplay::*set)(int)) {
  stored = on;
  if (!display) {
    // The value is kept in the player by now, so -1 tells only that there was no main display to
    // hand it to.
    if (!main_display_) return -1;
    (main_display_.load()->*set)(on);
    return 0;
  }
  CMutexLock lock(display_list_lock_);
  if (!FindAdded(display)) return -1;
  (display->*set)(on);
  return 0;
}

int CPlayer::GetDisplayFlag(int* on, CVideoDisplay* display, int stored,
                            int (CVideoDisplay::*get)(int*) const) {
  if (!on) return -2;
  if (!display) {
    *on = stored;
    return 0;
  }
  CMutexLock lock(display_list_lock_);
  if (FindAdded(display)) (display->*get)(on);
  return 0;
}

int CPlayer::SetVerticalFlip(int on, CVideoDisplay* display) {
  return SetDisplayFlag(on, display, vertical_flip_, &CVideoDisplay::SetVerticalFlip);
}

int CPlayer::GetVerticalFlip(int* on, CVideoDisplay* display) {
  return GetDisplayFlag(on, display, vertical_flip_, &CVideoDisplay::GetVerticalFlip);
}

int CPlayer::SetHorizontalMirror(int on, CVideoDisplay* display) {
  return SetDisplayFlag(on, display, horizontal_mirror_, &CVideoDisplay::SetHorizontalMirror);
}

int CPlayer::GetHorizontalMirror(int* on, CVideoDisplay* display) {
  return GetDisplayFlag(on, display, horizontal_mirror_, &CVideoDisplay::GetHorizontalMirror);
}

int CPlayer::SetDrawCallBack(DisplayDrawCallback callback, std::uintptr_t user,
                             CVideoDisplay* display) {
  if (!display) {
    CVideoDisplay* main;
    {
      // Callback, user value and the display pointer are taken together under draw_lock_, so a
      // reader using that lock never sees a new callback with an old user value.
      MutexGuard guard(draw_lock_);
      draw_callback_ = callback;
      draw_user_ = user;
      main = main_display_;
    }
    // Outside draw_lock_: this waits for a draw that may be setting the callback itself.
    if (main) main->SetDrawCallback(callback, user);
    return 0;
  }
  CMutexLock lock(display_list_lock_);
  if (!FindAdded(display)) return -1;
  display->SetDrawCallback(callback, user);
  return 0;
}

int CPlayer::SetYUVCallBack(PlayerYuvCallback callback, std::uintptr_t user) {
  yuv_callback_.Set(callback, user);
  return 0;
}

int CPlayer::SetSizeChangeCallback(PlayerSizeCallback callback, std::uintptr_t user) {
  size_callback_.Set(callback, user);
  return 0;
}

int CPlayer::SetNotifyWindow(u32 message, WindowId window) {
  // DrawToDisplays needs both message and window to be nonzero, so passing 0 for either turns its
  // posts off.
  notify_message_ = message;
  notify_window_ = window;
  notify_value_ = 0;
  return 0;
}

int CPlayer::CaptureImage(int type, int quality, u8* buffer, u32* size) {
  // Under the display-list lock: an added display may be removed on another thread.
  CMutexLock lock(display_list_lock_);
  // The main display comes first, then the oldest entry of the added list. -20 means there is no
  // display at all, -1 that the capture itself failed.
  CVideoDisplay* display = main_display_;
  if (!display && !added_displays_.IsEmpty())
    display = static_cast<CVideoDisplay*>(added_displays_.GetHead());
  if (!display) return -20;
  return display->CaptureFrame(type, quality, buffer, size) ? 0 : -1;
}

}  // namespace vx
