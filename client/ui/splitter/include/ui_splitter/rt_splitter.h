// A static splitter window for dialogs: panes side by side (one row) or one above the other (one
// column) with split bars between them. It needs no frame window: commands and notifications
// it does not handle go to its parent, the active pane is the pane with the keyboard focus, and
// the split bar can be hidden and shown again.
#pragma once

#include <QSplitter>
#include <vector>

#include "vx/ui/wnd.h"

namespace vx::ui {

class CRTSplitterWnd : public Window<QSplitter> {
 public:
  enum : int { kPaneFirst = 0xE900 };  // pane ids: kPaneFirst + 16 x row + column
  // Hit codes of the bars and boxes.
  enum : int { kNoHit = 0, kVertBox = 1, kHorzBox = 2, kBothBoxes = 3, kVertBar1 = 101,
               kHorzBar1 = 201, kIntersection1 = 301, kIntersectionLast = 525 };

  // rows x columns panes (one of them 1).
  BOOL CreateStatic(CWnd* parent, int rows, int columns, u32 style, int id);
  // Puts a created window into the pane at (row, column); it gets the pane's id.
  BOOL SetPane(int row, int column, CWnd* pane);
  CWnd* GetPane(int row, int column) const;
  int IdFromRowCol(int row, int column) const { return kPaneFirst + 16 * row + column; }
  bool IsChildPane(const CWnd* window, int* row, int* column) const;
  int GetRowCount() const { return rows_; }
  int GetColumnCount() const { return columns_; }

  // The gaps between panes (the bar widths).
  int HorzGap() const { return cx_gap_; }
  int VertGap() const { return cy_gap_; }
  void SetGaps(int cx, int cy) { cx_gap_ = cx, cy_gap_ = cy; }
  void HideSplitBar();
  void ShowSplitBar();
  void RecalcLayout();

  virtual CWnd* GetActivePane(int* row = nullptr, int* column = nullptr);
  virtual void SetActivePane(int row, int column, CWnd* window = nullptr);
  // Starts moving the bar (or bars) of the hit code; the release sets the split there.
  virtual void StartTracking(int hit);
  bool IsTracking() const { return tracking_; }
  const std::vector<CRect>& TrackerRects() const { return trackers_; }

  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;
  void OnMouseMove(UINT flags, CPoint point) override;
  void OnLButtonUp(UINT flags, CPoint point) override;

 private:
  CRect BarRect(int index) const;  // the handle before pane index + 1
  int rows_ = 0, columns_ = 0;
  int cx_gap_ = 7, cy_gap_ = 7;
  int saved_cx_gap_ = 7, saved_cy_gap_ = 7;
  std::vector<CWnd*> panes_;
  bool tracking_ = false;
  int hit_ = kNoHit;
  std::vector<CRect> trackers_;
  CPoint track_start_;
};

}  // namespace vx::ui
