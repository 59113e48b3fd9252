/*
 * Supplies the player's resource setup, the strip shown over a video pane with its flip and mirror
 * buttons, and the open-file dialog. The strip keeps no option values of its own: it asks its
 * parent window, changes an option there and lets the button follow the result. The dialog owns
 * the strings and the buffer its request points to, and turns the answer into a list of full
 * paths.
 */
#include "player/controls.h"

#include <QPainter>

#include "player/texts.h"
#include "rt_button.h"
#include "skin_loaders.h"
#include "vx/resource.h"
#include "vx/ui/system.h"

namespace player {

const vx::ResourceTable& PlayerResources();

namespace {
constexpr vx::u32 kFaceBitmap = 222, kFlipIcon = 223, kMirrorIcon = 224, kCaptionFace = 193;
constexpr vx::u32 kCheckBoxFaces = 215, kRadioFaces = 204;
constexpr int kButtonWidth = 16, kRightMargin = 10;
}  // namespace

using namespace vx::ui;

void UsePlayerResources() {
  vx::RegisterResources(PlayerResources());
  SetSkinSource(SkinSource::kResources);
  CRTBitmapButton::SetArrowCursorFace(kCaptionFace);
  SetBoxFaceBitmaps(kCheckBoxFaces, kRadioFaces);
}

LRESULT AddToolText(CRTToolTip& tips, CWnd* tool, int text_id) {
  return tips.AddTool(tool, GetPlayerText(text_id));
}

// ---- information bar ------------------------------------------------------------------------

CVideoInfoBar::CVideoInfoBar() {
  CBitmap face;
  if (LoadSkinBitmap(face, kFaceBitmap)) {
    face_w_ = face.GetSize().cx;
    face_h_ = face.GetSize().cy;
  }
}

CVideoInfoBar::~CVideoInfoBar() = default;

BOOL CVideoInfoBar::Create(CWnd* parent, UINT id) {
  if (!CStatic::Create(u"", WS_CHILD, CRect(0, 0, 10, 14), parent, int(id))) return FALSE;
  tips_ = std::make_unique<CRTToolTip>();
  tips_->Create(this);
  flip_ = std::make_unique<CRTBitmapButton>();
  flip_->Create(10, 0, kFlipId, kFlipIcon, this, kFaceBitmap, TRUE, 1.0, 1.0);
  AddToolText(*tips_, flip_.get(), 38);
  mirror_ = std::make_unique<CRTBitmapButton>();
  mirror_->Create(10 + kButtonWidth, 0, kMirrorId, kMirrorIcon, this, kFaceBitmap, TRUE, 1.0, 1.0);
  AddToolText(*tips_, mirror_.get(), 39);
  // Set last: OnSize uses both buttons without a null test, so a size message that arrives while
  // they are being made must be turned away.
  created_ = TRUE;
  return TRUE;
}

void CVideoInfoBar::SetName(const std::u16string& text) {
  // A repeated text causes no repaint, which matters because the name is set again by a timer.
  if (text == name_) return;
  name_ = text;
  Invalidate();
}

void CVideoInfoBar::SetStatus(const std::u16string& text) {
  if (text == status_) return;
  status_ = text;
  Invalidate();
}

// Null when the parent does not offer VideoOptions; the buttons then show unchecked and clicks
// change nothing.
VideoOptions* CVideoInfoBar::Options() const { return dynamic_cast<VideoOptions*>(GetParent()); }

void CVideoInfoBar::UpdateButtons() {
  VideoOptions* o = Options();
  if (flip_) flip_->SetCheck(o && o->GetOption(4));
  if (mirror_) mirror_->SetCheck(o && o->GetOption(5));
}

void CVideoInfoBar::OnSize(UINT type, int cx, int cy) {
  CStatic::OnSize(type, cx, cy);
  if (!created_) return;
  // Counted from the right edge: at a width of 200 the mirror button goes to 174 and the flip
  // button to 158.
  mirror_->SetPosition(cx - kButtonWidth - kRightMargin, 0);
  flip_->SetPosition(cx - kButtonWidth - kRightMargin - kButtonWidth, 0);
}

void CVideoInfoBar::OnPaint(CDC& dc) {
  ++paints_;
  CRect r;
  GetClientRect(&r);
  dc.FillSolidRect(r, kBackground);
  if (QPainter* p = dc.painter()) {
    QFont font(QStringLiteral("MS Sans Serif"));
    // Nine points at 96 dots per inch make 12 pixels.
    font.setPixelSize(9 * 96 / 72);
    font.setWeight(QFont::Normal);
    font.setStyleStrategy(QFont::NoAntialias);
    p->setFont(font);
  }
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(RGB(255, 255, 255));
  if (!name_.empty()) {
    const CSize e = dc.GetTextExtent(name_);
    dc.TextOut(4, (r.Height() - e.cy) / 2, name_);
  }
  if (!status_.empty()) {
    const CSize e = dc.GetTextExtent(status_);
    dc.TextOut(r.Width() - 4 - e.cx, (r.Height() - e.cy) / 2, status_);
  }
}

LRESULT CVideoInfoBar::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kBitmapButtonUp && (wparam == kFlipId || wparam == kMirrorId)) {
    const int kind = wparam == kFlipId ? 4 : 5;
    VideoOptions* o = Options();
    if (o) {
      const BOOL on = o->GetOption(kind) ? FALSE : TRUE;
      // The check mark moves only if the parent accepted the change, so a refused one leaves the
      // button as it was.
      if (o->SetOption(kind, on)) (kind == 4 ? flip_ : mirror_)->SetCheck(on);
    }
    return 0;
  }
  if (message == WM_USER + 1007) {
    UpdateButtons();
    return 0;
  }
  return CStatic::WindowProc(message, wparam, lparam);
}

