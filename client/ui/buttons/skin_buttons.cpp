/*
 * Draws skinned buttons and turns mouse input into their look. The bitmap button keeps a state
 * number that picks a cell of its face strip; its mouse handlers change the state while they hold
 * the capture and report presses and releases to the parent by messages. Its painting composes
 * face and icon at their original size and scales the result once, at the end. The other two
 * buttons are owner-drawn: one picks a picture cell from the item state, its owner's checked flag
 * and a hover flag, the other draws a 3D frame around half of its bitmap.
 */
#include "skin_buttons.h"

#include <QFontMetrics>

#include "skin_draw.h"
#include "skin_loaders.h"
#include "vx/ui/dialog.h"
#include "vx/ui/system.h"

namespace vx::ui {

namespace {
u32 g_arrow_face = 133;  // "Caption_back.bmp"
}

// The face is compared in Create, so a change affects the buttons created afterwards.
void CRTBitmapButton::SetArrowCursorFace(u32 face_id) { g_arrow_face = face_id; }

void CRTBitmapButton::SetPosition(int x, int y) {
  CRect r;
  GetWindowRect(&r);
  if (CWnd* parent = GetParent()) parent->ScreenToClient(&r);
  // The size is read back from the window, so the scaled size set by Create survives the move.
  MoveWindow(x, y, r.Width(), r.Height(), TRUE);
  Invalidate();
}

// ---- CRTBitmapButton ------------------------------------------------------------------------

void GreyDisabled(QImage& cell) {
  for (int y = 0; y < cell.height(); ++y) {
    // Reads a row as 32-bit pixels, so the image must have a 32-bit format.
    QRgb* row = reinterpret_cast<QRgb*>(cell.scanLine(y));
    for (int x = 0; x < cell.width(); ++x) {
      const int lum = (30 * qRed(row[x]) + 59 * qGreen(row[x]) + 11 * qBlue(row[x])) / 100;
      // Maps brightness 0 to 255 onto 96 to 255: black becomes 96, and white 96 + 159 = 255, so
      // the sum cannot overflow a channel.
      const int v = 96 + lum * 5 / 8;
      row[x] = qRgb(v, v, v);
    }
  }
}

CRTBitmapButton::CRTBitmapButton(BOOL clip_cursor) : clip_cursor_(clip_cursor) {}

BOOL CRTBitmapButton::Create(int x, int y, int id, u32 icon_id, CWnd* parent, u32 face_id,
                             BOOL two_state_icon, double scale_x, double scale_y) {
  // The face is loaded before the window is created, because the window's size comes from it: a 90
  // x 30 strip at scale 1.5 has cells of 30 x 30 and gives a window of 45 x 45.
  LoadSkinBitmap(face_, face_id);
  caption_face_ = face_id == g_arrow_face;
  two_state_ = two_state_icon;
  cell_w_ = face_.GetSize().cx / 3;
  cell_h_ = face_.GetSize().cy;
  scaled_w_ = int(cell_w_ * scale_x);
  scaled_h_ = int(cell_h_ * scale_y);
  const int left = int(x * scale_x), top = int(y * scale_y);
  const BOOL created = CreateEx(0, u"", u"", WS_CHILD | WS_VISIBLE | 3,
                                CRect(left, top, left + scaled_w_, top + scaled_h_), parent, id);
  if (created) {
    CRgn region;
    region.CreateRectRgn(0, 0, scaled_w_, scaled_h_);
    SetWindowRgn(&region, TRUE);
  }
  LoadSkinBitmap(icon_, icon_id);
  icon_id_ = icon_id;
  icon_w_ = icon_.GetSize().cx;
  icon_h_ = icon_.GetSize().cy;
  return created;
}

void CRTBitmapButton::SetCheck(BOOL checked) {
  checked_ = checked;
  // A checked button with a plain icon rests on the pressed cell. A two-state icon shows the check
  // by its right half, so the face stays normal.
  state_ = ShowsCheck() ? 2 : 0;
  Invalidate();
}

int CRTBitmapButton::SetBitmap(u32 icon_id) {
  icon_.DeleteObject();
  LoadSkinBitmap(icon_, icon_id);
  icon_id_ = icon_id;
  // OnPaint centres the icon by these sizes, so they must follow the new bitmap.
  icon_w_ = icon_.GetSize().cx;
  icon_h_ = icon_.GetSize().cy;
  Invalidate();
  return 1;
}

void CRTBitmapButton::OnPaint(CDC& dc) {
  if (face_.IsNull() || cell_w_ <= 0 || cell_h_ <= 0) return;
  CDC face;
  face.CreateCompatibleDC(&dc);
  face.SelectObject(&face_);
  CBitmap a_bitmap, b_bitmap;
  a_bitmap.CreateCompatibleBitmap(&dc, cell_w_, cell_h_);
  b_bitmap.CreateCompatibleBitmap(&dc, cell_w_, cell_h_);
  CDC a, b;
  a.CreateCompatibleDC(&dc);
  b.CreateCompatibleDC(&dc);
  a.SelectObject(&a_bitmap);
  b.SelectObject(&b_bitmap);
  // Both bitmaps start from the same face cell. The first then takes the icon, magenta included;
  // the second stays plain and shows through where the icon is magenta.
  a.BitBlt(0, 0, cell_w_, cell_h_, &face, state_ * cell_w_, 0, SRCCOPY);
  b.BitBlt(0, 0, cell_w_, cell_h_, &face, state_ * cell_w_, 0, SRCCOPY);
  if (!icon_.IsNull()) {
    CDC icon;
    icon.CreateCompatibleDC(&dc);
    icon.SelectObject(&icon_);
    const int w = two_state_ ? icon_w_ / 2 : icon_w_;
    const int sx = two_state_ && checked_ ? icon_w_ / 2 : 0;
    // Signed halves: an icon larger than the cell is cut on every side.
    a.BitBlt((cell_w_ - w) / 2, (cell_h_ - icon_h_) / 2, w, icon_h_, &icon, sx, 0, SRCCOPY);
  }
  // The icon's magenta shows the face. Composed over the whole cell, so a button scaled below 1
  // keeps its whole icon.
  DrawTransparentBitmap(&b, &a, cell_w_, cell_h_, kSkinTransparent, 0, 0);
  if (!IsWindowEnabled()) {
    // The bitmap is taken out of the DC while its pixels are changed directly, and selected again
    // for the stretch below. The cast picks the bitmap overload.
    b.SelectObject(static_cast<CBitmap*>(nullptr));
    GreyDisabled(b_bitmap.image());
    b.SelectObject(&b_bitmap);
  }
  dc.StretchBlt(0, 0, scaled_w_, scaled_h_, &b, 0, 0, cell_w_, cell_h_, SRCCOPY);
}

void CRTBitmapButton::OnEnable(BOOL enable) {
  if (!enable) {
    // A button disabled while held down forgets the press, so the release that follows reports
    // nothing.
    pressed_ = FALSE;
    if (!ShowsCheck()) state_ = 0;
  }
  Invalidate();
  Default();
}

bool CRTBitmapButton::Inside(CPoint p) const {
  CRect client;
  GetClientRect(&client);
  return client.PtInRect(p);
}

void CRTBitmapButton::Report(UINT message, UINT flags) {
  // SendMessage returns after the parent has handled the message, so the parent's code runs in the
  // middle of the mouse handler.
  if (CWnd* parent = GetParent()) parent->SendMessage(message, WPARAM(GetDlgCtrlID()), LPARAM(flags));
}

void CRTBitmapButton::OnLButtonDown(UINT flags, CPoint point) {
  if (!IsWindowEnabled()) return;  // a disabled button takes no press and shows no hover
  state_ = 2;
  Invalidate();
  pressed_ = TRUE;
  Report(kBitmapButtonDown, flags);
  if (clip_cursor_) {
    CRect r;
    GetWindowRect(&r);
    ClipCursor(&r);
  }
  Default();
}

void CRTBitmapButton::OnMouseMove(UINT flags, CPoint point) {
  if (!IsWindowEnabled()) return;
  if (!tracking_) {
    // The capture keeps moves coming after the pointer has left the button, which is how leaving
    // is noticed.
    SetCapture();
    tracking_ = TRUE;
    state_ = ShowsCheck() ? 2 : 1;
    Invalidate();
  } else if (!Inside(point)) {
    if (state_ != 0 && !ShowsCheck()) {
      state_ = 0;
      Invalidate();
    }
    // While a button is held the capture stays, so coming back inside shows the pressed cell
    // again. Otherwise tracking ends here; OnCaptureChanged does not do it for a checked button.
    if (!pressed_) {
      ReleaseCapture();
      tracking_ = FALSE;
      if (ShowsCheck()) state_ = 2;
    }
  } else if (pressed_ && state_ != 2) {
    state_ = 2;
    Invalidate();
  }
  Default();
}

void CRTBitmapButton::OnLButtonUp(UINT flags, CPoint point) {
  // Lifted even if no press is pending, so the cursor does not stay confined after the press was
  // dropped.
  if (clip_cursor_) ClipCursor(nullptr);
  if (pressed_) {
    pressed_ = FALSE;
    // Releasing outside cancels the press: the look is reset, but the parent hears nothing.
    if (Inside(point)) {
      state_ = 0;
      Invalidate();
      ReleaseCapture();
      tracking_ = FALSE;
      // Sent after the state and the capture are settled, so a SetCheck made by the parent in its
      // handler is not overwritten here.
      Report(kBitmapButtonUp, flags);
    } else {
      if (!ShowsCheck()) {
        state_ = 0;
        Invalidate();
      }
      ReleaseCapture();
      tracking_ = FALSE;
    }
  }
  Default();
}

// Follows the left press but does not confine the cursor.
void CRTBitmapButton::OnRButtonDown(UINT flags, CPoint point) {
  if (!IsWindowEnabled()) return;
  state_ = 2;
  Invalidate();
  pressed_ = TRUE;
  Report(kBitmapButtonRightDown, flags);
  Default();
}

void CRTBitmapButton::OnRButtonUp(UINT flags, CPoint point) {
  if (pressed_) {
    pressed_ = FALSE;
    state_ = 0;
    Invalidate();
    const bool inside = Inside(point);
    ReleaseCapture();
    tracking_ = FALSE;
    if (inside) Report(kBitmapButtonRightUp, flags);
  }
  Default();
}

void CRTBitmapButton::OnCaptureChanged(CWnd* wnd) {
  // Losing the capture, also to another window, drops hover and press. A checked button keeps its
  // look.
  if (!checked_) {
    state_ = 0;
    pressed_ = tracking_ = FALSE;
    Invalidate();
  }
  Default();
}

BOOL CRTBitmapButton::OnSetCursor(CWnd* wnd, UINT hit_test, UINT message) {
  if (caption_face_ || !IsWindowEnabled()) return CWnd::OnSetCursor(wnd, hit_test, message);
  SetCursor(LoadStandardCursor(IDC_HAND));
  return TRUE;
}

// ---- CHoverButton ---------------------------------------------------------------------------

void CHoverButton::PreSubclassWindow() { ModifyStyle(WS_TABSTOP, BS_OWNERDRAW); }

void CHoverButton::SetSkin(u32 picture_id, BOOL three_state) {
  int w = 0, h = 0;
  three_state_ = three_state;
  // If the picture does not load, the cell size and the window stay as they were.
  if (!LoadPictureFile(picture_, picture_id, &w, &h)) return;
  // The strip is divided by its number of cells, and the window takes the size of one: 300 pixels
  // in three states give a button 100 wide.
  cell_w_ = three_state ? w / 3 : w / 2;
  cell_h_ = h;
  const QRect g = GetWidget()->geometry();
  MoveWindow(g.x(), g.y(), cell_w_, cell_h_);
}

void CHoverButton::DrawItem(DRAWITEMSTRUCT* item) {
  CDC* dc = item->pDC;
  const CRect& r = item->rcItem;
  int cell = 0;
  // Pressed or checked wins over hover. The hover cell needs the third image, and also the focus
  // state that OnMouseMove brings about.
  if (checked || (item->itemState & ODS_SELECTED)) cell = 1;
  else if ((item->itemState & ODS_FOCUS) && hover_ && three_state_) cell = 2;
  picture_.Render(dc, r.left, r.top, r.Width(), r.Height(), cell * cell_w_, 0, cell_w_, cell_h_);
  const std::u16string text = GetWindowText();
  if (text.empty()) return;
  CFont* old = dc->SelectObject(CaptionFont());
  dc->SetBkMode(TRANSPARENT);
  CRect t = r;
  // DT_CENTER centres across the width; the height is handled here: text 16 high in a button of 30
  // starts 7 pixels down.
  t.top += (r.Height() - dc->GetTextExtent(text).cy) / 2;
  dc->DrawText(text, &t, DT_CENTER);
  // The DC belongs to the caller, so its font is put back.
  dc->SelectObject(old);
}

CFont* CHoverButton::CaptionFont() const {
  CWnd* parent = GetParent();
  return parent ? parent->GetFont() : nullptr;
}

int CHoverButton::CaptionRoom(const std::u16string& text) const {
  constexpr int kMargin = 8;
  const CFont* font = CaptionFont();
  const QFontMetrics fm(font ? font->ToQFont() : DefaultGuiFont());
  // Measured without the mnemonic marks, which take no room when drawn. A caption of 100 pixels
  // needs 116.
  return fm.horizontalAdvance(QString::fromStdU16String(TextWithoutMnemonics(text))) + 2 * kMargin;
}

BOOL CHoverButton::OnSetCursor(CWnd*, UINT, UINT) {
  SetCursor(LoadStandardCursor(IDC_HAND));
  return TRUE;
}

void CHoverButton::OnMouseMove(UINT flags, CPoint point) {
  TRACKMOUSEEVENT track{TME_LEAVE, GetSafeHwnd()};
  // A leave request is used up by one leave message, so it is renewed on each move.
  TrackMouseEvent(track);
  // Set before the focus message, so a repaint caused by that message already finds both
  // conditions for the hover cell.
  hover_ = TRUE;
  SendMessage(WM_SETFOCUS, WPARAM(GetSafeHwnd()));
  Default();
}

LRESULT CHoverButton::OnMouseLeave(WPARAM, LPARAM) {
  SendMessage(WM_KILLFOCUS, 0);
  hover_ = FALSE;
  return 0;
}

// ---- CPicButton -----------------------------------------------------------------------------

void CPicButton::PreSubclassWindow() { ModifyStyle(WS_TABSTOP, BS_OWNERDRAW); }

BOOL CPicButton::SetBitmap(u32 bitmap_id) { return LoadSkinBitmap(bitmap_, bitmap_id); }

void CPicButton::DrawItem(DRAWITEMSTRUCT* item) {
  if (bitmap_.IsNull()) return;
  CDC* dc = item->pDC;
  CRect r = item->rcItem;
  if (item->itemState & ODS_SELECTED) {
    dc->DrawEdge(&r, BDR_SUNKENINNER, BF_LEFT | BF_TOP);
    dc->DrawEdge(&r, BDR_SUNKENOUTER, BF_RIGHT | BF_BOTTOM);
    r.DeflateRect(1, 1);
    dc->DrawEdge(&r, BDR_SUNKENOUTER, BF_LEFT | BF_TOP | BF_MIDDLE);
    // Moves the picture a pixel right and down while pressed: after the final deflate, a 40 pixel
    // wide item leaves 3 to 39 instead of 2 to 38.
    r.OffsetRect(1, 1);
  } else {
    dc->DrawEdge(&r, BDR_RAISEDOUTER, BF_RIGHT | BF_BOTTOM);
    --r.right, --r.bottom;
    dc->DrawEdge(&r, BDR_RAISEDINNER, BF_LEFT | BF_TOP);
    ++r.left, ++r.top;
    dc->DrawEdge(&r, BDR_RAISEDINNER, BF_RIGHT | BF_BOTTOM | BF_MIDDLE);
  }
  r.DeflateRect(1, 1);
  // The bitmap holds two images side by side, so half its width is drawn; a disabled item starts
  // at the second half.
  const int w = bitmap_.GetSize().cx / 2, h = bitmap_.GetSize().cy;
  CDC mem;
  mem.CreateCompatibleDC(dc);
  mem.SelectObject(&bitmap_);
  dc->BitBlt(r.left + (r.Width() - w) / 2, r.top + (r.Height() - h) / 2, w, h, &mem,
             (item->itemState & ODS_DISABLED) ? w : 0, 0, SRCCOPY);
}

}  // namespace vx::ui
