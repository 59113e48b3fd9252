/*
 * Arranges panes in a QSplitter along one direction and links them to the parent window.
 * CreateStatic comes first, because it sizes the pane list that the other methods index row by
 * row. Gap changes are only stored until RecalcLayout hands one of them to the QSplitter. A drag
 * runs from StartTracking, which captures the mouse, through OnMouseMove, which shifts only a
 * tracker rectangle, to OnLButtonUp, which moves the real split.
 */
#include "ui_splitter/rt_splitter.h"

#include <QSplitterHandle>

namespace vx::ui {

BOOL CRTSplitterWnd::CreateStatic(CWnd* parent, int rows, int columns, u32 style, int id) {
  // The limit of 16 panes keeps the column below 16, so the ids from IdFromRowCol stay distinct.
  if (!parent || rows < 1 || columns < 1 || (rows > 1 && columns > 1) || rows * columns > 16) return FALSE;
  rows_ = rows, columns_ = columns;
  setOrientation(rows > 1 ? Qt::Vertical : Qt::Horizontal);
  setChildrenCollapsible(false);
  panes_.assign(std::size_t(rows * columns), nullptr);
  CRect rect;
  parent->GetClientRect(&rect);
  if (!CreateEx(0, u"AfxSplitter", u"", style | WS_CHILD, rect, parent, id)) return FALSE;
  RecalcLayout();
  return TRUE;
}

BOOL CRTSplitterWnd::SetPane(int row, int column, CWnd* pane) {
  if (!pane || row < 0 || row >= rows_ || column < 0 || column >= columns_) return FALSE;
  const std::size_t index = std::size_t(row * columns_ + column);
  panes_[index] = pane;
  pane->SetDlgCtrlID(IdFromRowCol(row, column));
  // QSplitter appends a widget whose index is past its end, so fill the panes in ascending order.
  insertWidget(int(index), pane->GetWidget());
  pane->GetWidget()->show();
  return TRUE;
}

CWnd* CRTSplitterWnd::GetPane(int row, int column) const {
  if (row < 0 || row >= rows_ || column < 0 || column >= columns_) return nullptr;
  return panes_[std::size_t(row * columns_ + column)];
}

bool CRTSplitterWnd::IsChildPane(const CWnd* window, int* row, int* column) const {
  // The null check matters because panes not yet set are null in the list and would match. Row and
  // column are written only on a match.
  for (std::size_t i = 0; window && i < panes_.size(); ++i)
    if (panes_[i] == window) {
      if (row) *row = int(i) / columns_;
      if (column) *column = int(i) % columns_;
      return true;
    }
  return false;
}

void CRTSplitterWnd::HideSplitBar() {
  // Saves the current gaps before clearing them, so show the bar again before the next hide, or
  // zeros would be saved.
  saved_cx_gap_ = cx_gap_;
  saved_cy_gap_ = cy_gap_;
  cx_gap_ = cy_gap_ = 0;
}

void CRTSplitterWnd::ShowSplitBar() {
  cx_gap_ = saved_cx_gap_;
  cy_gap_ = saved_cy_gap_;
}

// Only the gap along the layout counts: with panes side by side, gaps of 5 and 9 give a handle 5
// wide.
void CRTSplitterWnd::RecalcLayout() { setHandleWidth(orientation() == Qt::Horizontal ? cx_gap_ : cy_gap_); }

CWnd* CRTSplitterWnd::GetActivePane(int* row, int* column) {
  CWnd* focus = GetFocus();
  // The focus must be on the pane itself; a focused control inside a pane gives null.
  return IsChildPane(focus, row, column) ? focus : nullptr;
}

void CRTSplitterWnd::SetActivePane(int row, int column, CWnd* window) {
  if (CWnd* pane = window ? window : GetPane(row, column)) pane->SetFocus();
}

BOOL CRTSplitterWnd::OnCommand(WPARAM wparam, LPARAM lparam) {
  if (CWnd::OnCommand(wparam, lparam)) return TRUE;
  // The dialog holding the splitter stands where a frame window would.
  if (CWnd* parent = GetParent()) parent->SendMessage(WM_COMMAND, wparam, lparam);
  return TRUE;
}

LRESULT CRTSplitterWnd::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NOTIFY) {
    CWnd* parent = GetParent();
    // The parent's answer goes back to the sender, and the base class does not see the
    // notification.
    return parent ? parent->SendMessage(WM_NOTIFY, wparam, lparam) : 0;
  }
  return CWnd::WindowProc(message, wparam, lparam);
}

CRect CRTSplitterWnd::BarRect(int index) const {
  // QSplitter's handle 0 is always hidden, so bar 0 is handle 1.
  QSplitterHandle* h = handle(index + 1);
  return h ? FromQRect(h->geometry()) : CRect();
}

void CRTSplitterWnd::StartTracking(int hit) {
  if (hit == kNoHit) return;
  trackers_.clear();
  CRect client;
  GetClientRect(&client);
  if (hit >= kIntersection1 && hit <= kIntersectionLast) {
    // Codes run 15 to a row: 525 - 301 = 224 gives row 14, column 14.
    const int row = (hit - kIntersection1) / 15, column = (hit - kIntersection1) % 15;
    trackers_.push_back(BarRect(row));
    trackers_.push_back(BarRect(column));
  } else if (hit == kBothBoxes) {
    CRect v(client.left, client.top, client.right, client.top + cy_gap_);
    CRect h(client.left, client.top, client.left + cx_gap_, client.bottom);
    v.OffsetRect(0, client.Height() / 2);
    h.OffsetRect(client.Width() / 2, 0);
    trackers_.push_back(v);
    trackers_.push_back(h);
  } else if (hit >= kVertBar1 && hit < kVertBar1 + 15) {
    trackers_.push_back(BarRect(hit - kVertBar1));
  } else if (hit >= kHorzBar1 && hit < kHorzBar1 + 15) {
    trackers_.push_back(BarRect(hit - kHorzBar1));
  } else {
    return;
  }
  // With the capture, moves and the release still arrive when the mouse leaves the window.
  SetCapture();
  SetFocus();
  UpdateWindow();
  tracking_ = true;
  hit_ = hit;
  SetCursorNow(orientation() == Qt::Horizontal ? IDC_SIZEWE : IDC_SIZENS);
}

void CRTSplitterWnd::OnMouseMove(UINT flags, CPoint point) {
  if (tracking_ && !trackers_.empty()) {
    CRect& r = trackers_.front();
    if (orientation() == Qt::Horizontal) r.MoveToXY(point.x, r.top);
    else r.MoveToXY(r.left, point.y);
  }
  Default();
}

void CRTSplitterWnd::OnLButtonUp(UINT flags, CPoint point) {
  if (!tracking_) {
    Default();
    return;
  }
  tracking_ = false;
  ReleaseCapture();
  int index = -1;
  if (hit_ >= kVertBar1 && hit_ < kVertBar1 + 15) index = hit_ - kVertBar1;
  if (hit_ >= kHorzBar1 && hit_ < kHorzBar1 + 15) index = hit_ - kHorzBar1;
  // Hit code 201 gives index 0 and so moves handle 1, provided a second pane exists.
  if (index >= 0 && index + 1 < count()) moveSplitter(orientation() == Qt::Horizontal ? point.x : point.y, index + 1);
  hit_ = kNoHit;
  trackers_.clear();
  SetCursorNow(IDC_ARROW);
}

}  // namespace vx::ui
