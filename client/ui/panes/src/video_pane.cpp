/*
 * Shows one pane: a video area above an optional bar of icons, caption and two buttons. Mouse
 * input on the area goes through the pane to the owner at once with the pane's pointer, while the
 * area's connection, snapshot and picture messages are posted on with the pane's index. The bar
 * asks the owner for the states each time it paints or refreshes, so a change becomes visible
 * through RefreshPaneBar. The templates must be registered before a pane or bar is created.
 */
#include "panes/video_pane.h"

#include <QPainter>
#include <memory>

#include "rt_picture.h"
#include "skin_background.h"
#include "skin_buttons.h"
#include "simple_controls.h"
#include "skin_loaders.h"
#include "client_base/lang_file.h"

namespace vx::ui {

namespace {

// Indexed by the state the owner returns, so the order matters; for sound and talk, state 0 takes
// the higher id.
constexpr u32 kRecordIcons[4] = {259, 260, 261, 262};
constexpr u32 kSoundIcons[2] = {367, 366};
constexpr u32 kTalkIcons[2] = {369, 368};
constexpr u32 kFlipIcon = 439, kMirrorIcon = 440, kButtonBase = 441;
constexpr int kFlipId = 1000, kMirrorId = 1001;

// A picture that cannot be loaded counts as 0 wide, so the bar's layout closes up instead of
// failing.
int WidthOf(u32 id) {
  const CBitmap* b = CachedSkinBitmap(id);
  return b ? b->GetSize().cx : 0;
}

// A skin picture drawn with magenta transparent, vertically centred in a bar of height h;
// the width drawn (0 when it cannot be loaded).
int DrawIconAt(CDC& dc, u32 id, int x, int h) {
  const CBitmap* b = CachedSkinBitmap(id);
  if (!b || b->IsNull()) return 0;
  QPainter* p = dc.painter();
  if (!p) return 0;
  QImage img = b->image().convertToFormat(QImage::Format_ARGB32);
  const QImage mask = img.createMaskFromColor(qRgb(255, 0, 255), Qt::MaskOutColor);
  img.setAlphaChannel(mask);
  p->drawImage(x, (h - img.height()) / 2, img);
  return img.width();
}

// Paints text in the window's font grown with the skin, at most `room` pixels high, while it
// lives.
class GrownText {
 public:
  GrownText(CDC& dc, QWidget* w, int room) : dc_(dc) {
    if (CreateSkinTextFont(font_, w->font(), room)) old_ = dc.SelectObject(&font_), selected_ = true;
  }
  ~GrownText() {
    // Runs before font_ is destroyed, so the DC is never left with a dead font. The flag is
    // separate because the previous font may be null.
    if (selected_) dc_.SelectObject(old_);
  }

