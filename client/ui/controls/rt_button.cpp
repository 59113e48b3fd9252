/*
 * Paints push buttons, check boxes and radio buttons from skin bitmaps while the controls run as
 * owner-drawn buttons. CRTButton::PreSubclassWindow notes the original button type in fields and
 * then overwrites it, so later code asks the fields and not the style. Messages and clicks change
 * the hover, check and default fields and request a repaint. Drawing copies pressed, focused and
 * disabled from the draw request, turns them into a cell number and paints that cell, or a classic
 * shape if the picture is missing. Radio buttons also walk their dialog group, so that checking
 * one clears the others.
 */
#include "rt_button.h"

#include "skin_draw.h"
#include "skin_loaders.h"
#include "vx/ui/system.h"

namespace vx::ui {

namespace {

// RDW_UPDATENOW paints before the call returns, so the new state shows even if the caller stays
// busy afterwards.
constexpr UINT kRedrawNow = RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW;
constexpr int kCell = 19;  // pushbutton.bmp cell width
constexpr int kBox = 13;   // CheckBox.bmp / RadioBox.bmp cell side
u32 g_check_face = kSkinCheckBox, g_radio_face = kSkinRadioBox;

}  // namespace

// Shared by every check box and radio button. The numbers are read at each paint and nothing is
// redrawn here, so boxes already on screen change at their next repaint.
void SetBoxFaceBitmaps(u32 check_box, u32 radio) {
  g_check_face = check_box;
  g_radio_face = radio;
}

// Repaints through the parent because the rounded corners and keyed-out pixels show what lies
// beneath; redrawing the button alone could leave old pixels there. Does nothing for a null window
// or one without a parent.
void RedrawInParent(CWnd* window) {
  CWnd* parent = window ? window->GetParent() : nullptr;
  if (!parent) return;
  CRect r;
  window->GetWindowRect(&r);
  parent->ScreenToClient(&r);
  parent->RedrawWindow(&r, kRedrawNow);
}

CRTButton::CRTButton() { ResetColors(FALSE); }

void CRTButton::ResetColors(BOOL redraw) {
  const Colours c{GetSysColor(COLOR_BTNFACE), GetSysColor(COLOR_BTNTEXT)};
  active_ = normal_ = focus_colours_ = c;
  if (redraw) Invalidate();
}

void CRTButton::PreSubclassWindow() {
  const u32 style = GetStyle();
  // Tests a bit, not a type: BS_CHECKBOX (2) and BS_AUTOCHECKBOX (3) have it, BS_DEFPUSHBUTTON (1)
  // and BS_AUTORADIOBUTTON (9) do not. BS_OWNERDRAW (11) has it too, so the style must be read
  // before ModifyStyle below.
  check_style_ = (style & 2) != 0;
  auto_radio_ = (style & 0x1F) == BS_AUTORADIOBUTTON;
  default_ = (style & 0x1F) == BS_DEFPUSHBUTTON;
  ModifyStyle(0x1F, BS_OWNERDRAW);
  CRect r;
  GetClientRect(&r);
  CRgn region;
  region.CreateRoundRectRgn(0, 0, r.Width(), r.Height(), 5, 5);
  SetWindowRgn(&region, TRUE);
}

BOOL CRTButton::PreTranslateMessage(MSG* msg) {
  // A double click counts as a second click.
  if (msg->message == WM_LBUTTONDBLCLK) msg->message = WM_LBUTTONDOWN;
  return CButton::PreTranslateMessage(msg);
}

BOOL CRTButton::OnClicked() {
  SetFocus();
  // An owner-drawn button keeps no check state of its own, so the click updates it here. A check
  // box toggles; an auto radio button can only be switched on, since clearing is the work of its
  // group.
  if (check_style_) {
    check_ = !check_;
    Invalidate();
  } else if (auto_radio_) {
    check_ = 1;
    Invalidate();
  }
  return FALSE;
}

void CRTButton::SetCheckState(WPARAM check) {
  // An indeterminate check is stored as 1, so check_ holds just 0 or 1 and BoxCellNumber needs two
  // sets of cells.
  check_ = (check == BST_CHECKED || check == BST_INDETERMINATE) ? 1 : 0;
  RedrawWindow(nullptr, kRedrawNow);
}

CBrush* CRTButton::CtlColor(CDC*, UINT) { return CBrush::NullBrush(); }

LRESULT CRTButton::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  auto cancel_hover = [this] {
    hover_ = FALSE;
    Invalidate();
  };
  switch (message) {
    case BM_GETCHECK: return check_;
    case BM_SETCHECK: SetCheckState(wparam); return 0;
    // The dialog manager sends this when the default button changes. The wish is kept in default_
    // and the type forced back to owner-draw: BS_DEFPUSHBUTTON (1) sets default_ and is passed on
    // as BS_OWNERDRAW (11). Letting the type through would end the skin drawing.
    case BM_SETSTYLE: {
      const UINT type = UINT(wparam) & 0x1F;
      if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) default_ = type == BS_DEFPUSHBUTTON;
      return CButton::WindowProc(message, (wparam & ~WPARAM(0x1F)) | BS_OWNERDRAW, lparam);
    }
    case WM_GETDLGCODE:
      // The style no longer tells a default button from a plain one, so the dialog manager gets
      // its answer from default_.
      return CButton::WindowProc(message, wparam, lparam) | (default_ ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
    case WM_SETTEXT:
    case WM_ENABLE: {
      // The base class goes first, so the redraw already sees the new text or enabled state.
      const LRESULT result = CButton::WindowProc(message, wparam, lparam);
      RedrawInParent(this);
      return result;
    }
    case WM_SYSCOLORCHANGE: {
      const LRESULT result = CButton::WindowProc(message, wparam, lparam);
      ResetColors(TRUE);
      return result;
    }
    case WM_MOUSEMOVE: {
      CRect client;
      GetClientRect(&client);
      const bool over = client.PtInRect(CPoint(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)));
      // A pointer dragged in with the left button held does not light the button, but one that was
      // already hovering keeps its hover through a press.
      if (over && (!(wparam & MK_LBUTTON) || hover_)) {
        hover_ = TRUE;
        Invalidate();
        // A leave request is used up once it fires, so it is renewed on each hovering move.
        // Without it hover_ would stay set after the pointer had gone.
        TrackMouseEvent(TRACKMOUSEEVENT{TME_LEAVE, GetSafeHwnd()});
      } else if (!over && hover_) {
        cancel_hover();
      }
      break;
    }
    case WM_MOUSELEAVE: cancel_hover(); return 0;
    case WM_CANCELMODE: {
      const LRESULT result = CButton::WindowProc(message, wparam, lparam);
      cancel_hover();
      return result;
    }
    case WM_ACTIVATE:
      if (LOWORD(wparam) == WA_INACTIVE) cancel_hover();
      break;
    case WM_COMMAND:
      // A click sent to the button itself (the radio group's focus moves) runs its click.
      if (HWND(lparam) == GetSafeHwnd() && HIWORD(wparam) == BN_CLICKED) {
        OnClicked();
        return 0;
      }
      break;
    default: break;
  }
  return CButton::WindowProc(message, wparam, lparam);
}

