// The area frame overlay: a red 2-pixel ring over a video preview marking one area of the
// picture. The operator sizes it by its edges and corners inside the preview; the area is kept
// in device picture coordinates aligned to 8 and exchanged in 720 x 576 units.
#pragma once

#include "vx/ui/dialog.h"

namespace vx::ui {

class CAreaFrameDlg : public CDialog {
 public:
  static constexpr int kTemplate = 431;
  CAreaFrameDlg();
  BOOL Create(CWnd* parent);

  // The preview rectangle in the parent's client coordinates.
  void SetBounds(const CRect& bounds) { bounds_ = bounds; }
  const CRect& Bounds() const { return bounds_; }
  void SetDeviceFrameSize(int width, int height) { frame_w_ = width, frame_h_ = height; }
  void SetDeviceRect(const CRect& r);
  void GetDeviceRect(CRect* r) const;
  void ResetFrame();

  const CRect& DeviceRect() const { return device_; }
  bool Reset() const { return reset_; }

  LRESULT OnNcHitTest(CPoint point) override;
  void OnSizing(UINT edge, CRect* rect) override;
  void OnMoving(UINT edge, CRect* rect) override;
  void OnGetMinMaxInfo(MINMAXINFO* info) override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnMove(int x, int y) override;
  BOOL OnEraseBkgnd(CDC& dc) override;
  CBrush* CtlColor(CDC* dc, UINT ctl_type) override { return &brush_; }

 private:
  void ConfineToBounds();
  void SnapToDevice(bool after_move);
  void Align(CRect* r) const;
  void Place(int l, int t, int w, int h);

  CRect bounds_, device_;
  bool sizing_ = false, moving_ = false;
  CBrush brush_{RGB(255, 0, 0)};
  UINT edge_ = 0;
  bool reset_ = true;
  int frame_w_ = 720, frame_h_ = 576;
};

}  // namespace vx::ui
