/*
 * Keeps a week of quarter hours as flat on/off flags, indexed day * 96 + quarter, and lets the
 * operator paint them with the mouse. InitLayout derives the label column, the row and column
 * sizes and a rectangle per cell; painting and hit testing rely on these, so presses are ignored
 * until it has run. A press toggles a cell and makes it the anchor or, with Ctrl, fills a
 * rectangle from the earlier anchor. Moves refill from a snapshot taken at the press, and the
 * release ends the drag. SetSchedule and GetSchedule convert between the flags and the packed
 * words.
 */
#include "schedule_grid.h"

#include <algorithm>
#include <cstring>

#include "client_base/lang_file.h"
#include "vx/ui/system.h"

namespace vx::ui {
namespace {

// The header row, then Sunday to Saturday.
constexpr u32 kRowLabels[8] = {467, 303, 297, 298, 299, 300, 301, 302};

int Round(double x) { return int(x + 0.5); }

}  // namespace

void CScheduleGrid::InitLayout() {
  CRect client;
  GetClientRect(&client);
  CBitmap one;  // outlives the DC drawing on it
  CDC dc;
  dc.CreateCompatibleDC(nullptr);
  one.CreateBitmap(1, 1, 1, 32);
  dc.SelectObject(&one);
  if (GetFont()) dc.SelectObject(GetFont());
  label_w_ = 0;
  for (u32 id : kRowLabels) label_w_ = std::max(label_w_, int(dc.GetTextExtent(GetLangText(id)).cx));
  // The header and seven days share the height equally. The size stays fractional so that rounding
  // does not add up over the rows.
  row_h_ = client.Height() * 0.125;
  grid_ = CRect(label_w_ + 2, int(row_h_ + 0.5), client.right, client.bottom);
  cell_w_ = (client.right - grid_.left) / 96.0;
  for (int d = 0; d < kDays; ++d) {
    for (int q = 0; q < kQuarters; ++q) {
      CRect& r = cells_[d * kQuarters + q];
      // Edges are rounded from the index, so neighbours meet without gaps: at 5.5 pixels a column,
      // quarter 1 spans 6 to 11 and quarter 2 starts at 11. The first quarter of an hour starts a
      // pixel later, leaving room for the black line.
      r.left = Round(q * cell_w_) + grid_.left + (q % 4 == 0 ? 1 : 0);
      r.top = Round(d * row_h_) + grid_.top + 1;
      // The last column and the last row stop a pixel short, so a selected cell does not cover the
      // outer border.
      r.right = q == 95 ? Round(96 * cell_w_) + grid_.left - 1 : Round((q + 1) * cell_w_) + grid_.left;
      r.bottom = d == 6 ? Round(7 * row_h_) + grid_.top - 1 : Round((d + 1) * row_h_) + grid_.top;
    }
  }
}

void CScheduleGrid::SetSchedule(const u32* words) {
  flags_.fill(0);
  for (int d = 0; d < kDays; ++d)
    for (int q = 0; q < kQuarters; ++q)
      flags_[d * kQuarters + q] = (words[d * 3 + q / 32] >> (q % 32)) & 1;
  Redraw();
}

void CScheduleGrid::GetSchedule(u32* words) const {
  // Cleared first because the loop only sets bits. Day 2, quarter 40 becomes bit 8 of word 7.
  std::memset(words, 0, kWords * sizeof(u32));
  for (int cell = 0; cell < kCells; ++cell) {
    if (!flags_[cell]) continue;
    const int d = cell / kQuarters, q = cell % kQuarters;
    words[d * 3 + q / 32] |= u32(1) << (q % 32);
  }
}

void CScheduleGrid::Redraw() { RedrawWindow(nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW); }

void CScheduleGrid::OnPaint(CDC& paint) {
  CRect client;
  GetClientRect(&client);
  const int w = client.Width(), h = client.Height();
  CBitmap buffer;
  CDC dc;
  dc.CreateCompatibleDC(&paint);
  buffer.CreateCompatibleBitmap(&paint, std::max(w, 1), std::max(h, 1));
  dc.SelectObject(&buffer);
  if (GetFont()) dc.SelectObject(GetFont());
  dc.FillSolidRect(client, RGB(255, 255, 255));
  CPen black(PS_SOLID, 1, RGB(0, 0, 0)), magenta(PS_SOLID, 1, RGB(255, 0, 255));
  dc.SelectObject(&black);
  dc.MoveTo(0, 0);
  dc.LineTo(0, h);
  for (int q = 0; q < kQuarters; ++q) {
    if (q % 4 == 0) {
      dc.SelectObject(&black);
      const int x = cells_[q].left - 1;
      dc.MoveTo(x, 0);
      dc.LineTo(x, h);
    } else {
      dc.SelectObject(&magenta);
      dc.MoveTo(cells_[q].left, grid_.top);
      dc.LineTo(cells_[q].left, h);
    }
  }
  dc.SelectObject(&black);
  dc.MoveTo(w - 1, 0);
  dc.LineTo(w - 1, h);
  dc.MoveTo(0, 0);
  dc.LineTo(w, 0);
  for (int d = 0; d < kDays; ++d) {
    const int y = cells_[d * kQuarters].top - 1;
    dc.MoveTo(0, y);
    dc.LineTo(w, y);
  }
  dc.MoveTo(0, h - 1);
  dc.LineTo(w, h - 1);
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(RGB(0, 0, 0));
  for (int r = 0; r < 8; ++r) {
    const std::u16string text = GetLangText(kRowLabels[r]);
    const CSize size = dc.GetTextExtent(text);
    dc.TextOut((label_w_ - size.cx) / 2 + 2, int((row_h_ - size.cy) * 0.5 + r * row_h_), text);
  }
  const double span = 4 * cell_w_;
  for (int hour = 0; hour < 24; ++hour) {
    const std::u16string text = FromQString(QString::number(hour));
    const CSize size = dc.GetTextExtent(text);
    dc.TextOut(int((span - size.cx) * 0.5 + hour * span) + grid_.left, int((row_h_ - size.cy) / 2) + 1,
               text);
  }
  // Filled last: blue covers the magenta line in a cell's first column, while the black lines lie
  // outside the rectangles and stay visible.
  for (int cell = 0; cell < kCells; ++cell)
    if (flags_[cell]) dc.FillSolidRect(cells_[cell], RGB(0, 0, 255));
  paint.BitBlt(0, 0, w, h, &dc, 0, 0, SRCCOPY);
}

int CScheduleGrid::CellAt(CPoint p) const {
  const int day = int((p.y - grid_.top) / row_h_), quarter = int((p.x - grid_.left) / cell_w_);
  // Clamping the flat index keeps the flags_ access in range, even for a point on the grid's far
  // corner.
  return std::clamp(day * kQuarters + quarter, 0, kCells - 1);
}

void CScheduleGrid::FillFromAnchor() {
  const int d0 = anchor_ / kQuarters, q0 = anchor_ % kQuarters;
  const int d1 = current_ / kQuarters, q1 = current_ % kQuarters;
  const u8 value = flags_[anchor_];
  for (int d = std::min(d0, d1); d <= std::max(d0, d1); ++d)
    for (int q = std::min(q0, q1); q <= std::max(q0, q1); ++q) flags_[d * kQuarters + q] = value;
}

void CScheduleGrid::OnLButtonDown(UINT flags, CPoint point) {
  // Before InitLayout the sizes are zero, and CellAt divides by them.
  if (!grid_.PtInRect(point) || row_h_ <= 0 || cell_w_ <= 0) return;
  SetCapture();
  CRect confine = grid_;
  ClientToScreen(&confine);
  confine.right -= 1;
  confine.bottom -= 1;
  ClipCursor(&confine);
  current_ = CellAt(point);
  flags_[current_] ^= 1;
  // With Ctrl the fill overwrites the toggle above, unless the pressed cell is the anchor itself.
  if (anchor_ < 0 || !(flags & MK_CONTROL)) anchor_ = current_;
  else FillFromAnchor();
  Redraw();
  dragging_ = true;
  // Taken after the press has changed the flags, so the moves build on that change.
  snapshot_ = flags_;
}

void CScheduleGrid::OnMouseMove(UINT flags, CPoint point) {
  if (!dragging_) return;
  if (point.x > grid_.right || point.y > grid_.bottom) return;
  const int cell = CellAt(point);
  if (cell == current_) return;
  current_ = cell;
  // Restoring first gives back the cells that a shrinking drag no longer covers.
  flags_ = snapshot_;
  FillFromAnchor();
  Redraw();
}

void CScheduleGrid::OnLButtonUp(UINT flags, CPoint point) {
  if (GetCapture() == this) ReleaseCapture();
  ClipCursor(nullptr);
  dragging_ = false;
  // anchor_ is kept, so that a later Ctrl press can extend from it.
  current_ = -1;
}

}  // namespace vx::ui
