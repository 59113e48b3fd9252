/*
 * Holds one flag per grid cell and turns the flags into the shape of the window. Mouse input and
 * the mask setters change flags_, UpdateRegion redraws the differing cells in mask_, and ApplyMask
 * makes the window region from it. OnPaint fills plain red, so the hatch comes from the region
 * alone. Create must come before SetGridSize, which measures the grid against the client size.
 */
#include "grid_area.h"

#include <algorithm>

#include "overlay_template.h"

namespace vx::ui {
namespace {

int Round(double x) { return int(x + 0.5); }

}  // namespace

CGridAreaDlg::CGridAreaDlg() : CDialog((RegisterOverlayTemplate(kTemplate, "IDD_GRIDAREA"), kTemplate)) {}

BOOL CGridAreaDlg::Create(CWnd* parent) {
  if (!CDialog::Create(parent)) return FALSE;
  GetClientRect(&client_);
  mask_.assign(std::size_t(std::max(client_.Width() * client_.Height(), 0)), 1);
  return TRUE;
}

void CGridAreaDlg::SetGridSize(u32 columns, u32 rows) {
  // Cell numbers depend on the column count, so an old anchor could name a different cell in the
  // new grid.
  anchor_ = -1;
  // Cells under one pixel are refused like any other size the client cannot hold.
  if (columns < 1 || rows < 1 || columns > u32(std::max(client_.right, 0)) ||
      rows > u32(std::max(client_.bottom, 0)))
    return;
  columns_ = columns, rows_ = rows;
  // One pixel is held back for the closing line at the right and bottom: a client 353 wide with 22
  // columns gives cells of exactly 16.
  cell_w_ = (client_.right - 1) / double(columns);
  cell_h_ = (client_.bottom - 1) / double(rows);
  const std::size_t n = std::size_t(columns) * rows;
  flags_.assign(n, 0);
  snapshot_.assign(n, 0);
  applied_.assign(n, 0);
  cells_.assign(n, CRect());
  BuildRegion();
}

void CGridAreaDlg::SetGridLines(BOOL on) {
  // Lines shift the left and top of each cell by a pixel, so the whole region is rebuilt, not just
  // changed cells.
  if (bool(on) != grid_lines_) {
    grid_lines_ = on;
    if (Count() > 0) BuildRegion();
  }
  Invalidate(TRUE);
}

void CGridAreaDlg::SetCellMask(const u8* bytes, int size) {
  // A shorter mask leaves the remaining cells as they were; surplus bytes are ignored.
  const int n = std::min(size, Count());
  for (int i = 0; i < n; ++i) flags_[std::size_t(i)] = bytes[i];
  UpdateRegion();
}

void CGridAreaDlg::GetCellMask(u8* bytes, int size) const {
  const int n = std::min(size, Count());
  for (int i = 0; i < n; ++i) bytes[i] = flags_[std::size_t(i)];
}

void CGridAreaDlg::SelectAll() {
  if (Count() == 0) return;
  std::fill(flags_.begin(), flags_.end(), 1);
  UpdateRegion();
}

void CGridAreaDlg::ClearAll() {
  if (Count() == 0) return;
  std::fill(flags_.begin(), flags_.end(), 0);
  UpdateRegion();
}

// Edges are rounded from the index times the fractional width, so errors do not add up and
// neighbours share an edge. With a client 101 wide and 3 columns, the edges are 0, 33, 67 and 100,
// and the middle cell is a pixel wider than pattern_.
void CGridAreaDlg::ComputeCells() {
  const int line = grid_lines_ ? 1 : 0;
  for (u32 i = 0; i < rows_; ++i) {
    for (u32 j = 0; j < columns_; ++j) {
      CRect& r = cells_[i * columns_ + j];
      r.left = Round(j * cell_w_) + line;
      r.top = Round(i * cell_h_) + line;
      r.right = std::min(Round((j + 1) * cell_w_), client_.right - 1);
      r.bottom = std::min(Round((i + 1) * cell_h_), client_.bottom - 1);
    }
  }
  pattern_ = CSize(Round(cell_w_) - line, Round(cell_h_) - line);
}

void CGridAreaDlg::ApplyCell(int cell) {
  const CRect r = cells_[std::size_t(cell)];
  const bool selected = flags_[std::size_t(cell)] != 0;
  // The origin cell's pattern moved to the cell when the sizes agree, else the cell's own.
  const bool moved = r.Size() == pattern_;
  const int w = client_.Width();
  for (int y = std::max(r.top, 0); y < std::min(r.bottom, client_.bottom); ++y) {
    for (int x = std::max(r.left, 0); x < std::min(r.right, client_.right); ++x) {
      // Cells of the pattern's size start the hatch at their own corner and so look alike; others
      // take it from window coordinates.
      const bool hatch = moved ? HatchPixel(HS_DIAGCROSS, x - r.left, y - r.top)
                               : HatchPixel(HS_DIAGCROSS, x, y);
      mask_[std::size_t(y * w + x)] = selected && hatch;
    }
  }
  // Records what the mask now shows, which lets UpdateRegion skip this cell until its flag
  // changes.
  applied_[std::size_t(cell)] = flags_[std::size_t(cell)];
}

void CGridAreaDlg::BuildRegion() {
  // Pixels that belong to no cell keep this 1, which is how the grid lines stay visible.
  // ComputeCells must follow before ApplyCell reads the rectangles.
  std::fill(mask_.begin(), mask_.end(), 1);
  ComputeCells();
  for (int cell = 0; cell < Count(); ++cell) ApplyCell(cell);
  ApplyMask();
}

void CGridAreaDlg::UpdateRegion() {
  for (int cell = 0; cell < Count(); ++cell)
    if (flags_[std::size_t(cell)] != applied_[std::size_t(cell)]) ApplyCell(cell);
  ApplyMask();
}

void CGridAreaDlg::ApplyMask() {
  std::vector<QRect> runs;
  const int w = client_.Width(), h = client_.Height();
  for (int y = 0; y < h; ++y) {
    const u8* row = &mask_[std::size_t(y * w)];
    // Each unbroken run of set pixels becomes a rectangle one pixel high: 0 1 1 0 1 gives one at x
    // 1 of width 2 and one at x 4 of width 1. This yields the sorted, separate rectangles that
    // setRects expects.
    for (int x = 0; x < w;) {
      if (!row[x]) {
        ++x;
        continue;
      }
      const int start = x;
      while (x < w && row[x]) ++x;
      runs.emplace_back(start, y, x - start, 1);
    }
  }
  QRegion region;
  region.setRects(runs.data(), int(runs.size()));
  CRgn rgn;
  rgn.SetRegion(region);
  SetWindowRgn(&rgn, TRUE);
}

void CGridAreaDlg::OnSize(UINT type, int cx, int cy) {
  CDialog::OnSize(type, cx, cy);
  client_.right = cx, client_.bottom = cy;
  // The mask is indexed by the client width, so it is resized before the rebuild; the selection is
  // kept.
  mask_.assign(std::size_t(std::max(client_.Width() * client_.Height(), 0)), 1);
  if (Count() > 0) BuildRegion();
}

void CGridAreaDlg::OnPaint(CDC& dc) {
  CRect r;
  GetClientRect(&r);
  r.right -= 1, r.bottom -= 1;
  dc.FillSolidRect(r, RGB(255, 0, 0));
  if (!grid_lines_ || Count() == 0) return;
  CPen pen(PS_SOLID, 1, RGB(0, 142, 176));
  dc.SelectObject(&pen);
  // With lines on, each cell starts one pixel in, so left - 1 is the line pixel that BuildRegion
  // left in the region.
  for (u32 j = 0; j < columns_; ++j) {
    const CRect& c = cells_[j];
    dc.MoveTo(c.left - 1, c.top - 1);
    dc.LineTo(c.left - 1, client_.bottom);
  }
  dc.MoveTo(client_.right - 1, client_.top);
  dc.LineTo(client_.right - 1, client_.bottom);
  for (u32 i = 0; i < rows_; ++i) {
    const CRect& c = cells_[i * columns_];
    dc.MoveTo(c.left - 1, c.top - 1);
    dc.LineTo(client_.right, c.top - 1);
  }
  dc.MoveTo(client_.left, client_.bottom - 1);
  dc.LineTo(client_.right, client_.bottom - 1);
}

// Needs a grid: without cells the widths may be zero and the clamp range is empty.
int CGridAreaDlg::CellAt(CPoint p) const {
  const int cell = int(p.x / cell_w_) + int(p.y / cell_h_) * int(columns_);
  return std::clamp(cell, 0, Count() - 1);
}

// Gives the rectangle between the two cells the anchor's state. With 22 columns, anchor 25 (row 1,
// column 3) and current 70 (row 3, column 4) cover six cells.
void CGridAreaDlg::FillFromAnchor() {
  const int c0 = anchor_ % int(columns_), r0 = anchor_ / int(columns_);
  const int c1 = current_ % int(columns_), r1 = current_ / int(columns_);
  const u8 value = flags_[std::size_t(anchor_)];
  for (int r = std::min(r0, r1); r <= std::max(r0, r1); ++r)
    for (int c = std::min(c0, c1); c <= std::max(c0, c1); ++c) flags_[std::size_t(r * int(columns_) + c)] = value;
}

void CGridAreaDlg::OnLButtonDown(UINT flags, CPoint point) {
  if (Count() == 0) return;
  SetCapture();
  CRect confine = client_;
  ClientToScreen(&confine);
  // At the last pixel the division gives a column equal to columns_, which would count as the next
  // row's first cell, so the drag is kept short of it.
  confine.right -= 1, confine.bottom -= 1;
  ClipCursor(&confine);
  current_ = CellAt(point);
  flags_[std::size_t(current_)] ^= 1;
  // A plain click makes the toggled cell the anchor, so a drag spreads its new state. With Ctrl
  // the old anchor stays and its state overrides the toggle.
  if (anchor_ >= 0 && (flags & MK_CONTROL)) FillFromAnchor();
  else anchor_ = current_;
  UpdateRegion();
  snapshot_ = flags_;
  dragging_ = true;
}

void CGridAreaDlg::OnMouseMove(UINT flags, CPoint point) {
  if (!dragging_ || point.x > client_.right || point.y > client_.bottom) return;
  const int cell = CellAt(point);
  if (cell == current_) return;
  current_ = cell;
  // Starting again from the state after the click gives cells back when the drag shrinks.
  flags_ = snapshot_;
  FillFromAnchor();
  UpdateRegion();
}

void CGridAreaDlg::OnLButtonUp(UINT flags, CPoint point) {
  if (GetCapture() == this) ReleaseCapture();
  ClipCursor(nullptr);
  dragging_ = false;
  // The anchor is kept, so a later Ctrl click can extend from it.
  current_ = -1;
}

void CGridAreaDlg::OnDestroy() {
  flags_.clear(), snapshot_.clear(), applied_.clear(), cells_.clear();
  // With no columns or rows Count() is 0, which turns later selection calls into no-ops.
  columns_ = rows_ = 0;
  anchor_ = current_ = -1;
  CDialog::OnDestroy();
}

}  // namespace vx::ui
