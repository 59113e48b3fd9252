// The player's controls beside the toolkit's: its pictures from its own resources, tool tips by
// text number, the information bar under each video window and the open-file dialog.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "simple_controls.h"
#include "skin_buttons.h"
#include "vx/ui/controls.h"
#include "vx/ui/file_dialog.h"
#include "player/ui_names.h"

namespace player {

// Registers the player's pictures and has the toolkit load every picture and bitmap from the
// BITMAP and IMAGE resources by id; the minimise and exit face keeps the arrow cursor.
void UsePlayerResources();

// AddTool with the numbered text of the id; again for the same tool replaces its text.
LRESULT AddToolText(vx::ui::CRTToolTip& tips, vx::ui::CWnd* tool, int text_id);

// What the bar asks of the video window it runs along (its parent).
class VideoOptions {
 public:
  virtual ~VideoOptions() = default;
  // 4 vertical flip, 5 horizontal mirror.
  virtual int GetOption(int kind) = 0;
  virtual BOOL SetOption(int kind, BOOL on) = 0;
};

class CVideoInfoBar : public vx::ui::CStatic {
 public:
  static constexpr int kFlipId = 1200, kMirrorId = 1201;
  static constexpr vx::ui::COLORREF kBackground = RGB(55, 65, 100);
  CVideoInfoBar();
  ~CVideoInfoBar() override;

  BOOL Create(vx::ui::CWnd* parent, UINT id);
  // A text equal to the stored one changes nothing (no repaint).
  void SetName(const std::u16string& text);
  void SetStatus(const std::u16string& text);
  const std::u16string& Name() const { return name_; }
  const std::u16string& Status() const { return status_; }
  void UpdateButtons();
  int Paints() const { return paints_; }
  vx::ui::CRTBitmapButton* FlipButton() const { return flip_.get(); }
  vx::ui::CRTBitmapButton* MirrorButton() const { return mirror_.get(); }
  vx::ui::CRTToolTip* Tips() const { return tips_.get(); }

  void OnPaint(vx::ui::CDC& dc) override;
  void OnSize(UINT type, int cx, int cy) override;
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  VideoOptions* Options() const;
  std::u16string name_, status_;
  int face_w_ = 0, face_h_ = 0;
  std::unique_ptr<vx::ui::CRTToolTip> tips_;
  std::unique_ptr<vx::ui::CRTBitmapButton> flip_, mirror_;
  BOOL created_ = FALSE;
  int paints_ = 0;
};

// The open-file dialog for several files: every chosen file as a full name.
class COpenFilesDialog {
 public:
  COpenFilesDialog();
  virtual ~COpenFilesDialog() = default;
  // Pairs of zero-terminated texts, then a zero (kept by the dialog).
  void SetFilter(const std::u16string& filter);
  void SetFlags(vx::u32 flags);
  void SetOwner(vx::ui::CWnd* owner) { request_.hwndOwner = owner; }
  // The folder the dialog shows first (kept by the dialog; empty: the toolkit's choice).
  void SetInitialFolder(const std::u16string& folder);
  BOOL DoModal();
  // The chosen full names, in the order the dialog gave them.
  const std::vector<std::u16string>& PathNames() const { return names_; }
  std::size_t BufferChars() const { return buffer_.size(); }

 private:
  vx::ui::OPENFILENAME request_;
  std::u16string filter_, initial_folder_;
  std::vector<std::u16string> names_;
  std::vector<char16_t> buffer_;
};

}  // namespace player
