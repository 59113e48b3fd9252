/*
 * Gives buttons, check boxes, radio buttons, group boxes and static labels their behaviour and
 * classic look. Messages reach CButton::ClassProc, which updates the check, pressed and focus
 * flags and asks for a repaint; OnPaint later draws from those same flags. A finished click runs
 * AutoCheck before Clicked, so whoever is told of the click already finds the new check state.
 * Radio groups are not stored anywhere: GetDlgGroup works them out from sibling order and WS_GROUP
 * each time.
 */
#include "vx/ui/controls.h"

#include <algorithm>

#include "vx/ui/system.h"

namespace vx::ui {

CButton::CButton() { setFocusPolicy(Qt::StrongFocus); }

BOOL CButton::Create(const std::u16string& text, u32 style, const CRect& rect, CWnd* parent,
                     int id) {
  // Created hidden even when WS_VISIBLE is asked for, so that PreSubclassWindow has run before the
  // button is first shown.
  if (!CreateEx(0, u"Button", text, style & ~WS_VISIBLE, rect, parent, id)) return FALSE;
  PreSubclassWindow();
  if (style & WS_VISIBLE) ShowWindow(SW_SHOW);
  return TRUE;
}

UINT CButton::GetState() const {
  // The low bits are the check value, 4 means pressed and 8 means focused: a checked button with
  // the focus gives 1 | 8 = 9.
  return UINT(check_) | ((state_ || pushed_) ? 0x4u : 0u) | (focus_ ? 0x8u : 0u);
}

// Collects the siblings from the last WS_GROUP control at or before self up to the next one after
// it. With children A (WS_GROUP), B, C (WS_GROUP), D and self = D, the list A, B is dropped at C
// and the result is C, D. A window without a parent is a group of its own.
std::vector<CWnd*> GetDlgGroup(CWnd* self) {
  std::vector<CWnd*> group;
  CWnd* parent = self->GetParent();
  if (!parent) return {self};
  bool mine = false;
  for (CWnd* c : parent->GetChildren()) {
    // Tested before the push, so a control that carries WS_GROUP opens its own group and does not
    // end up in the previous one.
    if (c->GetStyle() & WS_GROUP) {
      if (mine) break;
      group.clear();
    }
    group.push_back(c);
    if (c == self) mine = true;
  }
  return group;
}

void CButton::AutoCheck() {
  const u32 type = GetStyle() & BS_TYPEMASK;
  if (type == BS_AUTOCHECKBOX) {
    // Any nonzero state becomes 0, so an indeterminate box turns unchecked, not checked.
    check_ = !check_;
  } else if (type == BS_AUTORADIOBUTTON) {
    // The other automatic radio buttons of the group lose their check.
    for (CWnd* other : GetDlgGroup(this))
      if (other != this && other->GetClassName() == u"Button" &&
          (other->GetStyle() & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
        other->SendMessage(BM_SETCHECK, BST_UNCHECKED);
    // Set, not toggled: clicking a radio button that is already checked leaves it checked.
    check_ = 1;
  } else {
    // The other types keep their state; changing it is left to the owner that gets the click.
    return;
  }
  Invalidate();
}

// Offers the click to ReflectClicked first and sends the parent WM_COMMAND only if that did not
// take it.
void CButton::Clicked() {
  // The handle is copied first because a click handler may destroy this button. Looking the copy
  // up afterwards touches no member, and the function leaves at once if the window is gone.
  const HWND self = GetSafeHwnd();
  if (ReflectClicked() || !FromHandle(self)) return;
  if (CWnd* parent = GetParent())
    parent->SendMessage(WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), BN_CLICKED), LPARAM(GetSafeHwnd()));
}

LRESULT CButton::ClassProc(UINT message, WPARAM wparam, LPARAM lparam, bool* handled) {
  *handled = true;
  const CPoint pt(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
  CRect client;
  GetClientRect(&client);
  const UINT type = GetStyle() & BS_TYPEMASK;
  switch (message) {
    case BM_GETCHECK: return check_;
    case BM_SETCHECK:
      // Values other than checked and indeterminate are stored as unchecked.
      check_ = int(wparam) == BST_CHECKED || int(wparam) == BST_INDETERMINATE ? int(wparam) : 0;
      Invalidate();
      return 0;
    case BM_GETSTATE: return GetState();
    case BM_SETSTATE:
      // Kept apart from pushed_, which follows the mouse; the button looks pressed while either
      // one is set.
      state_ = wparam != 0;
      Invalidate();
      return 0;
    case BM_SETSTYLE:
      // Swaps the low 16 bits, where the button's own styles are, and leaves the window styles
      // above them alone.
      ModifyStyle(0xFFFF, u32(wparam) & 0xFFFF);
      if (lparam) Invalidate();
      return 0;
    case BM_CLICK:
      // As a press and release on the button: automatic boxes and radio buttons change first.
      AutoCheck();
      Clicked();
      return 0;
    // Gives out the address of the button's own image, so the result must not outlive the button.
    case BM_GETIMAGE: return wparam == IMAGE_ICON && !icon_.isNull() ? LPARAM(&icon_) : 0;
    case BM_SETIMAGE:
      // The picture is copied, so the caller may release its own afterwards; a null lparam removes
      // the icon.
      if (wparam == IMAGE_ICON) icon_ = lparam ? *reinterpret_cast<const QImage*>(lparam) : QImage();
      Invalidate();
      return 0;
    case WM_GETDLGCODE:
      return DLGC_BUTTON | (type == BS_DEFPUSHBUTTON ? DLGC_DEFPUSHBUTTON
                            : type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON ? DLGC_RADIOBUTTON
                                                                                   : DLGC_UNDEFPUSHBUTTON);
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      SetFocus();
      SetCapture();
      // tracking_ says that a press began here and is still open; pushed_ says whether the pointer
      // is over the button at the moment.
      tracking_ = pushed_ = true;
      Invalidate();
      return 0;
    case WM_MOUSEMOVE:
      // Repaints only when the pointer crosses the edge, not on each move.
      if (tracking_ && pushed_ != client.PtInRect(pt)) {
        pushed_ = !pushed_;
        Invalidate();
      }
      return 0;
    case WM_LBUTTONUP: {
      if (!tracking_) return 0;
      const bool inside = client.PtInRect(pt);
      // Cleared before the capture is released, so a WM_CAPTURECHANGED that this causes finds no
      // open press. Clicked comes last because it may destroy the button; no member is used after
      // it.
      tracking_ = pushed_ = false;
      if (GetCapture() == this) ReleaseCapture();
      Invalidate();
      if (inside) {
        AutoCheck();
        Clicked();
      }
      return 0;
    }
    case WM_CAPTURECHANGED:
      // Losing the capture to another window cancels the press without a click.
      if (tracking_ && CWnd::FromHandle(HWND(lparam)) != this) {
        tracking_ = pushed_ = false;
        Invalidate();
      }
      return 0;
    case WM_KEYUP:
      // The space bar clicks when it is released.
      if (wparam == 0x20) {
        AutoCheck();
        Clicked();
      }
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      // The button draws the focus state its messages gave it, even without the real focus.
      focus_ = message == WM_SETFOCUS;
      Invalidate();
      return 0;
    case WM_ENABLE:
      Invalidate();
      return 0;
    default:
      *handled = false;
      return 0;
  }
}

void CButton::OnPaint(CDC& dc) {
  if ((GetStyle() & BS_TYPEMASK) != BS_OWNERDRAW) {
    DrawClassic(dc);
    return;
  }
  DRAWITEMSTRUCT item;
  item.CtlID = UINT(GetDlgCtrlID());
  item.hwndItem = GetSafeHwnd();
  item.pDC = &dc;
  GetClientRect(&item.rcItem);
  if (pushed_ || state_) item.itemState |= ODS_SELECTED;
  if (focus_) item.itemState |= ODS_FOCUS;
  if (!IsWindowEnabled()) item.itemState |= ODS_DISABLED;
  DrawItem(&item);
}

// Draws nothing, so an owner-drawn button stays blank until a derived class supplies the drawing.
void CButton::DrawItem(DRAWITEMSTRUCT*) {}

void DrawClassicButtonMark(CDC& dc, CRect box, bool checked) {
  // BF_ADJUST shrinks box to the inside of the edge, which keeps the two fills off the border. The
  // caller's rectangle is unchanged, as box is a copy.
  dc.DrawEdge(&box, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
  dc.FillSolidRect(box, GetSysColor(COLOR_WINDOW));
  if (checked) {
    box.DeflateRect(2, 2);
    dc.FillSolidRect(box, GetSysColor(COLOR_WINDOWTEXT));
  }
}

// The classic look, for buttons nobody skins.
void CButton::DrawClassic(CDC& dc) {
  CRect r;
  GetClientRect(&r);
  const UINT type = GetStyle() & BS_TYPEMASK;
  if (GetFont()) dc.SelectObject(GetFont());
  // Has to come before the fill below, which would paint over whatever lies inside the frame.
  if (type == BS_GROUPBOX) {
    DrawGroupBox(dc);
    return;
  }
  dc.FillSolidRect(r, GetSysColor(COLOR_BTNFACE));
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(GetSysColor(IsWindowEnabled() ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
  if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON ||
      type == BS_AUTORADIOBUTTON) {
    // The 13 pixel mark is centred in the height: at a height of 21 it starts (21 - 13) / 2 = 4
    // below the top. The text begins at 17, which leaves 4 pixels between them.
    DrawClassicButtonMark(dc, CRect(r.left, r.top + (r.Height() - 13) / 2, r.left + 13, r.top + (r.Height() - 13) / 2 + 13),
                          check_ != 0);
    CRect text(r.left + 17, r.top, r.right, r.bottom);
    dc.DrawText(GetWindowText(), &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    return;
  }
  CRect edge = r;
  dc.DrawEdge(&edge, (pushed_ || state_) ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_ADJUST);
  CRect text = r;
  if (pushed_ || state_) text.OffsetRect(1, 1);
  dc.DrawText(GetWindowText(), &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  if (focus_) {
    CRect focus = r;
    focus.DeflateRect(4, 4);
    dc.DrawFocusRect(focus);
  }
}

// A group box: an etched frame whose top line runs through the middle of the caption, the
// caption at its upper left. Nothing else is painted, so the controls inside and the parent's
// background show as they are.
void CButton::DrawGroupBox(CDC& dc) {
  CRect r;
  GetClientRect(&r);
  const std::u16string text = GetWindowText();
  // An empty caption is measured as "X", so the top line sits where it would with a one-line
  // caption.
  const CSize extent = dc.GetTextExtent(text.empty() ? std::u16string(u"X") : text);
  const int top = r.top + extent.cy / 2;
  constexpr int kIndent = 8, kGap = 2;
  // With r.left = 0 and a caption 40 wide, the gap in the top line runs from 8 to 8 + 40 + 4 = 52
  // and the text starts at 10. Without a caption both ends are equal and the line has no gap.
  const int caption_left = r.left + kIndent, caption_right = text.empty() ? caption_left : caption_left + extent.cx + 2 * kGap;
  auto frame = [&](int dx, COLORREF c) {
    // dx moves the whole frame right and down. In a width of 100 the right line is at 98 for dx =
    // 0 and at 99, the last column, for dx = 1.
    const int left = r.left + dx, right = r.right - 2 + dx, bottom = r.bottom - 2 + dx, y = top + dx;
    if (caption_left > left) dc.FillSolidRect(CRect(left, y, caption_left, y + 1), c);
    if (right > caption_right) dc.FillSolidRect(CRect(std::max(caption_right, left), y, right + 1, y + 1), c);
    dc.FillSolidRect(CRect(left, y, left + 1, bottom + 1), c);
    dc.FillSolidRect(CRect(right, y, right + 1, bottom + 1), c);
    dc.FillSolidRect(CRect(left, bottom, right + 1, bottom + 1), c);
  };
  // The highlight goes first so that the shadow covers it where the two frames cross.
  frame(1, GetSysColor(COLOR_3DHILIGHT));
  frame(0, GetSysColor(COLOR_3DSHADOW));
  if (text.empty()) return;
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(GetSysColor(IsWindowEnabled() ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
  CRect caption(caption_left + kGap, r.top, caption_left + kGap + extent.cx, r.top + extent.cy);
  dc.DrawText(text, &caption, DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
}

BOOL CStatic::Create(const std::u16string& text, u32 style, const CRect& rect, CWnd* parent,
                     int id) {
  return CreateEx(0, u"Static", text, style, rect, parent, id);
}

void CStatic::OnPaint(CDC& dc) {
  CRect r;
  GetClientRect(&r);
  const u32 type = GetStyle() & SS_TYPEMASK;
  switch (type) {
    case SS_ETCHEDHORZ: dc.DrawEdge(&r, EDGE_ETCHED, BF_TOP); return;
    case SS_ETCHEDVERT: dc.DrawEdge(&r, EDGE_ETCHED, BF_LEFT); return;
    case SS_ETCHEDFRAME: dc.DrawEdge(&r, EDGE_ETCHED, BF_RECT); return;
    // Picture labels paint nothing here.
    case SS_ICON: case SS_BITMAP: case SS_ENHMETAFILE: return;
    default: break;
  }
  if (GetExStyle() & WS_EX_CLIENTEDGE) dc.DrawEdge(&r, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
  // The font set on the label (WM_SETFONT), as the window system's label draws it.
  if (GetFont()) dc.SelectObject(GetFont());
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(GetSysColor(COLOR_WINDOWTEXT));
  // Asked after the default colour and mode are set, so that what a handler sets on dc stays in
  // force for the text. Without a brush the background is left as it is.
  if (CBrush* brush = CtlColor(&dc, CTLCOLOR_STATIC); brush && !brush->IsNull()) dc.FillRect(r, brush);
  const u32 align = type;
  UINT format = DT_WORDBREAK | (align == SS_CENTER ? DT_CENTER : align == SS_RIGHT ? DT_RIGHT : DT_LEFT);
  // DT_VCENTER works for single-line text only, so word wrapping has to go.
  if (GetStyle() & SS_CENTERIMAGE) format = (format & ~DT_WORDBREAK) | DT_SINGLELINE | DT_VCENTER;
  dc.DrawText(GetWindowText(), &r, format);
}

}  // namespace vx::ui
