/*
 * Hosts one player instance in a video pane and provides the black container used for full screen.
 * Create makes the pane and binds the player to its video area, and DestroyWindow releases the
 * player before the pane goes. Files dropped on the pane pass through an event filter to DropFiles
 * and on to the owner. Changes to the information bar or the aspect setting end in Layout, which
 * divides the client area between bar and video.
 */
#include "player/video_wnd.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace player {

using namespace vx::ui;

// Watches the widgets for drags and drops, which it consumes by returning true; other events take
// their normal course. Only local files are passed on, so a dropped web link yields no name, and
// DropFiles ignores an empty list.
class CVideoWnd::DropFilter : public QObject {
 public:
  explicit DropFilter(CVideoWnd* window) : window_(window) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::DragEnter) {
      auto* e = static_cast<QDragEnterEvent*>(event);
      if (e->mimeData()->hasUrls()) e->acceptProposedAction();
      return true;
    }
    if (event->type() == QEvent::Drop) {
      auto* e = static_cast<QDropEvent*>(event);
      std::vector<std::u16string> names;
      for (const QUrl& url : e->mimeData()->urls())
        if (url.isLocalFile()) names.push_back(url.toLocalFile().toStdU16String());
      e->acceptProposedAction();
      window_->DropFiles(names);
      return true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  CVideoWnd* window_;
};

// Runs its body once, however many windows are constructed. Both constructors call it through a
// comma expression in the base initializer, so the templates are registered before the base class
// receives its template or index.
void RegisterVideoTemplates() {
  static bool done = false;
  if (done) return;
  done = true;
  RegisterPaneTemplates();
  DialogTemplate video;
  video.id = 170;
  video.name = "IDD_VIDEO_WND";
  video.style = WS_CHILD;
  video.cx = 160, video.cy = 120;
  video.items = {CONTROL(u"", CVideoPaneDlg::kVideoAreaId, u"Static", WS_CHILD | WS_VISIBLE | SS_NOTIFY, 0, 0, 160, 120)};
  RegisterDialogTemplate(video);
  DialogTemplate full;
  full.id = CPlayerFullScreenDlg::kTemplateId;
  full.name = "IDD_FULLSCREEN";
  full.style = WS_POPUP;
  full.cx = 160, full.cy = 120;
  RegisterDialogTemplate(full);
}

// Fits a pw x ph picture into the given area and centres it; the smaller scale decides. For 704 x
// 576 in 400 x 300, sx is about 0.568 and sy about 0.521, so the width becomes 366 and 17 pixels
// are left free on each side: (17, 0, 383, 300). A picture size of zero or less gives the whole
// area.
CRect KeepAspectRect(int width, int height, int pw, int ph) {
  CRect r(0, 0, width, height);
  if (pw <= 0 || ph <= 0) return r;
  const double sx = double(width) / pw, sy = double(height) / ph;
  if (sx > sy) {
    const int w = int(pw * sy);
    r.left += (width - w) / 2;
    r.right -= (width - w) / 2;
  } else {
    const int h = int(ph * sx);
    r.top += (height - h) / 2;
    r.bottom -= (height - h) / 2;
  }
  return r;
}

CVideoWnd::CVideoWnd(int index, CWnd* main_window, VideoWndOwner* drops)
    : CVideoPaneDlg((RegisterVideoTemplates(), index), main_window, nullptr), drops_(drops) {}

CVideoWnd::~CVideoWnd() {
  // DestroyWindow clears player_, so a window already destroyed doesn't release its instance
  // twice.
  if (player_) VEXAPLAYER_ReleaseInstance(player_);
  delete drop_filter_;
}

BOOL CVideoWnd::Create(CWnd* parent) {
  if (!CVideoPaneDlg::Create(parent)) return FALSE;
  VEXAPLAYER_CreateInstance(VEXA_HWND(VideoWindow()), &player_);
  // Player notices go to the parent window, not to this pane.
  VEXAPLAYER_SetMsgHWnd(player_, kPlayerNotice, VEXA_HWND(parent->GetSafeHwnd()));
  return TRUE;
}

BOOL CVideoWnd::DestroyWindow() {
  if (player_) VEXAPLAYER_ReleaseInstance(player_);
  player_ = nullptr;
  return CVideoPaneDlg::DestroyWindow();
}

