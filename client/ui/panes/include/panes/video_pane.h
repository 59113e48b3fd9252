// The video pane of the wall and of the player: a black pane whose video area (control 1008) is
// the render surface a player draws into, with a pane bar of state icons, caption and the Flip
// and Mirror buttons. Panes own no channel state: they tell their owner what happens and ask it
// for every state.
#pragma once

#include <QImage>
#include <string>

#include "vx/ui/dialog.h"
#include "vx/ui/video_wnd.h"

namespace vx::ui {

class CRTBitmapButton;
class CRTToolTip;
class CPaneBarDlg;
class CVideoPaneDlg;

// What a pane tells its owner and asks of it (the owner is the main window).
enum : UINT {
  kPaneDblClk = WM_USER + 100,      // wParam the pane
  kPaneClick = WM_USER + 101,       // wParam the pane, lParam 1: leave the tree's selection
  kPaneRClick = WM_USER + 102,      // wParam the pane
  kPaneWantsPicture = WM_USER + 103,  // posted; wParam the pane's index
  kPaneState = WM_USER + 110,       // wParam the pane, lParam 1..5; the result is the state
  kPaneConnectState = WM_USER + 2002,   // posted on with wParam the pane's index
  kPaneSnapshotState = WM_USER + 2003,  // posted on with wParam the pane's index
  kPaneEscape = WM_USER + 2020,
  kPaneBarRefresh = WM_USER + 1007,
};

// The owner's answers the bar needs beyond the state query.
class PaneOwner {
 public:
  virtual ~PaneOwner() = default;
  virtual std::u16string PaneCaption(CVideoPaneDlg& pane) = 0;
  // index 4 flip, 5 mirror; non-zero on success.
  virtual int SetPaneState(CVideoPaneDlg& pane, int index, int value) = 0;
};

// The video area: the presenter's pictures, or a kept picture, or a white text on black.
class CVideoArea : public VideoWnd {
 public:
  // A text replaces the video until it is cleared; the same text again does nothing.
  void SetText(const std::u16string& text);
  const std::u16string& GetText() const { return text_; }
  // A kept picture (a snapshot or the last frame), stretched to the area, until video comes.
  void SetPicture(const QImage& picture);
  // Forgets the shown video and the kept picture (the stream of the pane was closed).
  void ClearPicture();
  bool HasKeptPicture() const { return !picture_.isNull(); }

  void OnPaint(CDC& dc) override;
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;
  BOOL PreTranslateMessage(MSG* msg) override;

 private:
  std::u16string text_;
  QImage picture_;
  int presents_at_picture_ = 0;
};

class CPaneBarDlg : public CDialog {
 public:
  static constexpr int kTemplateId = 204;
  static constexpr COLORREF kBackground = 0x00644137;  // RGB(55, 65, 100)
  CPaneBarDlg();
  ~CPaneBarDlg() override;
  BOOL Create(CVideoPaneDlg* pane);
  BOOL OnInitDialog() override;
  void OnPaint(CDC& dc) override;
  BOOL OnEraseBkgnd(CDC& dc) override;
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;
  void UpdateButtons();
  int Height() const { return height_; }
  int TextStart() const { return text_start_; }
  CRTBitmapButton* FlipButton() const { return flip_.get(); }
  CRTBitmapButton* MirrorButton() const { return mirror_.get(); }
  CRTToolTip* Tips() const { return tips_.get(); }

 private:
  int AskState(int index);
  CVideoPaneDlg* pane_ = nullptr;
  std::unique_ptr<CRTBitmapButton> flip_, mirror_;
  std::unique_ptr<CRTToolTip> tips_;
  int x0_ = 0, w_ = 0, text_start_ = 0, height_ = 18;
};

class CVideoPaneDlg : public CDialog {
 public:
  static constexpr int kTemplateId = 130;
  static constexpr int kVideoAreaId = 1008;
  // owner: where the pane's messages go (the main window); owner_answers: the bar's questions.
  CVideoPaneDlg(int index, CWnd* owner, PaneOwner* owner_answers);
  ~CVideoPaneDlg() override;
  BOOL Create(CWnd* parent);
  void SetPaneBar(CPaneBarDlg* bar);
  CPaneBarDlg* PaneBar() const { return bar_; }
  CVideoArea& VideoArea() { return area_; }
  // The window the device draws into.
  HWND VideoWindow() const { return area_.GetSafeHwnd(); }
  int Index() const { return index_; }
  CWnd* Owner() const { return owner_; }
  PaneOwner* Answers() const { return answers_; }
  void RefreshPaneBar();
  // JPEG or BMP bytes drawn over the whole pane; false when they do not load.
  bool DrawPicture(const unsigned char* data, std::size_t length);

  BOOL OnInitDialog() override;
  void OnSize(UINT type, int cx, int cy) override;
  BOOL OnEraseBkgnd(CDC& dc) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;

  // From the video area.
  void AreaMouse(UINT message);
  void Forward(UINT message, LPARAM lparam);

 protected:
  void BindControls() override { Bind(kVideoAreaId, area_); }
  // Places the bar and the video area; a pane with a bar of its own kind places them itself.
  virtual void Layout();
  bool Initialised() const { return initialised_; }

 private:
  int index_;
  CWnd* owner_;
  PaneOwner* answers_;
  CVideoArea area_;
  CPaneBarDlg* bar_ = nullptr;
  bool initialised_ = false;
};

// Registers templates 130 and 204 (once).
void RegisterPaneTemplates();

}  // namespace vx::ui
