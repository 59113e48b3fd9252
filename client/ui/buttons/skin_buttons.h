// Buttons the shell and the page bar place by code: the bitmap button (a window of its own that
// reports presses to its parent by messages), the hover button of the page bar and the picture
// button of the picture preview.
#pragma once

#include "rt_picture.h"
#include "vx/ui/controls.h"

namespace vx::ui {

// Reports to the parent (SendMessage; wParam the control id, lParam the mouse key flags).
enum : UINT {
  kBitmapButtonDown = WM_USER + 1001,
  kBitmapButtonUp = WM_USER + 1002,
  kBitmapButtonRightDown = WM_USER + 1004,
  kBitmapButtonRightUp = WM_USER + 1005,
};

// The disabled look of a composed button cell: its light grey, the same whatever the skin (the
// face strip holds no disabled cell).
void GreyDisabled(QImage& cell);

class CRTBitmapButton : public Window<QWidget> {
 public:
  // With clip_cursor the cursor is confined to the button while the left button is held.
  explicit CRTBitmapButton(BOOL clip_cursor = FALSE);

  // The face bitmap holds three cells (normal, hover, pressed); position and cell size are
  // scaled. The icon (magenta transparent) is drawn centred over the face; a two-state icon
  // holds the unchecked and the checked image side by side.
  BOOL Create(int x, int y, int id, u32 icon_id, CWnd* parent, u32 face_id, BOOL two_state_icon,
              double scale_x, double scale_y);
  void SetCheck(BOOL checked);
  // Moves the button to (x, y), keeping its size, and repaints it.
  void SetPosition(int x, int y);
  // Buttons of this face keep the arrow cursor (the caption buttons); one per program.
  static void SetArrowCursorFace(u32 face_id);
  BOOL GetCheck() const { return checked_; }
  int SetBitmap(u32 icon_id);
  u32 BitmapId() const { return icon_id_; }
  int VisibleState() const { return state_; }

  void OnPaint(CDC& dc) override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnLButtonUp(UINT flags, CPoint point) override;
  void OnRButtonDown(UINT flags, CPoint point) override;
  void OnRButtonUp(UINT flags, CPoint point) override;
  void OnMouseMove(UINT flags, CPoint point) override;
  void OnCaptureChanged(CWnd* wnd) override;
  void OnEnable(BOOL enable) override;
  BOOL OnSetCursor(CWnd* wnd, UINT hit_test, UINT message) override;

 private:
  bool Inside(CPoint p) const;
  void Report(UINT message, UINT flags);
  bool ShowsCheck() const { return checked_ && !two_state_; }

  CBitmap face_, icon_;
  BOOL pressed_ = FALSE, tracking_ = FALSE, caption_face_ = FALSE, two_state_ = FALSE,
       checked_ = FALSE;
  int state_ = 0;  // 0 normal, 1 hover, 2 pressed
  int scaled_w_ = 0, scaled_h_ = 0, cell_w_ = 0, cell_h_ = 0, icon_w_ = 0, icon_h_ = 0;
  u32 icon_id_ = 0;
  BOOL clip_cursor_;
};

// An owner-drawn button with a hand cursor, drawn from a picture of two or three cells.
class CHoverButton : public CButton {
 public:
  void SetSkin(u32 picture_id, BOOL three_state);
  int CellWidth() const { return cell_w_; }
  // The width a caption needs on the face: its extent in the font it is drawn with, and a margin
  // each side so that the picture's edge stays clear of it.
  int CaptionRoom(const std::u16string& text) const;
  // Set and cleared by the owner: the button is drawn pressed while it is set.
  BOOL checked = FALSE;
  BOOL hover() const { return hover_; }

  void PreSubclassWindow() override;
  void DrawItem(DRAWITEMSTRUCT* item) override;
  BOOL OnSetCursor(CWnd* wnd, UINT hit_test, UINT message) override;
  void OnMouseMove(UINT flags, CPoint point) override;
  LRESULT OnMouseLeave(WPARAM wparam, LPARAM lparam) override;

 private:
  CFont* CaptionFont() const;
  CRTPicture picture_;
  int cell_w_ = 0, cell_h_ = 0;
  BOOL three_state_ = FALSE, hover_ = FALSE;
};

// An owner-drawn button with a 3D frame and a bitmap of two images: normal, disabled.
class CPicButton : public CButton {
 public:
  BOOL SetBitmap(u32 bitmap_id);
  void PreSubclassWindow() override;
  void DrawItem(DRAWITEMSTRUCT* item) override;

 private:
  CBitmap bitmap_;
};

}  // namespace vx::ui
