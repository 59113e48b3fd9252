/*
 * Runs a file-open dialog with a picture preview docked beside the file list, and a larger preview
 * window on request. CPictureFileDlg fills the request in its constructor and stores the panel's
 * address in it, which is how the static Hook finds the panel again. The hook creates the panel
 * once the file dialog is ready, passes each selected file to ShowFile and destroys the panel's
 * window with the dialog. ShowFile sets the loaded flag and the size, and PictureRect and the
 * area's painting rely on both. The view button hands the current path to CHookViewDlg, which
 * loads the picture again for itself.
 */
#include "ui_picture/picture_file_dlg.h"

#include <algorithm>

#include "client_base/lang_file.h"
#include "vx/ui/system.h"

namespace vx::ui {

namespace {

constexpr u32 kPreviewPictureId = 239;  // "PrevPic_btn.bmp"
constexpr u32 kPreviewTextId = 212;     // "Preview"

// CRTPicture takes its path as UTF-8 and turns it back into a QString.
std::string Utf8(const std::u16string& path) { return ToQString(path).toStdString(); }

}  // namespace

// Both dialog constructors call this inside the argument for their base class, so the template
// exists before CRTDialog receives its number. Each template is looked up first, which makes
// repeated calls harmless.
void RegisterPictureDialogTemplates() {
  if (!FindDialogTemplate(CPicturePreviewDlg::kTemplate)) {
    DialogTemplate t;
    t.id = CPicturePreviewDlg::kTemplate;
    t.name = "IDD_DIALOG_HOOK";
    // A child without a frame, because the panel lives inside the file dialog.
    t.style = WS_CHILD | DS_CONTROL | DS_SETFONT;
    t.point_size = 9;
    t.cx = 127;
    t.cy = 191;
    // The view button starts disabled since no picture is loaded yet. The two texts here are the
    // ones the panel returns to when a file is no picture.
    t.items = {
        LTEXT(u"Picture:", CPicturePreviewDlg::kLabel, 7, 7, 84, 10),
        CTEXT(u"(None)", CPicturePreviewDlg::kPreviewArea, 7, 26, 113, 145, 0, WS_EX_CLIENTEDGE),
        PUSHBUTTON(u"", CPicturePreviewDlg::kViewButton, 104, 5, 16, 15, WS_DISABLED),
        AUTOCHECKBOX(u"Enable preview", CPicturePreviewDlg::kEnablePreview, 7, 174, 72, 10),
    };
    RegisterDialogTemplate(std::move(t));
  }
  if (!FindDialogTemplate(CHookViewDlg::kTemplate)) {
    DialogTemplate t;
    t.id = CHookViewDlg::kTemplate;
    t.name = "IDD_DIALOG_HOOKVIEW";
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    t.ex_style = WS_EX_TOOLWINDOW | WS_EX_CLIENTEDGE;
    t.caption = u"Preview";
    t.cx = 233;
    t.cy = 172;
    RegisterDialogTemplate(std::move(t));
  }
}

// ---- preview panel --------------------------------------------------------------------------

CPicturePreviewDlg::CPicturePreviewDlg(CWnd* parent)
    : CRTDialog((RegisterPictureDialogTemplates(), kTemplate), parent) {}

void CPicturePreviewDlg::BindControls() {
  // Binding area_ to the control is what brings the control's painting to Area::OnPaint.
  Bind(kPreviewArea, area_);
  Bind(kViewButton, view_button_);
}

BOOL CPicturePreviewDlg::OnInitDialog() {
  CRTDialog::OnInitDialog();
  view_button_.SetBitmap(kPreviewPictureId);
  // Read before any ShowFile can overwrite them; the panel goes back to these texts later.
  initial_label_ = GetDlgItemText(kLabel);
  initial_area_ = GetDlgItemText(kPreviewArea);
  tip_.Create(this);
  tip_.AddTool(&view_button_, GetLangText(kPreviewTextId));
  CRect client, area;
  GetClientRect(&client);
  area_.GetClientRect(&area);
  bottom_margin_ = client.Height() - area.Height();
  initialised_ = true;
  enable_ = 1;
  CheckDlgButton(kEnablePreview, 1);
  return TRUE;
}

void CPicturePreviewDlg::ShowFile(const std::u16string& path) {
  // The path is kept even when the file turns out to be no picture. The view button is disabled in
  // that case, so the path is not opened from there.
  path_ = path;
  if (loaded_) picture_.Release();
  loaded_ = picture_.Load(Utf8(path), &width_, &height_) != 0;
  std::u16string label = initial_label_, area = initial_area_;
  if (loaded_) {
    // A picture of 64 by 48 gives "(64x48)". The area's own text is emptied so that "(None)" does
    // not show behind the picture.
    label = FromQString(QString("(%1x%2)").arg(width_).arg(height_));
    area.clear();
  } else {
    // A failed Load leaves the size variables untouched, so without this they would still describe
    // the previous picture.
    width_ = height_ = 0;
  }
  view_button_.EnableWindow(loaded_);
  SetDlgItemText(kLabel, label);
  // The texts and the size are updated even with the preview switched off; only the drawing
  // depends on enable_.
  SetDlgItemText(kPreviewArea, area);
  area_.Invalidate(TRUE);
}

// Fits the picture into the area, less 4 pixels at the right and bottom, and centres it. An area
// of 104x204 leaves 100x200; a 64x48 picture gets the scale min(1.5625, 4.17) = 1.5625, becomes
// 100x75 and starts at x 0, y 62. Small pictures are enlarged by the same rule.
CRect CPicturePreviewDlg::PictureRect() const {
  // The size checks also guard the divisions below against zero.
  if (!loaded_ || !enable_ || width_ <= 0 || height_ <= 0) return {};
  CRect r;
  area_.GetClientRect(&r);
  r.right -= 4;
  r.bottom -= 4;
  if (r.IsRectEmpty()) return {};
  const double scale = std::min(double(r.Width()) / width_, double(r.Height()) / height_);
  // Truncation can bring a side to 0: a 1000x1 picture at scale 0.1 gets height 0. The rectangle
  // is then empty and the area draws no picture.
  const int w = int(width_ * scale), h = int(height_ * scale);
  const int x = r.left + (r.Width() - w) / 2, y = r.top + (r.Height() - h) / 2;
  return CRect(x, y, x + w, y + h);
}

void CPicturePreviewDlg::Area::OnPaint(CDC& dc) {
  // The base paints first, so the picture ends up on top of the background.
  CStatic::OnPaint(dc);
  if (owner_->loaded_ && owner_->enable_) {
    const CRect r = owner_->PictureRect();
    if (!r.IsRectEmpty())
      owner_->picture_.Render(&dc, r.left, r.top, r.Width(), r.Height(), 0, 0, owner_->width_, owner_->height_);
  }
}

BOOL CPicturePreviewDlg::OnCommand(WPARAM wparam, LPARAM lparam) {
  if (HIWORD(wparam) == BN_CLICKED) {
    if (LOWORD(wparam) == kEnablePreview) {
      enable_ = IsDlgButtonChecked(kEnablePreview) ? 1 : 0;
      // Without a picture the area looks the same in both settings, so no repaint is needed.
      if (loaded_) area_.Invalidate(TRUE);
      return TRUE;
    }
    if (LOWORD(wparam) == kViewButton) {
      CHookViewDlg view(this);
      // The picture must be set before DoModal, because the window takes its size from it in
      // OnInitDialog.
      view.SetPicture(path_);
      view.DoModal();
      return TRUE;
    }
  }
  return CRTDialog::OnCommand(wparam, lparam);
}

void CPicturePreviewDlg::OnSize(UINT type, int cx, int cy) {
  CRTDialog::OnSize(type, cx, cy);
  // Sizes that arrive before OnInitDialog has finished would be worked out with a bottom margin
  // that is not measured yet.
  if (!initialised_) return;
  CRect area;
  area_.GetWindowRect(&area);
  ScreenToClient(&area);
  area.bottom = area.top + std::max(0, cy - bottom_margin_ - area.top);
  area_.MoveWindow(area);
  // The check box keeps its own size and left edge and follows the area 4 pixels below it.
  if (CWnd* check = GetDlgItem(kEnablePreview)) {
    CRect r;
    check->GetWindowRect(&r);
    ScreenToClient(&r);
    check->MoveWindow(r.left, area.bottom + 4, r.Width(), r.Height());
  }
}

void CPicturePreviewDlg::OnDestroy() {
  if (loaded_) picture_.Release();
  // The object outlives its window, being a member of CPictureFileDlg, so the flag must not claim
  // a picture that has been released.
  loaded_ = false;
  CRTDialog::OnDestroy();
}

// ---- preview window -------------------------------------------------------------------------

CHookViewDlg::CHookViewDlg(CWnd* parent) : CRTDialog((RegisterPictureDialogTemplates(), kTemplate), parent) {}

void CHookViewDlg::SetPicture(const std::u16string& path) {
  path_ = path;
  if (picture_.IsLoaded()) picture_.Release();
  // Load writes the size only on success, hence the explicit zeros.
  if (!picture_.Load(Utf8(path), &width_, &height_)) width_ = height_ = 0;
}

BOOL CHookViewDlg::OnInitDialog() {
  CRTDialog::OnInitDialog();
  SetWindowText(GetLangText(kPreviewTextId));
  if (picture_.IsLoaded()) {
    const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    // The client area is the picture plus 10 pixels, but at most three quarters of the screen,
    // each side limited on its own. On a 1920x1080 screen a 64x48 picture gives 74x58 and a
    // 4000x3000 one gives 1440x810.
    const int cw = std::min(sw * 3 / 4, width_ + 10), ch = std::min(sh * 3 / 4, height_ + 10);
    // MoveWindow takes the outer size, so frame and caption are added to keep the client area as
    // computed.
    const CRect m = NonClientMargins(GetStyle());
    const int ww = cw + m.left + m.right, wh = ch + m.top + m.bottom;
    MoveWindow(0, 0, ww, wh);
    MoveWindow((sw - ww) / 2, (sh - wh) / 2, ww, wh);  // centred on the desktop
  }
  return TRUE;
}

void CHookViewDlg::OnPaint(CDC& dc) {
  CRect client;
  GetClientRect(&client);
  if (picture_.IsLoaded()) picture_.Render(&dc, 0, 0, client.Width(), client.Height(), 0, 0, width_, height_);
}

// ---- the file-open request ------------------------------------------------------------------

u32 CPictureFileDlg::RequestSize(int major, int minor) {
  return major >= 5 || (major == 4 && minor >= 90) ? kOpenFileNameSize : kOpenFileNameSize400;
}

CPictureFileDlg::CPictureFileDlg(CWnd* parent) {
  // The parts are joined with '|' because a zero inside a literal would end the string during
  // concatenation. The loop below turns each '|' into the zero the filter format asks for, so a
  // '|' inside a language text would split the entry.
  const std::u16string joined = GetLangText(213) + u"|*.jpg;*.jpeg;*.bmp|" + GetLangText(202) +
                                u"|*.jpg;*.jpeg|" + GetLangText(203) + u"|*.bmp|" + GetLangText(204) +
                                u"|*.*||";
  const std::size_t n = std::min(joined.size(), std::size(filter_) - 2);  // two zeros always end it
  for (std::size_t i = 0; i < n; ++i) filter_[i] = joined[i] == u'|' ? u'\0' : joined[i];
  // The platform stands for a current system (version 5 or later).
  request_.lStructSize = RequestSize(5, 1);
  request_.Flags = OFN_HIDEREADONLY | OFN_ENABLEHOOK | OFN_EXPLORER | OFN_ENABLESIZING;
  request_.hwndOwner = parent;
  request_.lpstrFilter = filter_;
  // The request points into this object: filter, path buffer and preview panel. That is why the
  // class cannot be copied and must outlive the dialog.
  request_.lpstrFile = file_buffer_;
  request_.nMaxFile = 260;
  request_.lpfnHook = &CPictureFileDlg::Hook;
  request_.lCustData = reinterpret_cast<LPARAM>(&preview_);
}

intptr_t CPictureFileDlg::DoModal() {
  const BOOL chosen = GetOpenFileName(&request_);
  // Cancelling empties the result, so GetPathName never returns the file of an earlier run.
  file_ = chosen ? std::u16string(file_buffer_) : std::u16string();
  return chosen;
}

std::uintptr_t CPictureFileDlg::Hook(CFileDialogWnd* dialog, UINT message, WPARAM, LPARAM lparam) {
  // The callback is static and has no object of its own; the panel comes from the request attached
  // to the dialog. Without either there is nothing to do.
  auto* preview = dialog && dialog->request ? reinterpret_cast<CPicturePreviewDlg*>(dialog->request->lCustData) : nullptr;
  if (!preview) return 0;
  switch (message) {
    case WM_INITDIALOG:
      return 0;  // the request stays with the dialog window
    case WM_NOTIFY: {
      const auto* nm = reinterpret_cast<const OFNOTIFY*>(lparam);
      switch (nm->hdr.code) {
        case CDN_SELCHANGE: {
          char16_t path[260];
          const int needed = dialog->GetFilePath(path, 260);
          // A result of 0 or less, or more than the buffer holds, means there is no usable path,
          // and the panel keeps what it shows.
          if (needed <= 0 || needed > 260) return 0;
          // Folders are known by their directory bit, read-only and hidden ones too.
          const u32 attributes = GetFileAttributes(path);
          // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit included, so it is ruled
          // out first. A file without attributes therefore still goes to ShowFile, while a folder
          // leaves the last picture in place.
          if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return 0;
          preview->ShowFile(path);
          return 0;
        }
        case CDN_INITDONE: {
          // The panel needs the dialog as its parent, so it is created only now. If that fails,
          // the file dialog goes on without a preview.
          if (!preview->IsCreated() && !preview->Create(dialog)) return 0;
          CRect panel;
          preview->GetWindowRect(&panel);
          dialog->ReservePanel(preview, panel.Width());
          preview->ShowWindow(SW_SHOW);
          return 0;
        }
        case CDN_FILEOK:
          return 0;
        default:
          return 0;
      }
    }
    case WM_DESTROY:
      preview->DestroyWindow();
      return 0;
    case WM_COMMAND:
    case WM_SIZE:
      return 1;
    default:
      return 0;
  }
}

}  // namespace vx::ui
