// The skin slider (a track picture and a three-cell thumb, placed by code at scaled
// coordinates) and the system slider that reports presses and releases and ignores the wheel.
#pragma once

#include "rt_picture.h"
#include "vx/ui/common_controls.h"

namespace vx::ui {

// Reports of CRTSkinSlider to its parent (SendMessage; wParam the control id, lParam the mouse
// key flags).
enum : UINT { kSliderDown = WM_USER + 1001, kSliderUp = WM_USER + 1002, kSliderDrag = WM_USER + 1003 };
// Reports of CNotifySlider (wParam the slider object, lParam 0), sent before the slider acts.
enum : UINT { kNotifySliderDown = WM_USER + 1000, kNotifySliderUp = WM_USER + 1001 };

class CRTSkinSlider : public Window<QWidget> {
 public:
  // The track picture holds the empty track (left half) and the filled track (right half); the
  // thumb bitmap three cells: normal, hover, pressed (also the disabled look).
  BOOL Create(int x, int y, int id, u32 track_id, u32 thumb_id, CWnd* parent, double scale_x,
              double scale_y);
  // A value at or below the minimum puts the thumb at 0, one above minimum + range at the end.
  void SetPos(u32 value);
  // The value of the thumb's offset (0 for a null output).
  u32 GetPos(u32* value) const;
  // The thumb's travel in window pixels.
  int UsableLength() const { return std::max(0, scaled_w_ - thumb_scaled_w_); }
  int Offset() const { return offset_; }
  BOOL dragging() const { return dragging_; }
  BOOL hot() const { return hot_; }

  u32 minimum = 0, range = 0;

  BOOL OnEraseBkgnd(CDC& dc) override { return TRUE; }
  void OnPaint(CDC& dc) override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnLButtonUp(UINT flags, CPoint point) override;
  void OnMouseMove(UINT flags, CPoint point) override;
  LRESULT OnMouseLeave(WPARAM wparam, LPARAM lparam) override;
  void OnCaptureChanged(CWnd* wnd) override;
  BOOL OnSetCursor(CWnd* wnd, UINT hit_test, UINT message) override;

 private:
  void Report(UINT message, UINT flags);
  CRTPicture track_;
  CBitmap thumb_;
  int scaled_w_ = 0, scaled_h_ = 0, track_w_ = 0, track_h_ = 0;
  int thumb_scaled_w_ = 0, thumb_scaled_h_ = 0, thumb_w_ = 0, thumb_h_ = 0;
  double scale_x_ = 1.0;
  int offset_ = 0, last_x_ = 0;
  BOOL dragging_ = FALSE, hot_ = FALSE;
};

class CNotifySlider : public CSliderCtrl {
 public:
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnLButtonUp(UINT flags, CPoint point) override;
  BOOL OnMouseWheel(UINT flags, short delta, CPoint point) override { return TRUE; }
};

}  // namespace vx::ui
