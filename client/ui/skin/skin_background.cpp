/*
 * Holds the skin bitmaps, the skin's text scale and the picture a window is painted with.
 * CRTSkinBitmaps owns its bitmaps and lends raw pointers to the one shared FrameSkin, which its
 * destructor takes back. CRTSkinBackground works in two units: picture pixels for the source
 * rectangles and window pixels for what it draws, joined by scale_x_ and scale_y_. Attach and
 * SetSize set those scales; Draw and GetScaledRect only read them.
 */
#include "skin_background.h"

#include <QFontInfo>
#include <algorithm>

#include "skin_loaders.h"
#include "client_base/skin_files.h"
#include "vx/ui/system.h"

namespace vx::ui {

namespace {

// The skin bitmap ids of the frame and the controls.
enum : u32 {
  kTreeBack = 321, kTab = 349, kTabBottom = 350, kCaptionActive = 363, kCaptionInactive = 364,
};
// The ids run across the buttons: 351, 352 and 353 are the normal looks of minimise, maximise and
// close, 354 to 356 their hover looks, 357 to 359 the pressed ones. Restore has 360 to 362 to
// itself.
constexpr std::array<u32, 3> kMinimise = {351, 354, 357}, kMaximise = {352, 355, 358},
                             kRestore = {360, 361, 362}, kClose = {353, 356, 359};

// DrawTitle and MeasureTitle must use the same font, or the measured width would not fit the drawn
// text.
const QFont& TitleFont() {
  static const QFont font = [] {
    QFont f = CaptionFont();
    f.setPixelSize(11);
    return f;
  }();
  return font;
}

}  // namespace

namespace {
double g_text_scale = 1.0;
}  // namespace

// Zero, a negative scale and NaN all fail the comparison and give 1.
void SetSkinTextScale(double scale) { g_text_scale = scale > 0 ? scale : 1.0; }
double SkinTextScale() { return g_text_scale; }

int SkinTextPixels(int pixels, int room) {
  // Adding 0.5 rounds to the nearest pixel: 13 pixels at scale 1.5 become 20. A room of 16 then
  // cuts that to 16, while a room of 10 gives the designed 13.
  const int grown = int(pixels * g_text_scale + 0.5);
  // Never below the designed size: a tight layout keeps what it had.
  return room > 0 ? std::max(pixels, std::min(grown, room)) : grown;
}

BOOL CreateSkinTextFont(CFont& font, const QFont& base, int room) {
  // QFontInfo tells the pixel size in use even for a font set in points, whose own pixelSize() is
  // -1.
  const int pixels = QFontInfo(base).pixelSize();
  const int grown = SkinTextPixels(pixels, room);
  if (grown == pixels) return FALSE;
  LOGFONT lf;
  // A negative LOGFONT height counts the characters alone, a positive one the whole cell.
  lf.lfHeight = -grown;
  lf.lfWeight = base.weight() >= QFont::Bold ? 700 : 400;
  lf.lfItalic = base.italic();
  lf.lfFaceName = base.family().toStdU16String();
  return font.CreateFontIndirect(lf);
}

FrameSkin& GlobalFrameSkin() {
  static FrameSkin skin;
  return skin;
}

std::unique_ptr<CBitmap> CRTSkinBitmaps::LoadSkinBitmapById(u32 id) {
  auto bitmap = std::make_unique<CBitmap>();
  if (!LoadSkinBitmap(*bitmap, id)) return nullptr;
  return bitmap;
}

void CRTSkinBitmaps::Load() {
  tree_back_ = LoadSkinBitmapById(kTreeBack);
  tab_ = LoadSkinBitmapById(kTab);
  tab_bottom_ = LoadSkinBitmapById(kTabBottom);
  caption_active_ = LoadSkinBitmapById(kCaptionActive);
  caption_inactive_ = LoadSkinBitmapById(kCaptionInactive);
  FrameSkin& frame = GlobalFrameSkin();
  auto group = [](std::array<std::unique_ptr<CBitmap>, 3>& bitmaps, const std::array<u32, 3>& ids,
                  std::array<const CBitmap*, 3>& out) {
    for (std::size_t i = 0; i < 3; ++i) {
      // A bitmap that fails to load leaves null at its own index, so the other looks keep their
      // places.
      bitmaps[i] = LoadSkinBitmapById(ids[i]);
      out[i] = bitmaps[i].get();
    }
  };
  group(minimise_, kMinimise, frame.minimise);
  group(maximise_, kMaximise, frame.maximise);
  group(restore_, kRestore, frame.restore);
  group(close_, kClose, frame.close);
  frame.caption_active = caption_active_.get();
  frame.caption_inactive = caption_inactive_.get();
  frame.colours = {RGB(0, 72, 241), RGB(0, 62, 221), RGB(0, 29, 161), RGB(0, 19, 140)};
}

CRTSkinBitmaps::~CRTSkinBitmaps() {
  // The frame must not keep bitmaps that are gone.
  FrameSkin& frame = GlobalFrameSkin();
  // The active caption shows whose bitmaps the frame holds: once another set has loaded its own,
  // this one must not wipe them. This body runs before the members are destroyed, so the frame
  // lets go in time.
  if (frame.caption_active == caption_active_.get()) frame = FrameSkin();
}

BOOL CRTSkinBackground::Attach(CWnd* window, u32 picture_id, int cx, int cy, BOOL centred) {
  if (!window) return FALSE;
  picture_.Release();
  pic_w_ = pic_h_ = 0;
  LoadPictureFile(picture_, picture_id, &pic_w_, &pic_h_);
  width_ = cx == -1 ? pic_w_ : cx;
  // A picture width of 0 must not reach the division. An 800-pixel picture on a 1200-pixel window
  // gives 1.5.
  scale_x_ = cx == -1 || pic_w_ == 0 ? 1.0 : double(cx) / pic_w_;
  height_ = cy == -1 ? pic_h_ : cy;
  scale_y_ = cy == -1 || pic_h_ == 0 ? 1.0 : double(cy) / pic_h_;
  if (!centred) {
    const QRect g = window->GetWidget()->geometry();
    window->MoveWindow(g.x(), g.y(), width_, height_, FALSE);
  } else {
    window->MoveWindow((GetSystemMetrics(SM_CXSCREEN) - width_) / 2,
                       (GetSystemMetrics(SM_CYSCREEN) - height_) / 2, width_, height_, TRUE);
    CRgn region;
    region.CreateRoundRectRgn(0, 0, width_ + 1, height_ + 1, 5, 5);
    window->SetWindowRgn(&region, TRUE);
  }
  // Set after the move, so on a first Attach a paint that MoveWindow sets off finds attached_
  // still FALSE and Draw does nothing.
  window_ = window;
  if (const QImage* icon = reinterpret_cast<const QImage*>(window->SendMessage(WM_GETICON, 0)))
    icon_ = *icon;
  attached_ = TRUE;
  return TRUE;
}

CRect CRTSkinBackground::PictureWall() const {
  const SkinLayout& l = GlobalSkinLayout();
  const CRect from = has_fixed_wall_ ? fixed_wall_ : CRect(l.imageleft, l.imagetop, l.imageright, l.imagebottom);
  // Keeps the source rectangles of Draw's bands inside the picture; without a picture the wall is
  // empty. Edges given in the wrong order are swapped afterwards.
  CRect wall(std::clamp(from.left, 0, pic_w_), std::clamp(from.top, 0, pic_h_),
             std::clamp(from.right, 0, pic_w_), std::clamp(from.bottom, 0, pic_h_));
  wall.NormalizeRect();
  return wall;
}

void CRTSkinBackground::GetScaledRect(CRect* rect, BOOL full_screen) const {
  if (!rect) return;
  if (full_screen) {
    *rect = CRect(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    return;
  }
  // The casts cut fractions off: a left edge of 101 at scale 1.5 is 151.5 and becomes 151.
  const CRect w = PictureWall();
  *rect = CRect(int(w.left * scale_x_), int(w.top * scale_y_), int(w.right * scale_x_),
                int(w.bottom * scale_y_));
}

void CRTSkinBackground::Draw(CDC* dc, BOOL whole, int x, int y) {
  if (!attached_ || !dc) return;
  if (whole) {
    picture_.Render(dc, x, y, width_, height_, 0, 0, pic_w_, pic_h_);
    return;
  }
  // The inner edges come from GetScaledRect, so the bands end exactly where a pane placed by that
  // method begins. Top and bottom bands take the full width, the side bands only the wall's
  // height, so no two overlap.
  CRect v;
  GetScaledRect(&v, FALSE);
  const CRect p = PictureWall();
  auto band = [&](const CRect& to, const CRect& from) {
    if (!to.IsRectEmpty() && !from.IsRectEmpty())
      picture_.Render(dc, to.left, to.top, to.Width(), to.Height(), from.left, from.top, from.Width(), from.Height());
  };
  band(CRect(0, 0, width_, v.top), CRect(0, 0, pic_w_, p.top));
  band(CRect(0, v.bottom, width_, height_), CRect(0, p.bottom, pic_w_, pic_h_));
  band(CRect(0, v.top, v.left, v.bottom), CRect(0, p.top, p.left, p.bottom));
  band(CRect(v.right, v.top, width_, v.bottom), CRect(p.right, p.top, pic_w_, p.bottom));
}

CRect CRTSkinBackground::IconRect() const {
  if (has_fixed_icon_) return fixed_icon_;
  const SkinLayout& l = GlobalSkinLayout();
  return CRect(l.iconleft, l.icontop, l.iconright, l.iconbottom);
}

void CRTSkinBackground::DrawTitle(CDC* dc) {
  if (!dc || !window_) return;
  const CRect icon = IconRect();
  if (!icon_.isNull()) dc->DrawIcon(icon.left, icon.top, icon.Width(), icon.Height(), icon_);
  QPainter* p = dc->painter();
  if (!p) return;
  CRect r;
  MeasureTitle(&r);
  // Centres the text on the icon's height: a 16-pixel icon and 14-pixel text start the text 1
  // pixel below the icon's top.
  const int y = icon.top + (icon.Height() - r.Height()) / 2;
  p->setFont(TitleFont());
  p->setPen(QColor(255, 255, 255));
  p->drawText(QRect(r.left, y, r.Width(), r.Height()), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
              ToQString(window_->GetWindowText()));
}

void CRTSkinBackground::MeasureTitle(CRect* rect) const {
  if (!rect) return;
  const CRect icon = IconRect();
  const QFontMetrics fm(TitleFont());
  const QString title = window_ ? ToQString(window_->GetWindowText()) : QString();
  *rect = CRect(icon.right + 2, icon.top, icon.right + 2 + fm.horizontalAdvance(title), icon.top + fm.height());
}

// A single -1 is enough to bring back the picture's size on both axes, whereas Attach treats each
// axis by itself. The window is only repainted, not resized.
void CRTSkinBackground::SetSize(int cx, int cy) {
  if (cx != -1 && cy != -1) {
    width_ = cx, height_ = cy;
    scale_x_ = pic_w_ ? double(cx) / pic_w_ : 1.0;
    scale_y_ = pic_h_ ? double(cy) / pic_h_ : 1.0;
  } else {
    width_ = pic_w_, height_ = pic_h_;
    scale_x_ = scale_y_ = 1.0;
  }
  if (window_) window_->Invalidate();
}

}  // namespace vx::ui
