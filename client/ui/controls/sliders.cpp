/*
 * Draws a horizontal slider from skin pictures and turns mouse input into thumb movement and
 * reports to the parent. The thumb's offset in scaled window pixels is the state that counts:
 * SetPos and the mouse handlers write it, GetPos converts it back to a value, and OnPaint divides
 * it by the scale to draw at picture size. The second slider leaves its behaviour to the system
 * control and only tells its parent about presses and releases first.
 */
#include "sliders.h"

#include <algorithm>

#include "skin_loaders.h"

namespace vx::ui {

BOOL CRTSkinSlider::Create(int x, int y, int id, u32 track_id, u32 thumb_id, CWnd* parent,
                           double scale_x, double scale_y) {
  int width = 0, height = 0;
  if (!LoadPictureFile(track_, track_id, &width, &height)) return FALSE;
  // The picture holds two tracks side by side: one 400 wide gives a track of 200, and a window of
  // 300 at scale 1.5.
  track_w_ = width / 2;
  track_h_ = height;
  scaled_w_ = int(track_w_ * scale_x);
  scaled_h_ = int(track_h_ * scale_y);
  if (!LoadSkinBitmap(thumb_, thumb_id)) return FALSE;
  thumb_w_ = thumb_.GetSize().cx / 3;
  thumb_h_ = thumb_.GetSize().cy;
  thumb_scaled_w_ = int(thumb_w_ * scale_x);
  thumb_scaled_h_ = int(thumb_h_ * scale_y);
  // OnPaint divides by this value, so a scale of zero or less is replaced by 1.
  scale_x_ = scale_x > 0 ? scale_x : 1.0;
  const int left = int(x * scale_x), top = int(y * scale_y);
  return CreateEx(0, u"", u"", WS_CHILD | WS_VISIBLE | 3, CRect(left, top, left + scaled_w_, top + scaled_h_),
                  parent, id);
}

void CRTSkinSlider::SetPos(u32 value) {
  const int usable = UsableLength();
  // The division is reached only with a range above 0, since with range 0 one of the first two
  // cases applies. Both directions round down: with minimum 10, range 200 and travel 150, value 60
  // gives offset 37, which GetPos reads as 59.
  if (value <= minimum) offset_ = 0;
  else if (u64(value) > u64(minimum) + range) offset_ = usable;
  else offset_ = int(i64(usable) * (value - minimum) / range);
  Invalidate();
}

u32 CRTSkinSlider::GetPos(u32* value) const {
  if (!value) return 0;
  // A thumb as wide as the track has no travel: it stands at the minimum.
  const int usable = UsableLength();
  *value = usable > 0 ? u32(u64(offset_) * range / u64(usable)) + minimum : minimum;
  return *value;
}

// SendMessage returns only after the parent has handled the report, so callers update the offset
// and drag state first; a GetPos from the handler then sees the new position.
void CRTSkinSlider::Report(UINT message, UINT flags) {
  if (CWnd* parent = GetParent()) parent->SendMessage(message, WPARAM(GetDlgCtrlID()), LPARAM(flags));
}

void CRTSkinSlider::OnPaint(CDC& dc) {
  if (track_w_ <= 0 || track_h_ <= 0) return;
  CBitmap bitmap;
  bitmap.CreateCompatibleBitmap(&dc, track_w_, track_h_);
  CDC mem;
  mem.CreateCompatibleDC(&dc);
  mem.SelectObject(&bitmap);
  CDC thumb;
  thumb.CreateCompatibleDC(&dc);
  thumb.SelectObject(&thumb_);
  const int x = int(offset_ / scale_x_);
  if (IsWindowEnabled()) {
    // Filled track, from the picture's right half, up to the thumb; empty track, from the left
    // half, beyond it.
    if (x > 0) track_.Render(&mem, 0, 0, x, track_h_, track_w_, 0, x, track_h_);
    const int right = x + thumb_w_;
    if (right < track_w_) track_.Render(&mem, right, 0, track_w_ - right, track_h_, right, 0, track_w_ - right, track_h_);
    const int cell = dragging_ ? 2 : hot_ ? 1 : 0;
    mem.BitBlt(x, 0, thumb_w_, thumb_h_, &thumb, cell * thumb_w_, 0, SRCCOPY);
  } else {
    // A disabled slider shows the empty track over its full length, with no filled part.
    track_.Render(&mem, 0, 0, track_w_, track_h_, 0, 0, track_w_, track_h_);
    mem.BitBlt(x, 0, thumb_w_, thumb_h_, &thumb, 2 * thumb_w_, 0, SRCCOPY);
  }
  dc.StretchBlt(0, 0, scaled_w_, scaled_h_, &mem, 0, 0, track_w_, track_h_, SRCCOPY);
}

void CRTSkinSlider::OnLButtonDown(UINT flags, CPoint point) {
  // Centres the thumb under the pointer: a press at 50 with a thumb 20 wide gives offset 40.
  offset_ = std::clamp(point.x - thumb_scaled_w_ / 2, 0, UsableLength());
  dragging_ = TRUE;
  CRect window;
  GetWindowRect(&window);
  // Keeps the pointer within the slider while dragging; OnLButtonUp lifts this again.
  ClipCursor(&window);
  CPoint screen = point;
  ClientToScreen(&screen);
  last_x_ = screen.x;
  Invalidate();
  Report(kSliderDown, flags);
  Default();
}

void CRTSkinSlider::OnMouseMove(UINT flags, CPoint point) {
  if (dragging_) {
    CPoint screen = point;
    ClientToScreen(&screen);
    const int usable = UsableLength();
    offset_ = std::clamp(offset_ + screen.x - last_x_, 0, usable);
    CPoint left(0, 0), end(usable, 0);
    ClientToScreen(&left);
    ClientToScreen(&end);
    // With the pointer past an end the thumb has not reached, the reference becomes that end
    // instead of the pointer, so further moves keep pushing the thumb there. At offset 8 and
    // pointer -5, a move to -6 gives offset 2.
    if (point.x < 0 && offset_ > 0) last_x_ = left.x;
    else if (point.x > scaled_w_ && offset_ < usable) last_x_ = end.x;
    else last_x_ = screen.x;
    Invalidate();
    Report(kSliderDrag, flags);
  } else {
    const BOOL hot = offset_ <= point.x && point.x <= offset_ + thumb_scaled_w_;
    if (hot != hot_) {
      hot_ = hot;
      const CRect thumb(offset_, 0, offset_ + thumb_scaled_w_, thumb_scaled_h_);
      InvalidateRect(&thumb);
    }
    // Leaving is told by the leave notification (no capture taken for hovering).
    TrackMouseEvent(TRACKMOUSEEVENT{TME_LEAVE, GetSafeHwnd()});
  }
  Default();
}

LRESULT CRTSkinSlider::OnMouseLeave(WPARAM, LPARAM) {
  if (hot_ && !dragging_) {
    hot_ = FALSE;
    Invalidate();
  }
  return 0;
}

void CRTSkinSlider::OnLButtonUp(UINT flags, CPoint point) {
  // Done even when no drag is on, because OnCaptureChanged may have ended it already.
  ClipCursor(nullptr);
  if (dragging_) {
    dragging_ = FALSE;
    Invalidate();
    Report(kSliderUp, flags);
  }
  // Released last: losing the capture runs OnCaptureChanged, which clears dragging_, and the
  // release report above depends on that flag.
  if (GetCapture() == this) ReleaseCapture();
  Default();
}

void CRTSkinSlider::OnCaptureChanged(CWnd* wnd) {
  dragging_ = FALSE;
  hot_ = FALSE;
  Invalidate();
  Default();
}

BOOL CRTSkinSlider::OnSetCursor(CWnd* wnd, UINT hit_test, UINT message) {
  if (!IsWindowEnabled()) return BOOL(Default());
  SetCursor(LoadStandardCursor(IDC_HAND));
  return TRUE;
}

void CNotifySlider::OnLButtonDown(UINT flags, CPoint point) {
  // Sent before the default handling, so the parent still reads the position from before the
  // click.
  if (CWnd* parent = GetParent()) parent->SendMessage(kNotifySliderDown, reinterpret_cast<WPARAM>(this), 0);
  Default();
}

void CNotifySlider::OnLButtonUp(UINT flags, CPoint point) {
  if (CWnd* parent = GetParent()) parent->SendMessage(kNotifySliderUp, reinterpret_cast<WPARAM>(this), 0);
  Default();
}

}  // namespace vx::ui
