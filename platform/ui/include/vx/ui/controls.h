// Control windows: the button class (push, check and radio buttons, owner-drawn buttons) and a
// plain static text. A control's behaviour lives in its class procedure, so a derived window's
// handler that calls Default() keeps it, as with the window system's subclassed controls.
#pragma once

#include <QImage>

#include "vx/ui/wnd.h"

namespace vx::ui {

enum : UINT { ODT_BUTTON = 4, ODA_DRAWENTIRE = 1, IMAGE_BITMAP = 0, IMAGE_ICON = 1 };

struct DRAWITEMSTRUCT {
  UINT CtlType = ODT_BUTTON;
  UINT CtlID = 0;
  UINT itemAction = ODA_DRAWENTIRE;
  UINT itemState = 0;
  HWND hwndItem = 0;
  CDC* pDC = nullptr;
  CRect rcItem;
};

class CButton : public Window<QWidget> {
 public:
  CButton();
  // Class "Button"; calls PreSubclassWindow before the window is shown.
  BOOL Create(const std::u16string& text, u32 style, const CRect& rect, CWnd* parent, int id);

  int GetCheck() const { return check_; }
  void SetCheck(int check) { SendMessage(BM_SETCHECK, WPARAM(check)); }
  UINT GetState() const;
  void SetState(BOOL pushed) { SendMessage(BM_SETSTATE, WPARAM(pushed)); }
  UINT GetButtonStyle() const { return GetStyle() & 0xFFFF; }
  void SetButtonStyle(UINT style, BOOL redraw = TRUE) { SendMessage(BM_SETSTYLE, style, redraw); }
  // The icon shown with BS_ICON (BM_SETIMAGE, IMAGE_ICON).
  void SetIcon(const QImage& icon) { SendMessage(BM_SETIMAGE, IMAGE_ICON, LPARAM(&icon)); }
  const QImage* GetIcon() const { return icon_.isNull() ? nullptr : &icon_; }

  // Owner-drawn buttons (BS_OWNERDRAW) draw here on every paint.
  virtual void DrawItem(DRAWITEMSTRUCT* item);
  // Called once the window exists and before it is shown (subclassing).
  virtual void PreSubclassWindow();
  void OnPaint(CDC& dc) override;

 protected:
  LRESULT ClassProc(UINT message, WPARAM wparam, LPARAM lparam, bool* handled) override;
  void DrawClassic(CDC& dc);
  void Clicked();
  bool pushed_ = false;    // a press on it is held and the pointer is over it
  bool tracking_ = false;  // a press on it is held
  bool state_ = false;     // BM_SETSTATE
  bool focus_ = false;     // the focus state, kept from WM_SETFOCUS and WM_KILLFOCUS
  int check_ = 0;
  QImage icon_;
};

class CStatic : public Window<QWidget> {
 public:
  BOOL Create(const std::u16string& text, u32 style, const CRect& rect, CWnd* parent, int id);
  void OnPaint(CDC& dc) override;
};

}  // namespace vx::ui
