// The picture open dialog: the file-open dialog for JPEG and BMP pictures with a preview panel
// beside it (the picture scaled to fit and its size), and the larger preview window.
#pragma once

#include <string>

#include "rt_dialog.h"
#include "rt_picture.h"
#include "simple_controls.h"
#include "skin_buttons.h"
#include "vx/ui/file_dialog.h"

namespace vx::ui {

// Registers templates 234 and 241 (once).
void RegisterPictureDialogTemplates();

class CPicturePreviewDlg : public CRTDialog {
 public:
  enum : int { kTemplate = 234, kViewButton = 1158, kLabel = 1356, kPreviewArea = 1157,
               kEnablePreview = 1159 };
  explicit CPicturePreviewDlg(CWnd* parent = nullptr);
  std::string GetTemplateName() const override { return "IDD_DIALOG_HOOK"; }

  // Shows the file: its picture and size, or the initial texts when it is no picture.
  void ShowFile(const std::u16string& path);
  bool PictureLoaded() const { return loaded_; }
  CSize PictureSize() const { return {width_, height_}; }
  const std::u16string& Path() const { return path_; }
  BOOL PreviewEnabled() const { return enable_; }
  // Where the picture is drawn in the preview area's client coordinates (empty: none).
  CRect PictureRect() const;
  CWnd& PreviewArea() { return area_; }

  BOOL OnInitDialog() override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnDestroy() override;
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;

 protected:
  void BindControls() override;

 private:
  class Area : public CStatic {
   public:
    explicit Area(CPicturePreviewDlg* owner) : owner_(owner) {}
    void OnPaint(CDC& dc) override;

   private:
    CPicturePreviewDlg* owner_;
  };
  Area area_{this};
  CPicButton view_button_;
  int enable_ = 1;
  std::u16string path_;
  CRTPicture picture_;
  bool loaded_ = false;
  int width_ = 0, height_ = 0;
  std::u16string initial_label_, initial_area_;
  CRTToolTip tip_;
  int bottom_margin_ = 0;
  bool initialised_ = false;
};

class CHookViewDlg : public CRTDialog {
 public:
  enum : int { kTemplate = 241 };
  explicit CHookViewDlg(CWnd* parent = nullptr);
  std::string GetTemplateName() const override { return "IDD_DIALOG_HOOKVIEW"; }
  void SetPicture(const std::u16string& path);
  bool PictureLoaded() const { return picture_.IsLoaded(); }

  BOOL OnInitDialog() override;
  void OnPaint(CDC& dc) override;

 private:
  std::u16string path_;
  CRTPicture picture_;
  int width_ = 0, height_ = 0;
};

class CPictureFileDlg {
 public:
  explicit CPictureFileDlg(CWnd* parent = nullptr);
  CPictureFileDlg(const CPictureFileDlg&) = delete;
  CPictureFileDlg& operator=(const CPictureFileDlg&) = delete;

  // Non-zero when a file was chosen.
  intptr_t DoModal();
  std::u16string GetPathName() const { return file_; }
  const OPENFILENAME& Request() const { return request_; }
  // The filter: texts and patterns, each zero-terminated, then a zero.
  const char16_t* Filter() const { return filter_; }
  CPicturePreviewDlg& Preview() { return preview_; }
  // The request's size for a system version: the full form from 5.0 and from 4.90.
  static u32 RequestSize(int major, int minor);

 private:
  static std::uintptr_t Hook(CFileDialogWnd* dialog, UINT message, WPARAM wparam, LPARAM lparam);
  OPENFILENAME request_;
  char16_t file_buffer_[260] = {};
  char16_t filter_[1024] = {};
  std::u16string file_;
  CPicturePreviewDlg preview_;
};

}  // namespace vx::ui
