// A control inside a window of its own whose two scroll bar controls, along its right and bottom
// edges, stand in for the control's own bars: the control keeps scrolling itself, its owner keeps
// the bars in step through the four setters, and the border moves from the control to the
// container so that it surrounds control and bars together.
#pragma once

#include "vx/ui/tree_ctrl.h"

namespace vx::ui {

// A standard scroll bar whose setters skip updates that change nothing.
class CRTScrollBar : public CScrollBar {
 public:
  void SetScrollRange(int minimum, int maximum, BOOL redraw = TRUE);
  int SetScrollPos(int pos, BOOL redraw = TRUE);
};

class CRTScrollControlContainer : public Window<QWidget> {
 public:
  // The control is not owned: a control still inside goes back to the container's parent.
  ~CRTScrollControlContainer() override;
  // Puts the control in the container (always 0); nothing for a null control.
  virtual int Attach(CWnd* control);
  void SetVertScrollRange(int minimum, int maximum, BOOL redraw);
  void SetHorzScrollRange(int minimum, int maximum, BOOL redraw);
  void SetVertScrollPos(int pos, BOOL redraw);
  void SetHorzScrollPos(int pos, BOOL redraw);
  void RecalcLayout();

  CWnd* Control() const { return control_; }
  CRTScrollBar& VertBar() { return vert_; }
  CRTScrollBar& HorzBar() { return horz_; }
  // The client area less the border the container took over.
  CRect InnerRect() const;

  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;
  void OnPaint(CDC& dc) override;

 private:
  CWnd* control_ = nullptr;
  CRTScrollBar vert_, horz_;
};

}  // namespace vx::ui