 private:
  CDC& dc_;
  CFont font_;
  CFont* old_ = nullptr;
  bool selected_ = false;
};

}  // namespace

void RegisterPaneTemplates() {
  static bool done = false;
  if (done) return;
  done = true;
  DialogTemplate pane;
  pane.id = CVideoPaneDlg::kTemplateId;
  pane.name = "IDD_VIDEO_PANE";
  pane.style = WS_CHILD;
  pane.cx = 160, pane.cy = 120;
  // SS_NOTIFY lets a static control receive the mouse; the area needs it to pass clicks on.
  pane.items = {CONTROL(u"", CVideoPaneDlg::kVideoAreaId, u"Static", WS_CHILD | WS_VISIBLE | SS_NOTIFY,
                        0, 0, 160, 110)};
  RegisterDialogTemplate(pane);
  DialogTemplate bar;
  bar.id = CPaneBarDlg::kTemplateId;
  bar.name = "IDD_PANE_BAR";
  bar.style = WS_CHILD;
  bar.cx = 160, bar.cy = 10;
  RegisterDialogTemplate(bar);
}

// ---- video area -----------------------------------------------------------------------------

void CVideoArea::SetText(const std::u16string& text) {
  if (text == text_) return;
  text_ = text;
  Invalidate();
}

void CVideoArea::SetPicture(const QImage& picture) {
  picture_ = picture;
  // Remembers how many frames had been presented. With 40 at this moment, the picture stays until
  // the count reaches 41.
  presents_at_picture_ = presenter() ? presenter()->PresentCount() : 0;
  Invalidate();
}

void CVideoArea::ClearPicture() {
  picture_ = QImage();
  presents_at_picture_ = presenter() ? presenter()->PresentCount() : 0;
  Invalidate();
}

void CVideoArea::OnPaint(CDC& dc) {
  CRect r;
  GetClientRect(&r);
  // True only for frames presented after the last SetPicture or ClearPicture.
  const bool video = presenter() && presenter()->PresentCount() > presents_at_picture_;
  if (text_.empty() && video) {
    VideoWnd::OnPaint(dc);
  } else {
    // A frame presented before the stream was closed must not come back.
    if (presenter()) {
      QImage stale;
      ScreenRect at;
      presenter()->TakeFrame(&stale, &at);
    }
    dc.FillSolidRect(r, RGB(0, 0, 0));
    if (text_.empty() && !picture_.isNull()) {
      if (QPainter* p = dc.painter()) {
        p->setRenderHint(QPainter::SmoothPixmapTransform, true);
        p->drawImage(ToQRect(r), picture_);
      }
    }
  }
  if (!text_.empty()) {
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(RGB(255, 255, 255));
    // Set first, so the text still has the window's font when no grown font can be made.
    if (QPainter* p = dc.painter()) p->setFont(GetWidget()->font());
    const GrownText grown(dc, GetWidget(), 0);
    dc.TextOut(10, 10, text_);
  }
}

LRESULT CVideoArea::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  // Null under any other kind of parent; the messages handled below are then swallowed.
  auto* pane = dynamic_cast<CVideoPaneDlg*>(GetParent());
  switch (message) {
    case kPaneConnectState:
    case kPaneSnapshotState:
      // The incoming wparam is dropped, as Forward puts the pane's index in its place.
      if (pane) pane->Forward(message, lparam);
      return 0;
    case kPaneWantsPicture:
      if (pane) pane->Forward(message, 0);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
      if (pane) pane->AreaMouse(message);
      return 0;
    default:
      return VideoWnd::WindowProc(message, wparam, lparam);
  }
}

BOOL CVideoArea::PreTranslateMessage(MSG* msg) { return VideoWnd::PreTranslateMessage(msg); }

// ---- pane bar -------------------------------------------------------------------------------

CPaneBarDlg::CPaneBarDlg() : CDialog(CPaneBarDlg::kTemplateId) {
  // The layout is fixed once from the skin pictures: a replaced picture counts at the next start.
  // The buttons start after the icons as the paint spaces them (7 after the record icon), so the
  // talk icon never runs under Flip.
  x0_ = 5 + WidthOf(kRecordIcons[0]) + 7 + WidthOf(kSoundIcons[0]) + 2 + WidthOf(kTalkIcons[0]) + 2;
  // One button is a third of the base picture wide. With icons 16 wide and a base of 60, x0_ is 5
  // + 16 + 7 + 16 + 2 + 16 + 2 = 64, w_ is 20 and the caption starts at 104 or later.
  w_ = WidthOf(kButtonBase) / 3;
  text_start_ = x0_ + 2 * w_;
  if (const CBitmap* b = CachedSkinBitmap(kButtonBase)) height_ = std::max(height_, b->GetSize().cy);
}

CPaneBarDlg::~CPaneBarDlg() = default;

BOOL CPaneBarDlg::Create(CVideoPaneDlg* pane) {
  // Set before the window exists, so messages that arrive during creation already find the pane.
  pane_ = pane;
  return CDialog::Create(pane);
}

BOOL CPaneBarDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  flip_ = std::make_unique<CRTBitmapButton>();
  flip_->Create(x0_, 0, kFlipId, kFlipIcon, this, kButtonBase, TRUE, 1.0, 1.0);
  mirror_ = std::make_unique<CRTBitmapButton>();
  mirror_->Create(x0_ + w_, 0, kMirrorId, kMirrorIcon, this, kButtonBase, TRUE, 1.0, 1.0);
  tips_ = std::make_unique<CRTToolTip>();
  tips_->Create(this);
  tips_->AddTool(flip_.get(), GetLangText(461));
  tips_->AddTool(mirror_.get(), GetLangText(462));
  return TRUE;
}

