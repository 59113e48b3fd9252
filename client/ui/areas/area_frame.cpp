/*
 * Keeps one rectangle in two forms: device_ in device picture pixels, and the window's place
 * inside bounds_ in the parent's client pixels. SetDeviceRect goes from device to window; a drag
 * goes the other way, with OnSizing or OnMoving limiting it and OnSize or OnMove ending it through
 * SnapToDevice. Both ways pass through Align and then Place, so the window is put back on the
 * aligned area. Bounds and frame size must be set before either conversion.
 */
#include "area_frame.h"

#include <algorithm>

#include "overlay_template.h"

namespace vx::ui {
namespace {

// Negative values follow the same grid: Up8(-3) is 0 and Down8(-3) is -8.
int Up8(int v) { return (v + 7) & ~7; }
int Down8(int v) { return v & ~7; }

}  // namespace

// The comma expression registers the template before the base constructor receives its id; the
// constructor body would run too late for that.
CAreaFrameDlg::CAreaFrameDlg() : CDialog((RegisterOverlayTemplate(kTemplate, "IDD_AREAFRAME"), kTemplate)) {}

BOOL CAreaFrameDlg::Create(CWnd* parent) {
  return CDialog::Create(parent);
}

BOOL CAreaFrameDlg::OnEraseBkgnd(CDC& dc) {
  CRect r;
  GetClientRect(&r);
  dc.FillRect(r, &brush_);
  return TRUE;
}

// The left edge rounds up and the top rounds down, each keeping the size until the far edge is
// rounded up and capped. In a 720-wide frame, left 45 and width 100 become 48 to 152.
void CAreaFrameDlg::Align(CRect* r) const {
  const int w = r->Width(), h = r->Height();
  r->left = Up8(r->left);
  if (r->left > frame_w_) r->left = Down8(frame_w_);
  r->right = r->left + w;
  r->top = Down8(r->top);
  r->bottom = r->top + h;
  r->right = std::min(Up8(r->right), Down8(frame_w_));
  r->bottom = std::min(Up8(r->bottom), Down8(frame_h_));
}

void CAreaFrameDlg::Place(int l, int t, int w, int h) {
  // An empty area still needs a window that can be grabbed, so it gets 10 pixels and reset_ marks
  // it as a placeholder.
  if (w == 0 || h == 0) {
    w = w == 0 ? 10 : w;
    h = h == 0 ? 10 : h;
    reset_ = true;
  }
  MoveWindow(bounds_.left + l, bounds_.top + t, w, h, TRUE);
  Invalidate(TRUE);
}

void CAreaFrameDlg::SetDeviceRect(const CRect& r) {
  // Zero sizes would divide by zero: the frame stays as it is.
  if (frame_w_ <= 0 || frame_h_ <= 0 || bounds_.Width() <= 0 || bounds_.Height() <= 0) return;
  int x = r.left, y = r.top, w = r.Width(), h = r.Height();
  // One value above 720 or 576 voids the whole rectangle, which then ends as the placeholder in
  // the top left corner.
  if (!(x < 721 && y < 577 && w < 721 && h < 577)) x = y = w = h = 0;
  CRect d(frame_w_ * x / 720, frame_h_ * y / 576, 0, 0);
  d.right = d.left + frame_w_ * w / 720;
  d.bottom = d.top + frame_h_ * h / 576;
  Align(&d);
  device_ = d;
  const int bw = bounds_.Width(), bh = bounds_.Height();
  const int l = int(double(bw) * d.left / frame_w_ + 0.5), t = int(double(bh) * d.top / frame_h_ + 0.5);
  const int pw = int(double(bw) * d.Width() / frame_w_ + 0.5), ph = int(double(bh) * d.Height() / frame_h_ + 0.5);
  // Cleared before Place, which may set it again for an empty area.
  reset_ = false;
  Place(l, t, pw, ph);
}

// Division truncates and alignment widens, so a rectangle need not come back unchanged. In a
// 704-wide frame, left 90 and width 100 are kept as 88 to 192 and returned as left 90 and width
// 106.
void CAreaFrameDlg::GetDeviceRect(CRect* r) const {
  if (frame_w_ <= 0 || frame_h_ <= 0) {
    *r = CRect();
    return;
  }
  r->left = device_.left * 720 / frame_w_;
  r->top = device_.top * 576 / frame_h_;
  r->right = r->left + device_.Width() * 720 / frame_w_;
  r->bottom = r->top + device_.Height() * 576 / frame_h_;
}

void CAreaFrameDlg::ResetFrame() {
  MoveWindow(bounds_.left, bounds_.top, 10, 10, TRUE);
  reset_ = true;
  device_ = CRect();
}

// Edges are 2 pixels deep and corners 4 x 4, all in screen coordinates. Points outside these zones
// get the base class's answer.
LRESULT CAreaFrameDlg::OnNcHitTest(CPoint p) {
  CRect w;
  GetWindowRect(&w);
  const int l = w.left, t = w.top, r = w.right, b = w.bottom;
  const struct {
    CRect zone;
    int hit;
  } zones[] = {
      {{l, t + 4, l + 2, b - 4}, HTLEFT},     {{r - 2, t + 4, r, b - 4}, HTRIGHT},
      {{l + 4, t, r - 4, t + 2}, HTTOP},      {{l, t, l + 4, t + 4}, HTTOPLEFT},
      {{r - 4, t, r, t + 4}, HTTOPRIGHT},     {{l + 4, b - 2, r - 4, b}, HTBOTTOM},
      {{l, b - 4, l + 4, b}, HTBOTTOMLEFT},   {{r - 4, b - 4, r, b}, HTBOTTOMRIGHT},
  };
  for (const auto& z : zones)
    if (z.zone.PtInRect(p)) return z.hit;
  return CDialog::OnNcHitTest(p);
}

void CAreaFrameDlg::ConfineToBounds() {
  CRect screen = bounds_;
  if (CWnd* parent = GetParent()) parent->ClientToScreen(&screen);
  ClipCursor(&screen);
}

void CAreaFrameDlg::OnSizing(UINT edge, CRect* rect) {
  // The first message of a drag confines the cursor and sets the flag that makes OnSize snap; a
  // resize made by code leaves it unset.
  if (!sizing_) {
    ConfineToBounds();
    sizing_ = true;
    edge_ = edge;
  }
  CWnd* parent = GetParent();
  CRect r = *rect;
  if (parent) parent->ScreenToClient(&r);
  r.left = std::max(r.left, bounds_.left);
  r.right = std::min(r.right, bounds_.right);
  r.top = std::max(r.top, bounds_.top);
  r.bottom = std::min(r.bottom, bounds_.bottom);
  if (parent) parent->ClientToScreen(&r);
  *rect = r;
}

void CAreaFrameDlg::OnMoving(UINT edge, CRect* rect) {
  if (!moving_) {
    ConfineToBounds();
    SetCursor(LoadStandardCursor(IDC_SIZEALL));
    moving_ = true;
  }
  CWnd* parent = GetParent();
  CRect r = *rect;
  if (parent) parent->ScreenToClient(&r);
  // The rectangle is shifted, not cut as in OnSizing, so a move keeps its size: with bounds
  // starting at 100, 80 to 180 becomes 100 to 200.
  if (r.left < bounds_.left) r.OffsetRect(bounds_.left - r.left, 0);
  else if (r.right > bounds_.right) r.OffsetRect(-(r.right - bounds_.right), 0);
  if (r.top < bounds_.top) r.OffsetRect(0, bounds_.top - r.top);
  else if (r.bottom > bounds_.bottom) r.OffsetRect(0, -(r.bottom - bounds_.bottom));
  if (parent) parent->ClientToScreen(&r);
  *rect = r;
}

void CAreaFrameDlg::OnGetMinMaxInfo(MINMAXINFO* info) {
  CDialog::OnGetMinMaxInfo(info);
  info->ptMinTrackSize = {16, 16};
}

void CAreaFrameDlg::SnapToDevice(bool after_move) {
  const int bw = bounds_.Width(), bh = bounds_.Height(), W = frame_w_, H = frame_h_;
  if (bw <= 0 || bh <= 0 || W <= 0 || H <= 0) return;
  CRect c;
  GetClientRect(&c);
  ClientToScreen(&c);
  if (CWnd* parent = GetParent()) parent->ScreenToClient(&c);
  const int x = c.left - bounds_.left, y = c.top - bounds_.top, w = c.Width(), h = c.Height();
  int dx = W * x / bw, dy = H * y / bh, dw = W * w / bw, dh = H * h / bh;
  // A move keeps the stored size, since measuring it from whole pixels could change it. With a
  // 300-pixel preview of a 704-wide frame, width 128 shows as 55 pixels, which measures as 129 and
  // would align to 136. A placeholder has no stored size, so it is measured.
  if (after_move && !reset_) {
    const int computed_w = dw, computed_h = dh;
    dw = device_.Width(), dh = device_.Height();
    if (dx + computed_w >= W) dx = W - dw;
    if (dy + computed_h >= H) dy = H - dh;
  }
  CRect d(dx, dy, dx + dw, dy + dh);
  Align(&d);
  device_ = d;
  Place(bw * d.left / W, bh * d.top / H, bw * d.Width() / W, bh * d.Height() / H);
}

// A size ends sizing and a move ends moving: the layer's MoveWindow may report a move with
// every size, which must not end a sizing in progress.
void CAreaFrameDlg::OnSize(UINT type, int cx, int cy) {
  CDialog::OnSize(type, cx, cy);

  // The region follows the window's size, so the ring is cut anew each time; the inside is left
  // out and shows the video.
  CRgn ring, inner;
  ring.CreateRectRgn(0, 0, cx, cy);
  inner.CreateRectRgn(2, 2, cx - 2, cy - 2);
  ring.CombineRgn(&ring, &inner, RGN_DIFF);
  SetWindowRgn(&ring, TRUE);
  ClipCursor(nullptr);
  if (sizing_) {
    sizing_ = false;  // before the snap's own move and size
    SnapToDevice(false);
    reset_ = false;
  }
}

void CAreaFrameDlg::OnMove(int x, int y) {
  CDialog::OnMove(x, y);
  ClipCursor(nullptr);
  if (moving_) {
    // Cleared first, because the snap moves the window and may come back here.
    moving_ = false;
    SnapToDevice(true);
    // Once dragged by the operator, the placeholder counts as a real area.
    reset_ = false;
  }
}

}  // namespace vx::ui
