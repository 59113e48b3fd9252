// The player's video window: a video pane whose surface (the pane's video area) one player of
// the engine draws into, with an information bar along its bottom, the picture's aspect ratio
// kept or not, the player's flip and mirror, and dropped files handed to the main window.
#pragma once

#include <QObject>
#include <string>
#include <vector>

#include "VexaPlayerSDK.h"
#include "panes/video_pane.h"
#include "player/controls.h"
#include "player/ui_names.h"

namespace player {

class CVideoInfoBar;

// What the video window tells the main window beside the pane's messages.
class VideoWndOwner {
 public:
  virtual ~VideoWndOwner() = default;
  virtual void OnFilesDropped(const std::vector<std::u16string>& names, class CVideoWnd* window) = 0;
};

inline constexpr UINT kPlayerNotice = vx::ui::WM_USER + 120;
inline constexpr int kMaxDroppedFiles = 256;

class CVideoWnd : public vx::ui::CVideoPaneDlg, public VideoOptions {
 public:
  CVideoWnd(int index, vx::ui::CWnd* main_window, VideoWndOwner* drops);
  ~CVideoWnd() override;

  // The pane as a child of parent, then its player on the surface, its notices to parent.
  BOOL Create(vx::ui::CWnd* parent);
  BOOL DestroyWindow() override;
  void AttachInfoBar(CVideoInfoBar* bar);
  CVideoInfoBar* InfoBar() const { return bar_; }
  void SetKeepAspect(BOOL on);
  BOOL KeepAspect() const { return keep_aspect_; }
  VEXAPLAYER_HANDLE Player() const { return player_; }
  // Where the surface stands in the window.
  vx::ui::CRect SurfaceRect() const;

  int GetOption(int kind) override;
  BOOL SetOption(int kind, BOOL on) override;

  BOOL OnInitDialog() override;
  // The dropped files' names (at most 256), each whole.
  void DropFiles(const std::vector<std::u16string>& names);

 protected:
  void Layout() override;

 private:
  class DropFilter;
  VEXAPLAYER_HANDLE player_ = nullptr;
  CVideoInfoBar* bar_ = nullptr;
  BOOL keep_aspect_ = TRUE;
  VideoWndOwner* drops_;
  DropFilter* drop_filter_ = nullptr;
};

// The container of the video windows in full screen: Enter does nothing, Esc sends
// WM_USER+102 with 0 to its parent.
class CPlayerFullScreenDlg : public vx::ui::CDialog {
 public:
  static constexpr int kTemplateId = 200;
  CPlayerFullScreenDlg();
  BOOL Create(vx::ui::CWnd* parent);
  BOOL PreTranslateMessage(vx::ui::MSG* msg) override;
  void OnPaint(vx::ui::CDC& dc) override;
  // Paints the frames of the video windows while they stand here.
  std::function<void(vx::ui::CDC&)> paint_frames;
};

// The surface rectangle in a video area of w x h for a w_pic x h_pic picture kept in ratio.
vx::ui::CRect KeepAspectRect(int width, int height, int picture_width, int picture_height);

// Registers templates 170 and 200 (once).
void RegisterVideoTemplates();

}  // namespace player
