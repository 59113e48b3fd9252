// The grid area overlay: a borderless child window over a video preview whose window region
// shows a red diagonal cross-hatch on the selected cells of a grid and lets the video show
// everywhere else. The operator toggles and drags over cells with the mouse.
#pragma once

#include <vector>

#include "vx/ui/dialog.h"

namespace vx::ui {

class CGridAreaDlg : public CDialog {
 public:
  static constexpr int kTemplate = 430;
  CGridAreaDlg();
  BOOL Create(CWnd* parent);

  // Taken only when 1 <= columns <= client right and 1 <= rows <= client bottom; the anchor is
  // always forgotten.
  void SetGridSize(u32 columns, u32 rows);
  void SetGridLines(BOOL on);
  void SetCellMask(const u8* bytes, int size);
  void GetCellMask(u8* bytes, int size) const;
  void SelectAll();
  void ClearAll();

  u32 Columns() const { return columns_; }
  u32 Rows() const { return rows_; }
  double CellWidth() const { return cell_w_; }
  double CellHeight() const { return cell_h_; }
  const CRect& CellRect(int cell) const { return cells_[std::size_t(cell)]; }
  int AnchorCell() const { return anchor_; }

  void OnPaint(CDC& dc) override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnMouseMove(UINT flags, CPoint point) override;
  void OnLButtonUp(UINT flags, CPoint point) override;
  void OnDestroy() override;

 private:
  int Count() const { return int(columns_ * rows_); }
  void ComputeCells();
  // The cell's pixels of the window mask: its hatch lines when selected, none otherwise.
  void ApplyCell(int cell);
  void BuildRegion();   // the whole build
  void UpdateRegion();  // the cells whose flag changed
  void ApplyMask();
  int CellAt(CPoint p) const;
  void FillFromAnchor();

  bool dragging_ = false;
  u32 columns_ = 0, rows_ = 0;
  int anchor_ = -1, current_ = -1;
  std::vector<u8> flags_, snapshot_, applied_;
  std::vector<CRect> cells_;
  double cell_w_ = 0, cell_h_ = 0;
  CRect client_;
  CSize pattern_;  // the size of the origin cell's pattern
  bool grid_lines_ = false;
  std::vector<u8> mask_;  // the window region, one byte per client pixel
};

}  // namespace vx::ui