// The order is the priority: a disabled button shows cell 3 even under the pointer, and a default
// button shows cell 4 only while it is neither pressed nor hovered.
int CRTButton::FaceCell() const {
  if (disabled_) return 3;
  if (pressed_) return 2;
  if (hover_) return 1;
  if (default_) return 4;
  return 0;
}

// Builds a face of any width at the picture's own height. A wide button keeps the cell's 9 left
// and 10 right columns unstretched and repeats columns from its middle between them.
void CRTButton::ComposeFace(CDC* face, int width, int height, const CDC* cell, int cell_x, int cell_w) {
  if (width > cell_w) {
    face->BitBlt(0, 0, 9, height, cell, cell_x, 0, SRCCOPY);
    int rest = width - 9;
    while (rest > 10) {
      // The last slice is cut so that exactly 10 columns remain for the right end. For width 50
      // and a 19-wide cell, rest runs 41, 31, 21, 11: three slices of 10, then one of 1, and the
      // end piece goes to x = 40.
      const int slice = rest > cell_w ? 10 : rest - 10;
      face->BitBlt(width - rest, 0, slice, height, cell, cell_x + 4, 0, SRCCOPY);
      rest -= slice;
    }
    face->BitBlt(width - 10, 0, 10, height, cell, cell_x + cell_w - 10, 0, SRCCOPY);
  } else if (width == cell_w) {
    face->BitBlt(0, 0, cell_w, height, cell, cell_x, 0, SRCCOPY);
  } else {
    DrawCellEnds(face, width, height, cell, cell_x, cell_w);
  }
}

