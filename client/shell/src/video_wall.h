// The wall's windows over its table: the 36 panes and their bars, their places in the wall's
// rectangle (one pane over the wall, full screen), the frames drawn around them and the bars
// shown or not. The window the wall sits in gives it the rectangle and hears where a laid-out
// grid wants a picture; what the panes show is the table's and the live path's.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "exit_dlg.h"
#include "pane_table.h"
#include "panes/video_pane.h"
#include "vx/ui/win_types.h"

class QPainter;

namespace shell {

class VideoWall {
 public:
  struct Calls {
    // The wall's rectangle in the window's client coordinates (the screen's in full screen).
    std::function<vx::ui::CRect(bool full_screen)> rect;
    // The grid was laid out with a follow-up value.
    std::function<void(int follow_up)> follow_up;
  };
  explicit VideoWall(Calls calls);
  ~VideoWall();
  VideoWall(const VideoWall&) = delete;
  VideoWall& operator=(const VideoWall&) = delete;

  // The panes and their bars under the window (owner answers the panes' questions), laid out.
  void Create(vx::ui::CWnd* window, vx::ui::PaneOwner* owner);
  // The full-screen window, made hidden.
  void CreateFullScreenWindow();
  // The bars go, then the panes and the full-screen window; the table stays.
  void Destroy();
  bool Created() const { return panes_[0] != nullptr; }

  PaneTable& Table() { return table_; }
  const PaneTable& Table() const { return table_; }
  const PaneEntry& Entry(int pane) const { return table_.At(pane); }
  vx::ui::CVideoPaneDlg& Pane(int pane) { return *panes_[std::size_t(pane)]; }
  int Count() const { return table_.Count(); }
  int Selected() const { return table_.Selected(); }
  bool FullScreen() const { return table_.FullScreen(); }
  vx::ui::CRect Rect() const { return calls_.rect(table_.FullScreen()); }
  // The pane whose window this is (a pane's message parameter), or -1.
  int IndexOf(vx::ui::WPARAM window) const;
  // The first shown pane whose window holds the point (the window's client coordinates), or -1.
  int PaneAt(vx::ui::CPoint point) const;

  // The layout of count panes (not a square: 36); one pane over the wall ends.
  void SetCount(int count);
  // A page's layout, laid out only when it differs (counts past 1..36: 36).
  void ShowLayout(int count);
  void SetFullScreen(bool on);
  void ToggleSinglePane(int follow_up);
  // The panes placed in the wall's rectangle; a follow-up goes out after a grid.
  void Layout(int follow_up = 0);
  // Without bars each video area fills its pane.
  void ToggleBars();
  bool BarsShown() const { return bars_shown_; }

  void SetText(int pane, const std::u16string& text);
  void ClearPicture(int pane);
  void RefreshBar(int pane);
  void RefreshShownBars();
  // Every shown pane outlined, the selected one in its own colour.
  void PaintFrames(QPainter& painter) const;
  void RedrawFrames();

 private:
  Calls calls_;
  vx::ui::CWnd* window_ = nullptr;
  PaneTable table_;
  std::array<std::unique_ptr<vx::ui::CVideoPaneDlg>, kPanes> panes_;
  std::array<std::unique_ptr<vx::ui::CPaneBarDlg>, kPanes> bars_;
  std::unique_ptr<CFullScreenDlg> full_screen_window_;
  bool panes_raised_ = false, bars_shown_ = true;
};

}  // namespace shell
