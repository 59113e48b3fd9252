/*
 * Wraps a scrolling control in a window that carries its border and shows two replacement scroll
 * bars. Attach builds the container at the control's old place, moves the control inside and
 * creates both bars hidden; the range setters then show or hide each bar according to the
 * control's own scroll styles, and RecalcLayout divides the inner rectangle among the three.
 * Scrolling runs the other way: a bar's message reaches WindowProc, which sends it on to the
 * control.
 */
#include "ui_trees/scroll_container.h"

#include "vx/ui/system.h"

namespace vx::ui {

namespace {
constexpr u32 kMovedStyles = WS_BORDER | WS_DLGFRAME;
constexpr u32 kWindowEdge = 0x00000100;  // WS_EX_WINDOWEDGE
constexpr u32 kMovedExStyles = WS_EX_CLIENTEDGE | WS_EX_STATICEDGE | kWindowEdge;
// The bar's own visibility (its parent may not be shown yet).
bool Shown(const CWnd& bar) { return (bar.GetStyle() & WS_VISIBLE) != 0; }
}  // namespace

void CRTScrollBar::SetScrollRange(int minimum, int maximum, BOOL redraw) {
  int old_min = 0, old_max = 0;
  GetScrollRange(&old_min, &old_max);
  if (old_min == minimum && old_max == maximum) return;
  CScrollBar::SetScrollRange(minimum, maximum, redraw);
}

int CRTScrollBar::SetScrollPos(int pos, BOOL redraw) {
  if (pos == GetScrollPos()) return pos;
  return CScrollBar::SetScrollPos(pos, redraw);
}

CRTScrollControlContainer::~CRTScrollControlContainer() {
  for (QObject* child : GetWidget()->children()) {
    auto* widget = qobject_cast<QWidget*>(child);
    // The control is only compared by address here, not called. Its widget has to leave because Qt
    // deletes child widgets together with their parent.
    if (widget && control_ && CWnd::FromWidget(widget) == control_) {
      widget->hide();
      widget->setParent(GetWidget()->parentWidget());
    }
  }
}

int CRTScrollControlContainer::Attach(CWnd* control) {
  if (!control) return 0;
  control_ = control;
  CRect rect;
  control->GetWindowRect(&rect);
  CWnd* parent = control->GetParent();
  if (parent) parent->ScreenToClient(&rect);
  const u32 style = WS_CHILD | WS_VISIBLE | (control->GetStyle() & kMovedStyles);
  const u32 ex_style = control->GetExStyle() & kMovedExStyles;
  if (!CreateEx(ex_style, u"", u"", style, rect, parent, 0xFFFF)) return 0;
  // Qt stacks a widget only under a sibling, so this must come before the control moves inside;
  // the container then takes over its place in the stacking order.
  if (parent && parent->GetWidget() == control->GetWidget()->parentWidget())
    GetWidget()->stackUnder(control->GetWidget());
  control->SetParent(this);
  control->ModifyStyle(kMovedStyles, 0);
  control->ModifyStyleEx(kMovedExStyles, 0);
  vert_.Create(u32(WS_CHILD) | SBS_VERT, CRect(), this, 0xFFFF);
  horz_.Create(u32(WS_CHILD) | SBS_HORZ, CRect(), this, 0xFFFF);
  InitializeFlatSB(control);
  FlatSB_EnableScrollBar(control, SB_BOTH, ESB_DISABLE_BOTH);
  FlatSB_ShowScrollBar(control, SB_BOTH, FALSE);
  RecalcLayout();
  return 0;
}

// Adds up the edge widths: WS_BORDER with WS_EX_CLIENTEDGE gives 1 + 2 = 3, so a 200 x 200 window
// leaves (3, 3, 197, 197). OnPaint has to draw rings of the same total width.
CRect CRTScrollControlContainer::InnerRect() const {
  CRect r;
  GetClientRect(&r);
  int edge = 0;
  if (GetStyle() & WS_BORDER) edge += 1;
  if (GetStyle() & WS_DLGFRAME) edge += GetSystemMetrics(SM_CXDLGFRAME);
  if (GetExStyle() & WS_EX_CLIENTEDGE) edge += 2;
  if (GetExStyle() & WS_EX_STATICEDGE) edge += 1;
  r.DeflateRect(edge, edge);
  return r;
}

void CRTScrollControlContainer::RecalcLayout() {
  if (!control_) return;
  const CRect c = InnerRect();
  // A hidden bar counts as zero thick. The corner goes to the vertical bar: with bars 16 thick in
  // a 100 x 100 area the control gets (0, 0, 84, 84), the vertical bar (84, 0, 100, 100) and the
  // horizontal bar (0, 84, 84, 100).
  const int v = Shown(vert_) ? GetSystemMetrics(SM_CXVSCROLL) : 0;
  const int h = Shown(horz_) ? GetSystemMetrics(SM_CYHSCROLL) : 0;
  const CRect control(c.left, c.top, c.right - v, c.bottom - h);
  control_->MoveWindow(control, TRUE);
  if (vert_.IsCreated()) vert_.MoveWindow(CRect(control.right, c.top, c.right, c.bottom), TRUE);
  if (horz_.IsCreated()) horz_.MoveWindow(CRect(c.left, control.bottom, control.right, c.bottom), TRUE);
}

void CRTScrollControlContainer::SetVertScrollRange(int minimum, int maximum, BOOL redraw) {
  // The control's style decides visibility, not the range, so the owner must call this again after
  // a change that adds or removes WS_VSCROLL.
  const bool wanted = control_ && (control_->GetStyle() & WS_VSCROLL);
  if (!wanted && Shown(vert_)) {
    vert_.ShowWindow(SW_HIDE);
    RecalcLayout();
  } else if (wanted && !Shown(vert_)) {
    vert_.ShowWindow(SW_SHOW);
    vert_.Invalidate();
    RecalcLayout();
  }
  vert_.SetScrollRange(minimum, maximum, redraw);
}

void CRTScrollControlContainer::SetHorzScrollRange(int minimum, int maximum, BOOL redraw) {
  const bool wanted = control_ && (control_->GetStyle() & WS_HSCROLL);
  if (!wanted && Shown(horz_)) {
    horz_.ShowWindow(SW_HIDE);
    vert_.Invalidate();
    RecalcLayout();
  } else if (wanted && !Shown(horz_)) {
    horz_.ShowWindow(SW_SHOW);
    vert_.Invalidate();
    RecalcLayout();
  }
  horz_.SetScrollRange(minimum, maximum, redraw);
}

void CRTScrollControlContainer::SetVertScrollPos(int pos, BOOL redraw) { vert_.SetScrollPos(pos, redraw); }

void CRTScrollControlContainer::SetHorzScrollPos(int pos, BOOL redraw) { horz_.SetScrollPos(pos, redraw); }

LRESULT CRTScrollControlContainer::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  // Application messages the control sends to its parent reach the real owner first.
  if (message > WM_USER)
    if (CWnd* parent = GetParent()) parent->SendMessage(message, wparam, lparam);
  switch (message) {
    case WM_HSCROLL:
    case WM_VSCROLL:
      // The sender's handle in lparam is replaced by 0, so the control handles the message as one
      // from its own bar.
      if (control_ && (HWND(lparam) == vert_.GetSafeHwnd() || HWND(lparam) == horz_.GetSafeHwnd()))
        return control_->SendMessage(message, MAKEWPARAM(LOWORD(wparam), HIWORD(wparam)), 0);
      break;
    case WM_SIZE: {
      const LRESULT r = CWnd::WindowProc(message, wparam, lparam);
      // A size can arrive while Attach is still creating the window, when control_ is set but the
      // bars do not exist yet.
      if (control_ && vert_.IsCreated() && horz_.IsCreated()) RecalcLayout();
      return r;
    }
    case WM_ERASEBKGND:
      return TRUE;
    default:
      break;
  }
  return CWnd::WindowProc(message, wparam, lparam);
}

// The border taken over from the control, drawn in the container's own margin.
void CRTScrollControlContainer::OnPaint(CDC& dc) {
  CRect r;
  GetClientRect(&r);
  if (GetStyle() & WS_BORDER) {
    dc.Draw3dRect(r, GetSysColor(COLOR_WINDOWFRAME), GetSysColor(COLOR_WINDOWFRAME));
    r.DeflateRect(1, 1);
  }
  if (GetStyle() & WS_DLGFRAME) {
    for (int i = 0; i < GetSystemMetrics(SM_CXDLGFRAME); ++i) {
      dc.Draw3dRect(r, GetSysColor(COLOR_BTNFACE), GetSysColor(COLOR_BTNFACE));
      r.DeflateRect(1, 1);
    }
  }
  if (GetExStyle() & WS_EX_CLIENTEDGE) dc.DrawEdge(&r, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
  if (GetExStyle() & WS_EX_STATICEDGE) dc.DrawEdge(&r, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
}

}  // namespace vx::ui