void CRTButton::DrawItem(DRAWITEMSTRUCT* item) {
  CDC* dc = item->pDC;
  // Stored in fields because FaceCell and DrawCaption read them; they must be set before either
  // runs.
  pressed_ = (item->itemState & ODS_SELECTED) != 0;
  focused_ = (item->itemState & ODS_FOCUS) != 0;
  disabled_ = (item->itemState & ODS_DISABLED) != 0;
  const int old_mode = dc->SetBkMode(TRANSPARENT);
  DrawBackground(dc, item->rcItem);
  const CRect r = item->rcItem;
  const int w = r.Width(), h = r.Height();
  if (const CBitmap* picture = CachedSkinBitmap(kSkinPushButton); picture && w > 0 && h > 0) {
    const int ph = picture->GetSize().cy;
    CDC source;
    source.CreateCompatibleDC(dc);
    source.SelectObject(const_cast<CBitmap*>(picture));
    // Declared before the face context so that it is destroyed after it, and is not deleted while
    // still selected.
    CBitmap face_bitmap;
    face_bitmap.CreateCompatibleBitmap(dc, w, ph);
    CDC face;
    face.CreateCompatibleDC(dc);
    face.SelectObject(&face_bitmap);
    ComposeFace(&face, w, ph, &source, kCell * FaceCell(), kCell);
    // A tall button keeps the top and bottom 4 rows at their own size and stretches the middle
    // alone, so the border stays sharp. With ph = 20 and h = 30, 12 middle rows fill 22. The test
    // on ph makes sure there is a middle.
    if (h > 23 && ph > 8) {
      dc->TransparentBlt(r.left, r.top, w, 4, &face, 0, 0, w, 4, kPushButtonKey);
      dc->TransparentBlt(r.left, r.bottom - 4, w, 4, &face, 0, ph - 4, w, 4, kPushButtonKey);
      dc->TransparentBlt(r.left, r.top + 4, w, h - 8, &face, 0, 4, w, ph - 8, kPushButtonKey);
    } else {
      dc->TransparentBlt(r.left, r.top, w, h, &face, 0, 0, w, ph, kPushButtonKey);
    }
  } else if (w > 0 && h > 0) {
    // Without its skin picture the button still shows a face and whether it is pressed.
    CRect edge = r;
    dc->FillSolidRect(r, GetSysColor(COLOR_BTNFACE));
    dc->DrawEdge(&edge, pressed_ ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
  }
  // DrawIcon moves the left edge of this rectangle past the icon, so it must run before
  // DrawCaption, which centres the text in what is left.
  CRect caption = r;
  const std::u16string text = GetWindowText();
  if (GetStyle() & BS_ICON) DrawIcon(dc, !text.empty(), r, &caption, pressed_, disabled_);
  if (!text.empty()) DrawCaption(dc, text, r, &caption, pressed_, disabled_);
  dc->SetBkMode(old_mode);
}

void CRTButton::DrawIcon(CDC* dc, BOOL has_caption, const CRect& item, CRect* caption, BOOL pressed,
                         BOOL disabled) {
  const QImage* icon = GetIcon();
  if (!icon) return;
  // The icon's size is twice its hot spot, which lies at its centre.
  const int iw = icon->width() / 2 * 2, ih = icon->height() / 2 * 2;
  CRect ir = item;
  if (has_caption) {
    ir.left += icon_margin_;
    caption->left += icon_margin_ + iw;
  } else {
    ir.left = item.left + (item.Width() - iw) / 2;
  }
  ir.top = item.top + (item.Height() - ih) / 2;
  // Check boxes and radio buttons show a press by their cell, so their contents stay put.
  if (pressed && !check_style_ && !auto_radio_) ir.OffsetRect(pressed_shift_);
  dc->DrawState(ir.TopLeft(), CSize(iw, ih), *icon, DST_ICON | (disabled ? DSS_DISABLED : DSS_NORMAL));
}

void CRTButton::DrawCaption(CDC* dc, const std::u16string& text, const CRect& item, CRect* caption,
                            BOOL pressed, BOOL disabled) {
  CRect area = *caption;
  if (pressed && !check_style_ && !auto_radio_) area.OffsetRect(pressed_shift_);
  CRect measured = area;
  // DT_VCENTER works for single-line text only, so the wrapped text is measured first and then
  // centred by hand. A 40-wide result in a 100-wide area moves 30 to the right.
  dc->DrawText(text, &measured, DT_CALCRECT | DT_WORDBREAK | DT_CENTER);
  measured.OffsetRect(area.left + (area.Width() - measured.Width()) / 2 - measured.left,
                      area.top + (area.Height() - measured.Height()) / 2 - measured.top);
  dc->SetBkMode(TRANSPARENT);
  if (disabled) {
    CRect shifted = measured;
    shifted.OffsetRect(1, 1);
    // The highlight copy, one pixel right and down, is drawn first so that the shadow copy covers
    // it and the text looks engraved.
    dc->SetTextColor(GetSysColor(COLOR_3DHILIGHT));
    dc->DrawText(text, &shifted, DT_WORDBREAK | DT_CENTER);
    dc->SetTextColor(GetSysColor(COLOR_3DSHADOW));
    dc->DrawText(text, &measured, DT_WORDBREAK | DT_CENTER);
    return;
  }
  const Colours& c = (hover_ || pressed) ? active_ : focused_ ? focus_colours_ : normal_;
  dc->SetTextColor(c.text);
  dc->SetBkColor(c.back);
  dc->DrawText(text, &measured, DT_WORDBREAK | DT_CENTER);
}

// ---- check boxes and radio buttons ----------------------------------------------------------

int CRTButton::BoxCellNumber() const {
  // Cells count from 1: 1 to 4 are unchecked and 5 to 8 checked, in the order normal, hover,
  // pressed, disabled. A checked box under the pointer gives 5 + 1 = 6.
  const int base = check_ == 1 ? 5 : 1;
  if (disabled_) return base + 3;
  if (pressed_) return base + 2;
  if (hover_) return base + 1;
  return base;
}

void CRTButton::DrawBoxItem(DRAWITEMSTRUCT* item, bool radio) {
  CDC* dc = item->pDC;
  pressed_ = (item->itemState & ODS_SELECTED) != 0;
  focused_ = (item->itemState & ODS_FOCUS) != 0;
  disabled_ = (item->itemState & ODS_DISABLED) != 0;
  dc->SetBkMode(TRANSPARENT);
  DrawFace(dc, item->rcItem);
  const u32 style = GetStyle();
  CRect caption = item->rcItem;
  // 15 is the 13-pixel box plus a gap of 2; BS_LEFTTEXT puts the box on the right, so the room
  // comes off that side.
  if (style & BS_LEFTTEXT) caption.right -= 15;
  else caption.left += 15;
  caption.DeflateRect(1, 1);
  const std::u16string text = GetWindowText();
  if (text.empty()) return;
  constexpr UINT kFormat = DT_SINGLELINE | DT_VCENTER;
  CRect measured = caption;
  dc->DrawText(text, &measured, DT_CALCRECT | kFormat);
  measured.OffsetRect(0, (caption.bottom - measured.bottom) / 2);
  // BS_CENTER is BS_LEFT and BS_RIGHT together, so it is compared whole and tested first;
  // otherwise centred text would be taken for right-aligned.
  if ((style & BS_CENTER) == BS_CENTER) measured.OffsetRect((caption.right - measured.right) / 2, 0);
  else if (style & BS_RIGHT) measured.OffsetRect(caption.right - measured.right, 0);
  if (disabled_) {
    CRect shifted = measured;
    shifted.OffsetRect(1, 1);
    dc->SetTextColor(GetSysColor(COLOR_3DHILIGHT));
    dc->DrawText(text, &shifted, kFormat);
    dc->SetTextColor(GetSysColor(COLOR_3DSHADOW));
    dc->DrawText(text, &measured, kFormat);
    return;
  }
  dc->SetTextColor(normal_.text);
  dc->DrawText(text, &measured, kFormat);
  if (radio) measured.InflateRect(1, 1);
  else measured.InflateRect(1, 0);
  if (focused_) dc->DrawFocusRect(measured);
}

namespace {

void DrawBoxCell(CDC* dc, const CRect& item, u32 style, u32 bitmap_id, int cell, bool black_key) {
  const int x = (style & BS_LEFTTEXT) ? item.right - kBox : item.left;
  // Centres the 13 rows: an item from 0 to 20 gives y = 4, so the box covers rows 4 to 16.
  const int y = (item.top + item.bottom) / 2 - 6;
  const CBitmap* picture = CachedSkinBitmap(bitmap_id);
  if (!picture || picture->IsNull()) {
    // Without its skin picture the box still shows its mark and state (cells 5 to 8 are checked).
    DrawClassicButtonMark(*dc, CRect(x, y, x + kBox, y + kBox), cell > 4);
    return;
  }
  CDC source;
  source.CreateCompatibleDC(dc);
  source.SelectObject(const_cast<CBitmap*>(picture));
  // Cell numbers start at 1, so cell 6 begins at column 13 * 5 = 65.
  const int sx = kBox * (cell - 1);
  // Radio pictures treat black as transparent, which lets the background show around the circle;
  // check boxes fill their square and are copied whole.
  if (black_key) dc->TransparentBlt(x, y, kBox, kBox, &source, sx, 0, kBox, kBox, RGB(0, 0, 0));
  else dc->BitBlt(x, y, kBox, kBox, &source, sx, 0, SRCCOPY);
}

}  // namespace

void CRTCheckBox::DrawFace(CDC* dc, const CRect& item) {
  DrawBoxCell(dc, item, GetStyle(), g_check_face, BoxCellNumber(), false);
}

void CRTRadioButton::DrawFace(CDC* dc, const CRect& item) {
  DrawBoxCell(dc, item, GetStyle(), g_radio_face, BoxCellNumber(), true);
}

BOOL CRTRadioButton::OnClicked() {
  SetFocus();
  // Sent as a message and not set in the field, because the BM_SETCHECK handler also updates
  // WS_TABSTOP.
  SendMessage(BM_SETCHECK, BST_CHECKED);
  // The rest of the group, in the template's order (the group is bounded by its WS_GROUP
  // marks, so the walk always ends).
  for (CWnd* other : GetDlgGroup(this)) {
    if (other == this || !(other->SendMessage(WM_GETDLGCODE) & DLGC_RADIOBUTTON)) continue;
    other->SendMessage(BM_SETCHECK, BST_UNCHECKED);
    other->RedrawWindow(nullptr, kRedrawNow);
  }
  RedrawWindow(nullptr, kRedrawNow);
  return FALSE;
}

LRESULT CRTRadioButton::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  auto in_group = [this](HWND hwnd) -> CWnd* {
    CWnd* w = FromHandle(hwnd);
    if (!w || w == this) return nullptr;
    for (CWnd* member : GetDlgGroup(this))
      if (member == w) return w;
    return nullptr;
  };
  switch (message) {
    case BM_SETCHECK:
      SetCheckState(wparam);
      // The tab stop follows the check, so Tab enters the group at its checked button.
      if (check_) ModifyStyle(0, WS_TABSTOP);
      else ModifyStyle(WS_TABSTOP, 0);
      return 0;
    // Goes straight to CButton: the CRTButton answer would add a push-button code, and the dialog
    // manager would treat the radio button as one.
    case WM_GETDLGCODE: return CButton::WindowProc(message, wparam, lparam) | DLGC_RADIOBUTTON;
    case WM_KILLFOCUS: {
      const LRESULT result = CRTButton::WindowProc(message, wparam, lparam);
      // wparam is the window gaining the focus. If it is a radio button of the same group, as
      // after an arrow key, it is sent a click and becomes the checked one.
      if (CWnd* next = in_group(HWND(wparam)); next && (next->SendMessage(WM_GETDLGCODE) & DLGC_RADIOBUTTON))
        next->SendMessage(WM_COMMAND, MAKEWPARAM(0, BN_CLICKED), LPARAM(next->GetSafeHwnd()));
      return result;
    }
    case WM_SETFOCUS: {
      const LRESULT result = CRTButton::WindowProc(message, wparam, lparam);
      // wparam is the window losing the focus. A move from inside the group selects this button;
      // arriving from elsewhere, as with Tab, leaves the choice alone.
      if (in_group(HWND(wparam))) SendMessage(WM_COMMAND, MAKEWPARAM(0, BN_CLICKED), LPARAM(GetSafeHwnd()));
      return result;
    }
    default: return CRTButton::WindowProc(message, wparam, lparam);
  }
}

}  // namespace vx::ui