// Sent, not posted, as the result is the answer. Without an owner it is -1, which callers treat as
// unknown: buttons unchecked, the first record icon, no sound or talk icon.
int CPaneBarDlg::AskState(int index) {
  CWnd* owner = pane_ ? pane_->Owner() : nullptr;
  if (!owner) return -1;
  return int(owner->SendMessage(kPaneState, reinterpret_cast<WPARAM>(pane_), index));
}

void CPaneBarDlg::UpdateButtons() {
  if (flip_) flip_->SetCheck(AskState(4) > 0);
  if (mirror_) mirror_->SetCheck(AskState(5) > 0);
}

BOOL CPaneBarDlg::OnEraseBkgnd(CDC& dc) {
  CRect r;
  GetClientRect(&r);
  dc.FillSolidRect(r, kBackground);
  return TRUE;
}

void CPaneBarDlg::OnPaint(CDC& dc) {
  CRect r;
  GetClientRect(&r);
  dc.FillSolidRect(r, kBackground);
  const int h = r.Height();
  int x = 5;
  const int record = AskState(1);
  const int rw = DrawIconAt(dc, kRecordIcons[record >= 0 && record <= 3 ? record : 0], x, h);
  x += rw + 7;
  const int sound = AskState(2);
  // An unknown sound state draws nothing and takes no room, so the talk icon moves left; the
  // buttons stay where the constructor put them.
  if (sound == 0 || sound == 1) x += DrawIconAt(dc, kSoundIcons[sound], x, h) + 2;
  const int talk = AskState(3);
  if (talk == 0 || talk == 1) DrawIconAt(dc, kTalkIcons[talk], x, h);
  const std::u16string caption =
      pane_ && pane_->Answers() ? pane_->Answers()->PaneCaption(*pane_) : std::u16string();
  // The caption grows with the skin as far as the bar's height leaves a line with its margins.
  if (QPainter* p = dc.painter()) p->setFont(GetWidget()->font());
  // A bar 18 high leaves 18 * 3 / 5 = 10 pixels for the text.
  const GrownText grown(dc, GetWidget(), h * 3 / 5);
  const CSize extent = dc.GetTextExtent(caption);
  // Right-aligned with a margin of 5, but never over the buttons. In a bar 300 wide with
  // text_start_ 104, a caption of 80 starts at 215; one of 250 would start at 45 and is moved to
  // 104.
  const int tx = std::max(text_start_, r.Width() - extent.cx - 5);
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(RGB(255, 255, 255));
  dc.TextOut(tx, (h - extent.cy) / 2, caption);
}

LRESULT CPaneBarDlg::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kPaneBarRefresh) {
    UpdateButtons();
    Invalidate();
    return 0;
  }
  if (message == kBitmapButtonUp && (wparam == kFlipId || wparam == kMirrorId)) {
    const int index = wparam == kFlipId ? 4 : 5;
    // Toggles the owner's state, not the button's look; an unknown state counts as off, so the
    // click asks for 1.
    const int value = AskState(index) > 0 ? 0 : 1;
    PaneOwner* answers = pane_ ? pane_->Answers() : nullptr;
    // The button changes only once the owner reports success, so a refused change leaves it as it
    // was.
    if (answers && answers->SetPaneState(*pane_, index, value) != 0) {
      (wparam == kFlipId ? flip_ : mirror_)->SetCheck(value);
    }
    return 0;
  }
  return CDialog::WindowProc(message, wparam, lparam);
}

// ---- pane -----------------------------------------------------------------------------------

CVideoPaneDlg::CVideoPaneDlg(int index, CWnd* owner, PaneOwner* owner_answers)
    : CDialog(kTemplateId), index_(index), owner_(owner), answers_(owner_answers) {}