// ---- open-file dialog -----------------------------------------------------------------------

COpenFilesDialog::COpenFilesDialog() { request_.lStructSize = kOpenFileNameSize400; }

void COpenFilesDialog::SetFilter(const std::u16string& filter) {
  filter_ = filter;
  // The request holds a bare pointer, so the text has to live in the member, embedded zeros
  // included.
  request_.lpstrFilter = filter_.c_str();
}

void COpenFilesDialog::SetFlags(vx::u32 flags) { request_.Flags = flags; }

void COpenFilesDialog::SetInitialFolder(const std::u16string& folder) {
  initial_folder_ = folder;
  request_.lpstrInitialDir = initial_folder_.empty() ? nullptr : initial_folder_.c_str();
}

BOOL COpenFilesDialog::DoModal() {
  CWnd* focused = CWnd::GetFocus();
  const HWND focus = focused ? focused->GetSafeHwnd() : 0;
  names_.clear();
  if (buffer_.empty()) buffer_.assign((request_.Flags & OFN_ALLOWMULTISELECT) ? 65519 : 260, 0);
  // Names of an earlier choice must not follow a single one.
  std::fill(buffer_.begin(), buffer_.end(), 0);
  request_.lpstrFile = buffer_.data();
  request_.nMaxFile = vx::u32(buffer_.size());
  CWnd* owner = request_.hwndOwner;
  // An owner that was already disabled is left so afterwards. Otherwise it is enabled again before
  // the focus returns, since a disabled window cannot take it.
  const bool disabled = owner && owner->IsWindowEnabled();
  if (disabled) owner->EnableWindow(FALSE);
  request_.Flags |= OFN_EXPLORER;
  const BOOL chosen = GetOpenFileName(&request_);
  if (disabled) owner->EnableWindow(TRUE);
  if (CWnd* again = focus ? CWnd::FromHandle(focus) : nullptr) again->SetFocus();
  if (!chosen) return FALSE;
  // One name: the whole path; several: the folder, then the names, each zero-terminated.
  const std::size_t offset = request_.nFileOffset;
  if (offset == 0 || offset >= buffer_.size()) return chosen;
  // For "D:/rec/a.vxr", and for the folder "D:/rec" followed by names, the offset is 7 and the
  // folder its first 6 characters, so one loop serves both forms. An empty name or the buffer's
  // end stops it.
  std::u16string folder(buffer_.data(), offset - 1);
  for (std::size_t at = offset; at < buffer_.size() && buffer_[at];) {
    const std::u16string name(buffer_.data() + at);
    names_.push_back(folder + u"/" + name);
    at += name.size() + 1;
  }
  return chosen;
}

}  // namespace player
