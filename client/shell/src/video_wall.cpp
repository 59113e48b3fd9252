/*
 * Keeps the pane windows in step with the pane table: a change goes to the table first, then
 * Layout moves, shows or hides the windows and asks for new frames. Before Create and after
 * Destroy, Layout does nothing, so table changes made earlier take effect when Create lays the
 * panes out.
 */
#include "video_wall.h"

#include <QPainter>
#include <QWidget>

namespace shell {

using namespace vx::ui;

VideoWall::VideoWall(Calls calls) : calls_(std::move(calls)) {}

VideoWall::~VideoWall() { Destroy(); }

void VideoWall::Create(CWnd* window, PaneOwner* owner) {
  window_ = window;
  for (int i = 0; i < kPanes; ++i) {
    const std::size_t at = std::size_t(i);
    panes_[at] = std::make_unique<CVideoPaneDlg>(i, window, owner);
    panes_[at]->Create(window);
    bars_[at] = std::make_unique<CPaneBarDlg>();
    bars_[at]->Create(panes_[at].get());
    panes_[at]->SetPaneBar(bars_[at].get());
  }
  Layout();
}

void VideoWall::CreateFullScreenWindow() {
  full_screen_window_ = std::make_unique<CFullScreenDlg>();
  full_screen_window_->Create(window_);
  full_screen_window_->ShowWindow(SW_HIDE);
}

void VideoWall::Destroy() {
  // The bars were created as children of the panes, so they are released before their parents.
  for (auto& b : bars_) b.reset();
  for (auto& p : panes_) p.reset();
  full_screen_window_.reset();
}

int VideoWall::IndexOf(WPARAM window) const {
  // The message parameter is the pane object's address, so it is compared as a number and never
  // dereferenced.
  for (int i = 0; i < kPanes; ++i)
    if (reinterpret_cast<WPARAM>(panes_[std::size_t(i)].get()) == window) return i;
  return -1;
}

int VideoWall::PaneAt(CPoint point) const {
  for (int i = 0; i < kPanes; ++i) {
    CVideoPaneDlg* pane = panes_[std::size_t(i)].get();
    if (!pane || !pane->IsWindowVisible()) continue;
    CRect rect;
    pane->GetWindowRect(&rect);
    // GetWindowRect gives screen coordinates, while the point is in the window's client
    // coordinates.
    window_->ScreenToClient(&rect);
    if (rect.PtInRect(point)) return i;
  }
  return -1;
}

void VideoWall::SetCount(int count) {
  table_.SetCount(count);
  Layout();
}

void VideoWall::ShowLayout(int count) {
  if (count < 1 || count > 36) count = 36;
  // A single pane over the wall forces a new layout even when the count is unchanged, because the
  // grid has to come back.
  if (count != table_.Count() || table_.SinglePane()) SetCount(count);
}

void VideoWall::SetFullScreen(bool on) {
  table_.SetFullScreen(on);
  Layout();
}

void VideoWall::ToggleSinglePane(int follow_up) {
  table_.SetSinglePane(!table_.SinglePane());
  Layout(follow_up);
}

void VideoWall::Layout(int follow_up) {
  if (!Created()) return;
  const CRect wall = Rect();
  // Full screen: the panes stay the window's children (which covers the screen already) and
  // rise above its other children; back in the grid they cover none of them.
  if (table_.FullScreen() != panes_raised_) {
    // The flag limits raising to the switch into full screen; later layouts in that state leave
    // the stacking alone.
    panes_raised_ = table_.FullScreen();
    if (panes_raised_)
      for (auto& p : panes_) p->GetWidget()->raise();
  }
  const auto places = table_.Arrange({wall.left, wall.top, wall.Width(), wall.Height()});
  for (int i = 0; i < kPanes; ++i) {
    CVideoPaneDlg& pane = *panes_[std::size_t(i)];
    // A pane without a place in the arrangement is hidden, not destroyed, so a larger layout can
    // show it again.
    if (const auto& r = places[std::size_t(i)]) {
      pane.MoveWindow(r->x, r->y, r->width, r->height);
      pane.ShowWindow(SW_SHOW);
    } else {
      pane.ShowWindow(SW_HIDE);
    }
  }
  // Sent only after the panes have been placed. Toggling to a single pane therefore sends nothing,
  // while toggling back to the grid passes the value on.
  if (follow_up && !table_.SinglePane() && calls_.follow_up) calls_.follow_up(follow_up);
  RedrawFrames();
}

// Needs the panes and bars to exist, as it uses them without a check. The bars are only detached
// and hidden, so the next toggle can attach the same ones.
void VideoWall::ToggleBars() {
  bars_shown_ = !bars_shown_;
  for (int i = 0; i < kPanes; ++i) {
    const std::size_t at = std::size_t(i);
    if (bars_shown_) {
      panes_[at]->SetPaneBar(bars_[at].get());
    } else {
      bars_[at]->ShowWindow(SW_HIDE);
      panes_[at]->SetPaneBar(nullptr);
    }
  }
}

void VideoWall::SetText(int pane, const std::u16string& text) { Pane(pane).VideoArea().SetText(text); }

void VideoWall::ClearPicture(int pane) { Pane(pane).VideoArea().ClearPicture(); }

void VideoWall::RefreshBar(int pane) { Pane(pane).RefreshPaneBar(); }

void VideoWall::RefreshShownBars() {
  for (auto& p : panes_)
    if (p && p->IsWindowVisible()) p->RefreshPaneBar();
}

void VideoWall::PaintFrames(QPainter& painter) const {
  auto outline = [&](CVideoPaneDlg& pane, QColor colour) {
    // The geometry is relative to the parent window, which is what the painter draws on. A pane at
    // 100,50 of 200 x 100 gives a rectangle at 99,49, drawn 201 x 101 after the second adjustment.
    const QRect r = pane.GetWidget()->geometry().adjusted(-1, -1, 1, 1);
    painter.setPen(QPen(colour, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(r.adjusted(0, 0, -1, -1));
  };
  for (auto& pane : panes_)
    if (pane && pane->IsWindowVisible()) outline(*pane, QColor(128, 128, 255));
  // Drawn last, so the red covers the pane's own blue outline and any neighbour's outline it
  // overlaps.
  CVideoPaneDlg* selected = panes_[std::size_t(table_.Selected())].get();
  if (selected && selected->IsWindowVisible()) outline(*selected, QColor(255, 0, 0));
}

void VideoWall::RedrawFrames() {
  if (window_) window_->InvalidateRect(nullptr, FALSE);
}

}  // namespace shell
