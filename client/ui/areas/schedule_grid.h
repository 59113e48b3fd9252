// The weekly schedule grid: 7 day rows by 96 quarter-hour columns that the operator switches on
// and off with the mouse; exchanged with the host as 21 32-bit words (3 per day, bit b of word w
// is quarter w * 32 + b).
#pragma once

#include <array>

#include "vx/ui/controls.h"

namespace vx::ui {

class CScheduleGrid : public CStatic {
 public:
  static constexpr int kDays = 7, kQuarters = 96, kCells = kDays * kQuarters, kWords = 21;

  // The geometry from the client rectangle and the control's font.
  void InitLayout();
  void SetSchedule(const u32* words);
  void GetSchedule(u32* words) const;

  const CRect& CellRect(int cell) const { return cells_[cell]; }
  bool IsSelected(int cell) const { return flags_[cell] != 0; }
  const CRect& GridRect() const { return grid_; }
  int AnchorCell() const { return anchor_; }
  bool Dragging() const { return dragging_; }

  void OnPaint(CDC& dc) override;
  BOOL OnEraseBkgnd(CDC& dc) override { return TRUE; }
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnMouseMove(UINT flags, CPoint point) override;
  void OnLButtonUp(UINT flags, CPoint point) override;

 private:
  int CellAt(CPoint point) const;
  // Sets the cells between the anchor and the current cell to the anchor's flag.
  void FillFromAnchor();
  void Redraw();

  std::array<CRect, kCells> cells_{};
  std::array<u8, kCells> flags_{};
  std::array<u8, kCells> snapshot_{};
  double cell_w_ = 0, row_h_ = 0;
  int label_w_ = 0;
  int current_ = -1, anchor_ = -1;
  bool dragging_ = false;
  CRect grid_;
};

}  // namespace vx::ui