BOOL CVideoWnd::OnInitDialog() {
  CVideoPaneDlg::OnInitDialog();
  drop_filter_ = new DropFilter(this);
  GetWidget()->setAcceptDrops(true);
  GetWidget()->installEventFilter(drop_filter_);
  VideoArea().GetWidget()->setAcceptDrops(true);
  // The video area is a widget of its own lying over the pane, so both need the filter to take
  // drops anywhere.
  VideoArea().GetWidget()->installEventFilter(drop_filter_);
  return TRUE;
}

void CVideoWnd::DropFiles(const std::vector<std::u16string>& names) {
  std::vector<std::u16string> taken;
  for (const std::u16string& n : names) {
    if (int(taken.size()) == kMaxDroppedFiles) break;
    // Whole: a name cut to the 259 characters of the 32-bit layout's buffer could open another file.
    taken.push_back(n);
  }
  // The owner is optional; without one, drops are discarded.
  if (drops_ && !taken.empty()) drops_->OnFilesDropped(taken, this);
}

void CVideoWnd::AttachInfoBar(CVideoInfoBar* bar) {
  // A null bar detaches the current one, and Layout then gives the video the full height.
  bar_ = bar;
  if (bar_) bar_->ShowWindow(SW_SHOW);
  Layout();
}

void CVideoWnd::SetKeepAspect(BOOL on) {
  keep_aspect_ = on;
  Layout();
}

void CVideoWnd::Layout() {
  // Setters may run before the window exists; there is nothing to place until then.
  if (!Initialised()) return;
  CRect client;
  GetClientRect(&client);
  const int cx = client.Width(), cy = client.Height();
  int video_h = cy;
  if (bar_) {
    CRect b;
    bar_->GetClientRect(&b);
    const int h = b.Height();
    // The bar keeps its own height at the bottom edge, and the video gets what remains.
    bar_->MoveWindow(0, cy - h, cx, h);
    video_h = cy - h;
  }
  CRect surface(0, 0, cx, video_h);
  VEXA_AVFORMAT format{};
  // Without an open file that reports a positive size, the video fills the area even when
  // keep_aspect_ is set.
  if (keep_aspect_ && player_ && VEXAPLAYER_GetFileAVFormat(player_, &format) == 0 && format.width > 0 &&
      format.height > 0)
    surface = KeepAspectRect(cx, video_h, int(format.width), int(format.height));
  VideoArea().MoveWindow(surface);
}

CRect CVideoWnd::SurfaceRect() const {
  const QRect g = const_cast<CVideoWnd*>(this)->VideoArea().GetWidget()->geometry();
  // Built from width and height because QRect::right() is one less than the exclusive edge CRect
  // uses.
  return CRect(g.left(), g.top(), g.left() + g.width(), g.top() + g.height());
}

// Kind 4 is the vertical flip and 5 the horizontal mirror. A failed query reads as off, as does
// any other kind.
int CVideoWnd::GetOption(int kind) {
  int on = 0;
  if (kind == 4 && VEXAPLAYER_GetVerticalFlip(player_, &on, nullptr) == 0) return on ? TRUE : FALSE;
  if (kind == 5 && VEXAPLAYER_GetHorizontalMirror(player_, &on, nullptr) == 0) return on ? TRUE : FALSE;
  return FALSE;
}

BOOL CVideoWnd::SetOption(int kind, BOOL on) {
  if (kind == 4) return VEXAPLAYER_SetVerticalFlip(player_, on, nullptr) == 0;
  if (kind == 5) return VEXAPLAYER_SetHorizontalMirror(player_, on, nullptr) == 0;
  return FALSE;
}

// ---- full-screen container ------------------------------------------------------------------

CPlayerFullScreenDlg::CPlayerFullScreenDlg() : CDialog((RegisterVideoTemplates(), kTemplateId)) {}

BOOL CPlayerFullScreenDlg::Create(CWnd* parent) { return CDialog::Create(parent); }

BOOL CPlayerFullScreenDlg::PreTranslateMessage(MSG* msg) {
  // Enter is swallowed here so that the base dialog never sees it.
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN) return TRUE;
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE) {
    // Escape only notifies the parent, which has to end full screen itself.
    if (CWnd* parent = GetParent()) parent->SendMessage(WM_USER + 102, 0, 0);
    return TRUE;
  }
  return CDialog::PreTranslateMessage(msg);
}

void CPlayerFullScreenDlg::OnPaint(CDC& dc) {
  CRect r;
  GetClientRect(&r);
  // The black fill comes first, so whatever paint_frames draws stays on top of it.
  dc.FillSolidRect(r, RGB(0, 0, 0));
  if (paint_frames) paint_frames(dc);
}

}  // namespace player
