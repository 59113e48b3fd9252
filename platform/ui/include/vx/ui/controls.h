// Control windows: the button class (push, check and radio buttons, owner-drawn buttons) and a
// plain static text. A control's behaviour lives in its class procedure, so a derived window's
// handler that calls Default() keeps it, as with the window system's subclassed controls.
#pragma once

#include <QImage>

#include "vx/ui/wnd.h"

namespace vx::ui {

enum : UINT { ODT_LISTBOX = 2, ODT_COMBOBOX = 3, ODT_BUTTON = 4, ODA_DRAWENTIRE = 1,
              IMAGE_BITMAP = 0, IMAGE_ICON = 1 };
// WM_CTLCOLOR kinds passed to CWnd::CtlColor.
enum : UINT { CTLCOLOR_EDIT = 1, CTLCOLOR_LISTBOX = 2, CTLCOLOR_BTN = 3, CTLCOLOR_STATIC = 6 };
inline constexpr u32 SS_ETCHEDHORZ = 0x10, SS_ETCHEDVERT = 0x11, SS_ETCHEDFRAME = 0x12;

// The dialog group of a control, in the parent's child order (the template's order): from the
// last sibling with WS_GROUP at or before it up to the next one with WS_GROUP. Just the control
// when it has no parent.
std::vector<CWnd*> GetDlgGroup(CWnd* control);

struct DRAWITEMSTRUCT {
  UINT CtlType = ODT_BUTTON;
  UINT CtlID = 0;
  UINT itemID = 0;
  UINT itemAction = ODA_DRAWENTIRE;
  UINT itemState = 0;
  HWND hwndItem = 0;
  CDC* pDC = nullptr;
  CRect rcItem;
};

// The classic 13 x 13 mark of a check box or radio button in `box`: a sunken white square,
// filled inside while checked.
void DrawClassicButtonMark(CDC& dc, CRect box, bool checked);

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
  void OnPaint(CDC& dc) override;

 protected:
  LRESULT ClassProc(UINT message, WPARAM wparam, LPARAM lparam, bool* handled) override;
  void DrawClassic(CDC& dc);
  void DrawGroupBox(CDC& dc);
  // A click: the reflected BN_CLICKED first (TRUE keeps it from the parent), then WM_COMMAND
  // BN_CLICKED to the parent.
  void Clicked();
  // The change of an automatic check box or radio button that a click makes.
  void AutoCheck();
  virtual BOOL ReflectClicked() { return FALSE; }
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