CVideoPaneDlg::~CVideoPaneDlg() = default;

BOOL CVideoPaneDlg::Create(CWnd* parent) { return CDialog::Create(parent); }

BOOL CVideoPaneDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  GetWidget()->setAutoFillBackground(true);
  QPalette pal = GetWidget()->palette();
  pal.setColor(QPalette::Window, Qt::black);
  GetWidget()->setPalette(pal);
  // Must precede Layout, which does nothing until then; a size message that arrives during
  // creation is ignored the same way.
  initialised_ = true;
  Layout();
  return TRUE;
}

BOOL CVideoPaneDlg::OnEraseBkgnd(CDC& dc) {
  CRect r;
  GetClientRect(&r);
  dc.FillSolidRect(r, RGB(0, 0, 0));
  return TRUE;
}

// The pane keeps a plain pointer and does not own the bar, which must outlive its use here. Null
// gives the whole pane to the video.
void CVideoPaneDlg::SetPaneBar(CPaneBarDlg* bar) {
  bar_ = bar;
  if (bar_) bar_->ShowWindow(SW_SHOW);
  Layout();
}

void CVideoPaneDlg::Layout() {
  if (!initialised_) return;
  CRect r;
  GetClientRect(&r);
  if (!bar_) {
    area_.MoveWindow(0, 0, r.Width(), r.Height());
    return;
  }
  const int h = bar_->Height();
  bar_->MoveWindow(0, r.Height() - h, r.Width(), h);
  // In a pane 200 high a bar of 18 sits at y = 182 and the area gets 182. A pane lower than its
  // bar gives the area height 0, not a negative one.
  area_.MoveWindow(0, 0, r.Width(), std::max(0, r.Height() - h));
}

void CVideoPaneDlg::OnSize(UINT type, int cx, int cy) {
  CDialog::OnSize(type, cx, cy);
  Layout();
}

void CVideoPaneDlg::RefreshPaneBar() {
  if (bar_ && bar_->IsCreated()) bar_->SendMessage(kPaneBarRefresh, 0, 0);
}

bool CVideoPaneDlg::DrawPicture(const unsigned char* data, std::size_t length) {
  QImage picture;
  // Data that is missing or does not decode leaves the area's present picture untouched.
  if (!data || length == 0 || !picture.loadFromData(data, int(length))) return false;
  area_.SetPicture(picture);
  return true;
}

void CVideoPaneDlg::AreaMouse(UINT message) {
  if (!owner_) return;
  const WPARAM self = reinterpret_cast<WPARAM>(this);
  if (message == WM_LBUTTONDOWN) owner_->SendMessage(kPaneClick, self, 0);
  else if (message == WM_LBUTTONDBLCLK) owner_->SendMessage(kPaneDblClk, self, 0);
  else if (message == WM_RBUTTONDOWN) owner_->SendMessage(kPaneRClick, self, 0);
}

void CVideoPaneDlg::Forward(UINT message, LPARAM lparam) {
  // Posted, so the sender does not wait for the owner. The index, unlike a pointer, cannot dangle
  // if the pane is gone when the message is handled.
  if (owner_) owner_->PostMessage(message, WPARAM(index_), lparam);
}

BOOL CVideoPaneDlg::PreTranslateMessage(MSG* msg) {
  // Enter and Escape are consumed here, because a dialog's default handling would take them as OK
  // and Cancel and could close the pane.
  if (msg->message == WM_KEYDOWN && msg->wParam == 13) return TRUE;
  if (msg->message == WM_KEYDOWN && msg->wParam == 27) {
    if (owner_) owner_->SendMessage(kPaneEscape, reinterpret_cast<WPARAM>(this), 0);
    return TRUE;
  }
  return CDialog::PreTranslateMessage(msg);
}

// Clicks that land on the pane itself are reported just like those on the video area.
LRESULT CVideoPaneDlg::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
      AreaMouse(message);
      return 0;
    case kPaneWantsPicture:
      Forward(message, 0);
      return 0;
    default:
      return CDialog::WindowProc(message, wparam, lparam);
  }
}

}  // namespace vx::ui
