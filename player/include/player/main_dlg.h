// The player's one window: four video windows in a grid or one alone, the play controls that
// act on the selected windows, the position and volume sliders, the time labels, full screen
// and the search bar's place at the right.
#pragma once

#include <QImage>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "player/controls.h"
#include "player/player_dialog.h"
#include "player/search_dlg.h"
#include "player/video_wnd.h"
#include "rt_picture.h"
#include "skin_background.h"
#include "sliders.h"
#include "vx/time.h"

namespace player {

inline constexpr int kMaxOpenNames = 1440;
inline constexpr UINT kTimerInfoBars = 10001;

class CVexaPlayerDlg : public CPlayerDialog, public VideoWndOwner {
 public:
  static constexpr int kTemplateId = 102;
  CVexaPlayerDlg();
  ~CVexaPlayerDlg() override;

  std::string GetTemplateName() const override { return "IDD_VEXAPLAYER_DIALOG"; }
  void ApplyLanguage() override;

  // Opens the names in every selected window; more than 1440 open nothing.
  virtual void OpenFiles(const std::vector<std::u16string>& names);
  void SelectWindow(int index, BOOL by_user);
  void SetFullScreen(BOOL on);
  void ShowSearchBar(BOOL show);
  void LayoutVideoWindows(CVideoWnd* refresh);
  void OnButton(int id);
  void OnFilesDropped(const std::vector<std::u16string>& names, CVideoWnd* window) override;

  BOOL OnInitDialog() override;
  void OnDestroy() override;
  void OnPaint(vx::ui::CDC& dc) override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnTimer(uintptr_t id) override;
  BOOL PreTranslateMessage(vx::ui::MSG* msg) override;
  // A drag keeps the proposed top edge; a later place whose only flag is SWP_NOSIZE takes it.
  void OnMoving(UINT edge, vx::ui::CRect* rect) override;
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;

  // State, for the tests and the screenshot.
  struct WindowState {
    vx::u32 length = 0, position = 0;
    BOOL opened = FALSE, loop = FALSE, paused = FALSE, playing = FALSE, selected = FALSE,
         keep_ratio = FALSE, showing_picture = FALSE;
  };
  const WindowState& State(int i) const { return state_[std::size_t(i)]; }
  WindowState& MutableState(int i) { return state_[std::size_t(i)]; }
  CVideoWnd* Video(int i) const { return video_[std::size_t(i)].get(); }
  CVideoInfoBar* InfoBar(int i) const { return bars_[std::size_t(i)].get(); }
  vx::ui::CRTBitmapButton* Button(int id) const;
  vx::ui::CRTSkinSlider& PositionSlider() { return position_; }
  vx::ui::CRTSkinSlider& VolumeSlider() { return volume_; }
  const std::u16string& TimeText() const { return time_text_; }
  vx::ui::CRTSkinBackground& Background() { return background_; }
  const std::u16string& LengthText() const { return length_text_; }
  int Current() const { return current_; }
  BOOL SingleMode() const { return single_mode_; }
  BOOL FullScreen() const { return full_screen_; }
  BOOL InContainer() const { return in_container_; }
  BOOL SoundOff() const { return sound_off_; }
  CPlayerFullScreenDlg& Container() { return container_; }
  COpenFilesDialog& OpenDialog() { return open_dialog_; }
  vx::ui::CRTToolTip* Tips() const { return tips_.get(); }
  CSearchFileDlg& SearchBar() { return *search_; }
  vx::ui::CRect VideoArea() const;

  // The keyboard's Shift and Ctrl state (tests set it in place of a person's keys).
  static std::function<bool(int virtual_key)> key_down;
  // The local time snapshots are named by (tests set their own).
  static std::function<vx::SystemTime()> clock;

 private:
  int IndexOf(const void* window) const;
  int IndexOfPlayer(uintptr_t player) const;
  void UpdateButtons();
  void RefreshLabels();
  void StopAndRewind(int i);
  void Seek();
  void SpeedMenu();
  void Redraw(int i);
  void PaintFrames(vx::ui::CDC& dc, vx::ui::CWnd* on);
  void AddButton(int id, int x, int y, vx::u32 glyph, vx::u32 face, BOOL toggle, int tip);
  template <typename F>
  void ForEachActive(F f);

  BOOL single_mode_ = FALSE, full_screen_ = FALSE, sound_off_ = FALSE, dragging_ = FALSE,
       in_container_ = FALSE, search_bar_shown_ = TRUE, initialised_ = FALSE, info_bars_shown_ = TRUE;
  int current_ = 0;
  // The top edge of the last WM_MOVING; none before the first drag, so no place is pulled to 0.
  std::optional<int> moving_top_;
  std::array<std::unique_ptr<CVideoWnd>, 4> video_;
  std::array<WindowState, 4> state_{};
  std::array<vx::ui::CRTPicture, 4> picture_;
  std::array<std::unique_ptr<CVideoInfoBar>, 4> bars_;
  vx::ui::CRTSkinBackground background_;
  vx::ui::CRTSkinSlider position_, volume_;
  vx::ui::CRTPictureLabel time_label_, length_label_;
  std::u16string time_text_, length_text_;
  std::array<std::unique_ptr<vx::ui::CRTBitmapButton>, 50> slots_;
  std::vector<std::pair<int, int>> button_tips_;  // control id, text number
  std::unique_ptr<vx::ui::CRTToolTip> tips_;
  COpenFilesDialog open_dialog_;
  CPlayerFullScreenDlg container_;
  std::unique_ptr<CSearchFileDlg> search_;
  QImage icon_;
  const vx::ui::AcceleratorTable* accelerators_ = nullptr;
  vx::ui::CRTPicture edge_top_, edge_bottom_;
  int edge_top_h_ = 0, edge_bottom_h_ = 0;
};

// Registers template 102 and the search bar's 202 (once).
void RegisterPlayerTemplates();

// "%02d:%02d:%02d" of seconds.
std::u16string TimeText(vx::u32 seconds);

}  // namespace player
