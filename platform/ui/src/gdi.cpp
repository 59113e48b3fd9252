/*
 * Recreates GDI drawing on QPainter, holding to whole pixels and GDI's own rules for edges,
 * hatches and stretches. A device context either borrows a painter or, as a memory context, keeps
 * one open on the selected bitmap. Drawing calls fetch it through painter(), which puts clip, mode
 * and opacity back to a known state, and then set the mode they need. Picture copies work out the
 * visible part first, try to write it directly, and otherwise build the pixels with StretchSource
 * and lay them down with Combine. Selected objects are held by pointer and stay the caller's.
 */
#include "vx/ui/gdi.h"

#include <cstring>

#include <QFontMetrics>
#include <QTextOption>
#include <cmath>
#include <vector>

#include "vx/ui/system.h"

namespace vx::ui {

QColor ToQColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }
COLORREF FromQColor(const QColor& c) { return RGB(c.red(), c.green(), c.blue()); }
// CRect's right and bottom lie one past the last pixel, while QRect::right() is the last pixel
// itself. Converting by width and height, here and back, avoids the difference: 0 to 10 stays 10
// wide.
QRect ToQRect(const CRect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }
CRect FromQRect(const QRect& r) { return CRect(r.x(), r.y(), r.x() + r.width(), r.y() + r.height()); }
QString ToQString(const std::u16string& s) { return QString::fromStdU16String(s); }
std::u16string FromQString(const QString& s) { return s.toStdU16String(); }

namespace {

constexpr QRgb kBlack = 0xFF000000u, kWhite = 0xFFFFFFFFu;

// COLORREF has red in its low byte and QRgb has blue there, so the channels are taken apart. qRgb
// sets alpha to 255, which lets the result be compared with a whole opaque pixel.
QRgb ToRgb(COLORREF c) { return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)); }
COLORREF FromRgb(QRgb p) { return RGB(qRed(p), qGreen(p), qBlue(p)); }

// Each destination index maps to the source index whose span holds its centre.
// The source pixel of each destination pixel from first to first + count - 1 of dst.
std::vector<int> NearestMap(int first, int count, int dst, int src_start, int src_len) {
  std::vector<int> map(std::size_t(std::max(count, 0)));
  // Doubling both sides of the division keeps the half-pixel centre in integers, and 64 bits hold
  // the product. Stretching 2 pixels to 4 gives 0, 0, 1, 1. The map does not step back for a
  // positive src_len, so its first and last entries bound the rest; callers check just those two.
  for (int i = 0; i < count; ++i)
    map[std::size_t(i)] = src_start + int((i64(2 * (first + i) + 1) * src_len) / (2 * i64(dst)));
  return map;
}

// count pixels of a row enlarged twice from in (its first pixel in[0]); odd: the row starts on
// the second copy of in[0].
void DoubleRow(QRgb* row, int count, const QRgb* in, bool odd) {
  int i = 0;
  // A row of 4 from A, B, C with odd set becomes A, B, B, C: the lone copy first, then pairs, then
  // the first half of the pair that does not fit.
  if (odd && count > 0) row[i++] = *in++ | 0xFF000000u;
  for (; i + 1 < count; i += 2) {
    const u64 one = *in++ | 0xFF000000u;
    // Both halves are equal, so byte order does not matter; memcpy is used since row + i need not
    // be aligned for 64 bits.
    const u64 pair = one | one << 32;
    std::memcpy(row + i, &pair, sizeof pair);
  }
  if (i < count) row[i] = *in | 0xFF000000u;
}

// The rows of a nearest-neighbour stretch of a colour image, every pixel read inside it: row j
// at first + j * stride from source row ys[j], its pixel i from column xs[i]. Unscaled, rows are
// copied whole; doubled (200 %), the map is xs[0] + (i + odd) / 2 and each source pixel is
// written as one pair, which is what a gather through the map costs twice over; enlarged, a
// source row that lands on several rows in a row is copied from the one just made.
void StretchColourRows(uchar* first, std::size_t stride, const QImage& s, const std::vector<int>& xs,
                       const std::vector<int>& ys, bool unscaled, bool doubled, bool odd) {
  const int w = int(xs.size());
  const std::size_t bytes = std::size_t(w) * sizeof(QRgb);
  for (std::size_t j = 0; j < ys.size(); ++j) {
    QRgb* row = reinterpret_cast<QRgb*>(first + j * stride);
    if (j > 0 && ys[j] == ys[j - 1]) {
      std::memcpy(row, first + (j - 1) * stride, bytes);
      continue;
    }
    const QRgb* in = reinterpret_cast<const QRgb*>(s.constScanLine(ys[j]));
    // The next source row is asked for while this one is written: a large picture's rows come
    // from memory, each a short run the processor does not see coming.
    for (std::size_t k = j + 1; k < ys.size(); ++k) {
      if (ys[k] == ys[j]) continue;
      const uchar* next = s.constScanLine(ys[k]) + std::size_t(xs.front()) * sizeof(QRgb);
      const std::size_t span = std::size_t(xs.back() - xs.front() + 1) * sizeof(QRgb);
      for (std::size_t b = 0; b < span; b += 64) __builtin_prefetch(next + b);
      break;
    }
    if (unscaled) {
      std::memcpy(row, in + xs.front(), bytes);
      // A source in ARGB32 may carry other alpha values, while RGB32 pixels are to have 255.
      for (int i = 0; i < w; ++i) row[i] |= 0xFF000000u;
    } else if (doubled) {
      DoubleRow(row, w, in + xs.front(), odd);
    } else {
      const int* map = xs.data();
      for (int i = 0; i < w; ++i) row[i] = in[map[i]] | 0xFF000000u;
    }
  }
}

bool HatchBit(int hatch, int x, int y) {
  // x and y are places in an 8 by 8 tile, 0 to 7, so the falling diagonal is x == y and the rising
  // one x + y == 7.
  const bool h = y == 0, v = x == 0, f = x == y, b = x + y == 7;
  switch (hatch) {
    case HS_HORIZONTAL: return h;
    case HS_VERTICAL: return v;
    case HS_FDIAGONAL: return f;
    case HS_BDIAGONAL: return b;
    case HS_CROSS: return h || v;
    case HS_DIAGCROSS: return f || b;
    default: return false;
  }
}

QRegion RowsRegion(int l, int t, int w, int h, const std::vector<int>& inset) {
  // Rows with the same inset are joined into one rectangle. With w 10 and insets 2, 1, 1, 0 the
  // result is a row 6 wide, two rows 8 wide and a row 10 wide, which keeps the region small.
  QRegion region;
  int start = 0;
  for (int y = 1; y <= h; ++y) {
    if (y < h && inset[std::size_t(y)] == inset[std::size_t(start)]) continue;
    const int in = inset[std::size_t(start)];
    if (w - 2 * in > 0) region += QRect(l + in, t + start, w - 2 * in, y - start);
    start = y;
  }
  return region;
}

// Insets of an ellipse's rows: a row at distance dy from the ellipse's centre line is cut by
// a - a * sqrt(1 - (dy / b)^2), rounded.
int EllipseInset(double a, double b, double dy) {
  // With a and b 5 and dy 4.5, q is 0.19 and the inset 5 - 5 * 0.436 = 2.82, rounded to 3. b must
  // not be 0.
  const double q = 1.0 - (dy / b) * (dy / b);
  return int(std::floor(a - a * std::sqrt(std::max(0.0, q)) + 0.5));
}

}  // namespace

// ---- objects --------------------------------------------------------------------------------

BOOL CBitmap::CreateCompatibleBitmap(CDC*, int width, int height) {
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return FALSE;
  image_ = QImage(width, height, QImage::Format_RGB32);
  image_.fill(kBlack);
  mono_ = false;
  return TRUE;
}

BOOL CBitmap::CreateBitmap(int width, int height, UINT, UINT bits_per_pixel) {
  if (!CreateCompatibleBitmap(nullptr, width, height)) return FALSE;
  // A monochrome bitmap is stored in 32 bits too; the flag is what makes StretchSource translate
  // colours when copying to or from it.
  mono_ = bits_per_pixel == 1;
  return TRUE;
}

BOOL CBitmap::Attach(const QImage& image) {
  if (image.isNull()) return FALSE;
  // Scan lines are read as QRgb elsewhere, so a foreign format has to be converted on the way in.
  image_ = image.convertToFormat(QImage::Format_RGB32);
  mono_ = false;
  return TRUE;
}

BOOL CBitmap::DeleteObject() {
  const bool had = !image_.isNull();
  image_ = QImage();
  mono_ = false;
  return had;
}

BOOL CBrush::CreateSolidBrush(COLORREF color) {
  kind_ = Kind::kSolid, color_ = color;
  return TRUE;
}

bool HatchPixel(int hatch, int x, int y) { return HatchBit(hatch, x & 7, y & 7); }

BOOL CBrush::CreateHatchBrush(int hatch, COLORREF color) {
  kind_ = Kind::kHatch, color_ = color, hatch_ = hatch;
  return TRUE;
}

CBrush* CBrush::NullBrush() {
  static CBrush none;
  return &none;
}

BOOL CPen::CreatePen(int style, int width, COLORREF color) {
  style_ = style, width_ = std::max(width, 1), color_ = color;
  return TRUE;
}

BOOL CFont::CreateFontIndirect(const LOGFONT& lf) {
  lf_ = lf;
  valid_ = true;
  return TRUE;
}

BOOL CFont::CreatePointFont(int tenths, const std::u16string& face) {
  LOGFONT lf;
  // Tenths of a point at 96 dots per inch, rounded: 90 gives (8640 + 360) / 720 = 12. The minus
  // sign marks a character height, which ToQFont uses as pixels unchanged.
  lf.lfHeight = -((tenths * 96 + 360) / 720);
  lf.lfFaceName = face;
  return CreateFontIndirect(lf);
}

BOOL CFont::GetLogFont(LOGFONT* lf) const {
  if (!valid_ || !lf) return FALSE;
  *lf = lf_;
  return TRUE;
}

QFont CFont::ToQFont() const {
  QFont f = DefaultGuiFont();
  if (!valid_) return f;
  if (!lf_.lfFaceName.empty()) f.setFamily(QString::fromStdU16String(lf_.lfFaceName));
  // Negative is a character height taken as it is; positive is a cell height, so 16 becomes 16 * 7
  // / 8 = 14.
  if (lf_.lfHeight < 0) {
    f.setPixelSize(-lf_.lfHeight);
  } else if (lf_.lfHeight > 0) {
    // A cell height: the character height is the cell less its internal leading.
    f.setPixelSize(std::max(1, lf_.lfHeight * 7 / 8));
  }
  f.setWeight(lf_.lfWeight >= 600 ? QFont::Bold : QFont::Normal);
  f.setItalic(lf_.lfItalic != 0);
  f.setUnderline(lf_.lfUnderline != 0);
  f.setStrikeOut(lf_.lfStrikeOut != 0);
  return f;
}

BOOL CRgn::CreateRectRgn(int l, int t, int r, int b) {
  SetRegion(QRegion(QRect(QPoint(std::min(l, r), std::min(t, b)),
                          QSize(std::abs(r - l), std::abs(b - t)))));
  return TRUE;
}

BOOL CRgn::CreateRoundRectRgn(int l, int t, int r, int b, int w, int h) {
  if (r < l) std::swap(l, r);
  if (b < t) std::swap(t, b);
  // The last column and row are left out: 0 to 10 covers 9 pixels, and CreateEllipticRgn does the
  // same.
  const int width = r - l - 1, height = b - t - 1;
  if (width <= 0 || height <= 0) {
    SetRegion(QRegion());
    return TRUE;
  }
  // w and h are the full axes of the corner ellipse, held to the rectangle so that opposite
  // corners cannot overlap.
  w = std::clamp(w, 0, width), h = std::clamp(h, 0, height);
  const double a = w / 2.0, bb = h / 2.0;
  std::vector<int> inset(std::size_t(height), 0);
  if (w > 1 && h > 1) {
    for (int y = 0; y < height; ++y) {
      // dy stays -1 for rows between the corners, which keep inset 0. With h 10 and height 30, row
      // 0 is 4.5 from the corner's centre line, row 25 is 0.5 away and row 29 is 4.5 again.
      double dy = -1;
      if (y < bb) dy = bb - (y + 0.5);
      else if (y >= height - bb) dy = (y + 0.5) - (height - bb);
      if (dy > 0) inset[std::size_t(y)] = EllipseInset(a, bb, dy);
    }
  }
  SetRegion(RowsRegion(l, t, width, height, inset));
  return TRUE;
}

BOOL CRgn::CreateEllipticRgn(int l, int t, int r, int b) {
  if (r < l) std::swap(l, r);
  if (b < t) std::swap(t, b);
  const int width = r - l - 1, height = b - t - 1;
  if (width <= 0 || height <= 0) {
    SetRegion(QRegion());
    return TRUE;
  }
  std::vector<int> inset(static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y)
    inset[std::size_t(y)] = EllipseInset(width / 2.0, height / 2.0, std::abs(height / 2.0 - (y + 0.5)));
  SetRegion(RowsRegion(l, t, width, height, inset));
  return TRUE;
}

// The result is worked out before it is stored, so this region may be one of its own operands.
// Only RGN_COPY can do without b.
int CRgn::CombineRgn(const CRgn* a, const CRgn* b, int mode) {
  if (!a || (mode != RGN_COPY && !b)) return RGN_ERROR;
  switch (mode) {
    case RGN_AND: region_ = a->region_.intersected(b->region_); break;
    case RGN_OR: region_ = a->region_.united(b->region_); break;
    case RGN_XOR: region_ = a->region_.xored(b->region_); break;
    case RGN_DIFF: region_ = a->region_.subtracted(b->region_); break;
    case RGN_COPY: region_ = a->region_; break;
    default: return RGN_ERROR;
  }
  valid_ = true;
  return region_.isEmpty() ? NULLREGION : region_.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

int CRgn::OffsetRgn(int dx, int dy) {
  region_.translate(dx, dy);
  return region_.isEmpty() ? NULLREGION : region_.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

int CRgn::GetRgnBox(CRect* box) const {
  if (!valid_) return RGN_ERROR;
  if (box) *box = region_.isEmpty() ? CRect() : FromQRect(region_.boundingRect());
  return region_.isEmpty() ? NULLREGION : region_.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

BOOL CRgn::DeleteObject() {
  const bool had = valid_;
  region_ = QRegion();
  valid_ = false;
  return had;
}

// ---- device context -------------------------------------------------------------------------

CDC::CDC() = default;

// A borrowed painter: own_painter_ stays null, so the destructor neither ends nor deletes it.
CDC::CDC(QPainter* painter) : painter_(painter) {}

// The painter is open on the selected bitmap's image, so the bitmap has to outlive the context or
// be selected out first.
CDC::~CDC() { EndMemoryPainter(); }

// A fresh memory context has no painter, and drawing calls fail, until a bitmap is selected.
BOOL CDC::CreateCompatibleDC(CDC*) {
  EndMemoryPainter();
  memory_ = true;
  bitmap_ = nullptr;
  painter_ = nullptr;
  return TRUE;
}

BOOL CDC::DeleteDC() {
  EndMemoryPainter();
  bitmap_ = nullptr;
  painter_ = nullptr;
  memory_ = false;
  return TRUE;
}

void CDC::BeginMemoryPainter() {
  if (!memory_ || !bitmap_ || bitmap_->IsNull()) return;
  own_painter_ = std::make_unique<QPainter>(&bitmap_->image());
  painter_ = own_painter_.get();
}

void CDC::EndMemoryPainter() {
  if (own_painter_) {
    own_painter_->end();
    own_painter_.reset();
    painter_ = nullptr;
  }
}

// Fetch the painter before setting a composition mode, and again for the next drawing: the reset
// here stops XOR modes or temporary clips of one call from reaching the next. Helpers such as
// FillPixels call it too, and so undo a mode set earlier.
QPainter* CDC::painter() {
  if (!painter_) return nullptr;
  painter_->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform, false);
  painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter_->setOpacity(1.0);
  if (has_clip_) painter_->setClipRegion(clip_);
  else painter_->setClipping(false);
  return painter_;
}

// The painter on the old bitmap is ended before one is opened on the new. Outside a memory context
// nothing is selected and null comes back.
CBitmap* CDC::SelectObject(CBitmap* bitmap) {
  CBitmap* old = bitmap_;
  if (!memory_) return nullptr;
  EndMemoryPainter();
  bitmap_ = bitmap;
  BeginMemoryPainter();
  return old;
}

// The previous pointer is returned so that the caller can restore it. Null is allowed and brings
// back the default font; any other object has to live as long as it is selected.
CFont* CDC::SelectObject(CFont* font) { return std::exchange(font_, font); }
CPen* CDC::SelectObject(CPen* pen) { return std::exchange(pen_, pen); }
CBrush* CDC::SelectObject(CBrush* brush) { return std::exchange(brush_, brush); }
COLORREF CDC::SetTextColor(COLORREF c) { return std::exchange(text_color_, c); }
COLORREF CDC::SetBkColor(COLORREF c) { return std::exchange(bk_color_, c); }
int CDC::SetBkMode(int mode) { return std::exchange(bk_mode_, mode); }

int CDC::SelectClipRgn(const CRgn* rgn) {
  if (!rgn) {
    has_clip_ = false;
    clip_ = QRegion();
    return SIMPLEREGION;
  }
  has_clip_ = true;
  clip_ = rgn->region();
  return clip_.isEmpty() ? NULLREGION : clip_.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

int CDC::IntersectClipRect(const CRect& rect) {
  const QRegion r(ToQRect(rect));
  clip_ = has_clip_ ? clip_.intersected(r) : r;
  has_clip_ = true;
  return clip_.isEmpty() ? NULLREGION : SIMPLEREGION;
}

int CDC::GetClipBox(CRect* rect) const {
  QRect box;
  // The paint box, where set, wins over the size of the bitmap or device. With none of them the
  // box is empty and NULLREGION results.
  if (has_paint_box_) box = ToQRect(paint_box_);
  else if (memory_) box = bitmap_ && !bitmap_->IsNull() ? bitmap_->image().rect() : QRect();
  else if (painter_ && painter_->device()) box = QRect(0, 0, painter_->device()->width(), painter_->device()->height());
  QRegion visible(box);
  if (has_clip_) visible = visible.intersected(clip_);
  if (rect) *rect = visible.isEmpty() ? CRect() : FromQRect(visible.boundingRect());
  return visible.isEmpty() ? NULLREGION : visible.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

int CDC::SetROP2(int mode) {
  if (mode != R2_COPYPEN && mode != R2_NOTXORPEN) return 0;
  return std::exchange(rop2_, mode);
}

void CDC::PenPixels(const QRect& r, COLORREF c) {
  if (rop2_ == R2_COPYPEN) return FillPixels(r, c);
  QPainter* p = painter();
  if (!p || r.isEmpty()) return;
  // The result per bit is NOT (pen XOR screen): a black pen turns 0x30 into 0xCF and, drawn again,
  // back into 0x30, so a second drawing erases the first.
  p->setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
  p->fillRect(r, QColor::fromRgb(ToRgb(c)));
}

// step counts pixels from the start of the line or outline, drawn or not, so a dotted pen shows 0
// to 2, skips 3 to 5 and begins again at 6.
bool CDC::PenDotOn(int step) const {
  // The cosmetic pens' patterns: dashes of 18 on and 6 off, dots of 3 and 3.
  if (!pen_ || pen_->width() > 1) return true;
  if (pen_->style() == PS_DOT) return step % 6 < 3;
  if (pen_->style() == PS_DASH) return step % 24 < 18;
  return true;
}

void CDC::OutlineOnce(const CRect& rect, COLORREF c) {
  // Clockwise from the top-left corner, each pixel once, the pattern running on around it.
  const int l = rect.left, t = rect.top, r = rect.right - 1, b = rect.bottom - 1;
  int step = 0;
  auto dot = [&](int x, int y) {
    if (PenDotOn(step++)) PenPixels(QRect(x, y, 1, 1), c);
  };
  for (int x = l; x <= r; ++x) dot(x, t);
  for (int y = t + 1; y <= b; ++y) dot(r, y);
  // A rectangle one pixel high or wide has a single edge there, and a second pass would undo an
  // inverted one. For 4 by 3 the four loops give 4 + 2 + 3 + 1 = 10 pixels.
  if (b > t)
    for (int x = r - 1; x >= l; --x) dot(x, b);
  if (r > l)
    for (int y = b - 1; y > t; --y) dot(l, y);
}

void CDC::FillPixels(const QRect& r, COLORREF c) {
  QPainter* p = painter();
  if (!p || r.isEmpty()) return;
  p->setCompositionMode(QPainter::CompositionMode_Source);
  p->fillRect(r, QColor::fromRgb(ToRgb(c)));
}

void CDC::FillSolidRect(const CRect& rect, COLORREF color) {
  bk_color_ = color;
  CRect r = rect;
  r.NormalizeRect();
  FillPixels(ToQRect(r), color);
}

int CDC::FillRect(const CRect& rect, const CBrush* brush) {
  QPainter* p = painter();
  if (!p || !brush || brush->IsNull() || rect.IsRectEmpty()) return 0;
  if (!brush->IsHatch()) {
    FillPixels(ToQRect(rect), brush->color());
    return 1;
  }
  QImage tile(8, 8, QImage::Format_ARGB32);
  // A background of 0 has alpha 0, so in transparent mode the gaps of the hatch leave the picture
  // under them as it is.
  const QRgb fg = ToRgb(brush->color()), bg = bk_mode_ == OPAQUE ? ToRgb(bk_color_) : 0u;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) tile.setPixel(x, y, HatchBit(brush->hatch(), x, y) ? fg : bg);
  p->setBrushOrigin(0, 0);
  p->fillRect(ToQRect(rect), QBrush(tile));
  return 1;
}

BOOL CDC::Rectangle(const CRect& rect) {
  if (rect.IsRectEmpty()) return FALSE;
  if (!pen_) {
    // The default pen is black.
    CPen black(PS_SOLID, 1, 0);
    CPen* old = SelectObject(&black);
    Rectangle(rect);
    SelectObject(old);
    return TRUE;
  }
  const bool outline = pen_ && pen_->style() != PS_NULL;
  CRect inside = rect;
  const CBrush* brush = brush_ ? brush_ : GetSysColorBrush(COLOR_WINDOW);
  // Fill and outline must not share pixels: in the XOR mode a pixel touched by both would be
  // combined twice.
  if (outline) inside.DeflateRect(1, 1);
  if (rop2_ != R2_COPYPEN && brush && !brush->IsNull() && !brush->IsHatch()) {
    if (!inside.IsRectEmpty()) PenPixels(ToQRect(inside), brush->color());
  } else {
    FillRect(inside, brush);
  }
  // Inverting or patterned outlines need one visit per pixel; a solid copy can overlap at the
  // corners, which the four strips below do.
  if (outline && (rop2_ != R2_COPYPEN || pen_->style() != PS_SOLID)) {
    OutlineOnce(rect, pen_->color());
  } else if (outline) {
    const COLORREF c = pen_->color();
    FillPixels(QRect(rect.left, rect.top, rect.Width(), 1), c);
    FillPixels(QRect(rect.left, rect.bottom - 1, rect.Width(), 1), c);
    FillPixels(QRect(rect.left, rect.top, 1, rect.Height()), c);
    FillPixels(QRect(rect.right - 1, rect.top, 1, rect.Height()), c);
  }
  return TRUE;
}

void CDC::Draw3dRect(const CRect& r, COLORREF tl, COLORREF br) {
  const int x = r.left, y = r.top, cx = r.Width(), cy = r.Height();
  if (cx <= 0 || cy <= 0) return;
  // Top and left stop one short of the far corners; right and bottom run the full length.
  FillPixels(QRect(x, y, cx - 1, 1), tl);
  FillPixels(QRect(x, y, 1, cy - 1), tl);
  FillPixels(QRect(x + cx - 1, y, 1, cy), br);
  FillPixels(QRect(x, y + cy - 1, cx, 1), br);
  bk_color_ = br;
}

BOOL CDC::DrawEdge(CRect* rect, UINT edge, UINT flags) {
  if (!rect) return FALSE;
  CRect r = *rect;
  struct Ring {
    UINT raised, sunken;
    int raised_tl, raised_br, sunken_tl, sunken_br;
  };
  const Ring rings[2] = {
      {BDR_RAISEDOUTER, BDR_SUNKENOUTER, COLOR_3DLIGHT, COLOR_3DDKSHADOW, COLOR_3DSHADOW,
       COLOR_3DHILIGHT},
      {BDR_RAISEDINNER, BDR_SUNKENINNER, COLOR_3DHILIGHT, COLOR_3DSHADOW, COLOR_3DDKSHADOW,
       COLOR_3DLIGHT},
  };
  // The outer ring is drawn first and shrinks r, so the inner one falls just inside. A ring not
  // asked for takes no space; both rings on four sides turn 20 by 10 into 16 by 6.
  for (const Ring& ring : rings) {
    int tl_index = -1, br_index = -1;
    if (edge & ring.raised) tl_index = ring.raised_tl, br_index = ring.raised_br;
    else if (edge & ring.sunken) tl_index = ring.sunken_tl, br_index = ring.sunken_br;
    if (tl_index < 0 || r.IsRectEmpty()) continue;
    const COLORREF tl = GetSysColor(tl_index), br = GetSysColor(br_index);
    const int w = r.Width(), h = r.Height();
    if (flags & BF_TOP) FillPixels(QRect(r.left, r.top, w - 1, 1), tl);
    if (flags & BF_LEFT) FillPixels(QRect(r.left, r.top, 1, h - 1), tl);
    if (flags & BF_RIGHT) FillPixels(QRect(r.right - 1, r.top, 1, h), br);
    if (flags & BF_BOTTOM) FillPixels(QRect(r.left, r.bottom - 1, w, 1), br);
    if (flags & BF_LEFT) ++r.left;
    if (flags & BF_TOP) ++r.top;
    if (flags & BF_RIGHT) --r.right;
    if (flags & BF_BOTTOM) --r.bottom;
  }
  if ((flags & BF_MIDDLE) && !r.IsRectEmpty()) FillPixels(ToQRect(r), GetSysColor(COLOR_BTNFACE));
  if (flags & BF_ADJUST) *rect = r;
  return TRUE;
}

void CDC::DrawFocusRect(const CRect& r) {
  QPainter* p = painter();
  if (!p || r.IsRectEmpty()) return;
  // XOR with white inverts, so drawing the same rectangle again removes it.
  p->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  const QColor white(255, 255, 255);
  auto dot = [&](int x, int y) { p->fillRect(QRect(x, y, 1, 1), white); };
  for (int x = r.left; x < r.right; x += 2) {
    dot(x, r.top);
    // In a rectangle one pixel high both dots would fall on the same place and cancel.
    if (r.bottom - 1 > r.top) dot(x, r.bottom - 1);
  }
  // Starts at 2 because the corner dot is already drawn; the bottom row belongs to the loop above.
  for (int y = r.top + 2; y < r.bottom - 1; y += 2) {
    dot(r.left, y);
    if (r.right - 1 > r.left) dot(r.right - 1, y);
  }
}

CPoint CDC::MoveTo(int x, int y) { return std::exchange(position_, CPoint(x, y)); }

BOOL CDC::LineTo(int x1, int y1) {
  const CPoint from = position_;
  position_ = CPoint(x1, y1);
  QPainter* p = painter();
  if (!p) return FALSE;
  const COLORREF color = pen_ ? pen_->color() : 0;
  if (pen_ && pen_->style() == PS_NULL) return TRUE;
  if (pen_ && pen_->width() > 1) {
    p->setPen(QPen(ToQColor(color), pen_->width()));
    p->drawLine(from.x, from.y, x1, y1);
    return TRUE;
  }
  int x = from.x, y = from.y;
  const int dx = std::abs(x1 - x), dy = -std::abs(y1 - y);
  const int sx = x < x1 ? 1 : -1, sy = y < y1 ? 1 : -1;
  int err = dx + dy;
  // Stops before the end point, so joined lines do not draw the joint twice. From (0,0) to (4,2)
  // err starts at 2 and the pixels are (0,0), (1,1), (2,1) and (3,2).
  for (int step = 0; x != x1 || y != y1; ++step) {
    if (PenDotOn(step)) PenPixels(QRect(x, y, 1, 1), color);
    const int e2 = 2 * err;
    if (e2 >= dy) err += dy, x += sx;
    if (e2 <= dx) err += dx, y += sy;
  }
  return TRUE;
}

COLORREF CDC::SetPixel(int x, int y, COLORREF c) {
  FillPixels(QRect(x, y, 1, 1), c);
  return c;
}

COLORREF CDC::GetPixel(int x, int y) const {
  if (!memory_ || !bitmap_ || !bitmap_->image().rect().contains(x, y)) return kInvalidColor;
  return FromRgb(bitmap_->image().pixel(x, y));
}

QRect CDC::VisiblePart(int x, int y, int w, int h) const {
  CRect box;
  if (GetClipBox(&box) == NULLREGION) return QRect();
  // Relative to x, y: drawing 100 wide at x -10 into a box from 0 to 50 gives a part starting at
  // 10, 50 wide.
  return QRect(x, y, w, h).intersected(ToQRect(box)).translated(-x, -y);
}

// Builds the pixels of part, a piece of the full w by h result, so that a clipped and an unclipped
// stretch sample the same source pixels. src_bk is the source context's background colour; the
// text and background colours used are this context's.
QImage CDC::StretchSource(const QImage& s, bool mono, COLORREF src_bk, int sx, int sy, int sw,
                          int sh, int w, int h, const QRect& part) const {
  QImage out(part.width(), part.height(), QImage::Format_RGB32);
  const std::vector<int> xs = NearestMap(part.x(), part.width(), w, sx, sw),
                         ys = NearestMap(part.y(), part.height(), h, sy, sh);
  // Taken from the full sizes, before w and h are narrowed to the part.
  const bool unscaled = sw == w, doubled = w == 2 * sw;
  w = part.width(), h = part.height();
  // Also guards front() and back() below, which need non-empty maps.
  if (w <= 0 || h <= 0) return out;
  const bool to_colour = mono && !(bitmap_ && bitmap_->IsMonochrome());
  const bool to_mono = !mono && bitmap_ && bitmap_->IsMonochrome();
  if (!to_colour && !to_mono && xs.front() >= 0 && xs.back() < s.width() && ys.front() >= 0 &&
      ys.back() < s.height()) {
    // The common case, a colour picture wholly inside its source: no test per pixel.
    StretchColourRows(out.bits(), std::size_t(out.bytesPerLine()), s, xs, ys, unscaled, doubled,
                      part.x() & 1);
    return out;
  }
  const QRgb key = ToRgb(src_bk) & 0xFFFFFFu;
  const QRgb fg = ToRgb(text_color_), bg = ToRgb(bk_color_);
  for (int j = 0; j < h; ++j) {
    QRgb* row = reinterpret_cast<QRgb*>(out.scanLine(j));
    const int y = ys[std::size_t(j)];
    const QRgb* in = y >= 0 && y < s.height() ? reinterpret_cast<const QRgb*>(s.constScanLine(y)) : nullptr;
    for (int i = 0; i < w; ++i) {
      const int x = xs[std::size_t(i)];
      QRgb p = in && x >= 0 && x < s.width() ? in[x] : kBlack;
      // From monochrome to colour, black takes the text colour and the rest the background colour.
      // The other way, pixels in the source's background colour turn white and the rest black.
      if (to_colour) p = (p & 0xFFFFFFu) ? bg : fg;
      else if (to_mono) p = (p & 0xFFFFFFu) == key ? kWhite : kBlack;
      row[i] = p | 0xFF000000u;
    }
  }
  return out;
}

// Returns false with nothing drawn when the case does not fit, and the caller then goes by
// StretchSource and Combine.
bool CDC::CopyDirect(int x, int y, int w, int h, const QImage& s, int sx, int sy, int sw, int sh,
                     const QRect& part) {
  if (s.format() != QImage::Format_RGB32 || (bitmap_ && bitmap_->IsMonochrome())) return false;
  // A copy within one bitmap may overlap: the general path reads it whole first.
  if (bitmap_ && bitmap_->image().constBits() == s.constBits()) return false;
  QPainter* p = painter();
  if (!p) return false;
  if (sw == w && sh == h) {
    const QRect from(sx + part.x(), sy + part.y(), part.width(), part.height());
    if (!s.rect().contains(from)) return false;
    p->setCompositionMode(QPainter::CompositionMode_Source);
    p->drawImage(QPoint(x + part.x(), y + part.y()), s, from);
    return true;
  }
  // Rows are written past the painter: only into a memory bitmap of our own, where the clip is
  // at most one rectangle (the part is already inside the clip box).
  if (!memory_ || !bitmap_ || (has_clip_ && clip_.rectCount() > 1)) return false;
  QImage& d = bitmap_->image();
  const QRect to(x + part.x(), y + part.y(), part.width(), part.height());
  // On a shared image bits() would make a copy first and leave the open painter on the old pixels,
  // hence isDetached.
  if (d.format() != QImage::Format_RGB32 || !d.isDetached() || !d.rect().contains(to)) return false;
  const std::vector<int> xs = NearestMap(part.x(), part.width(), w, sx, sw),
                         ys = NearestMap(part.y(), part.height(), h, sy, sh);
  if (xs.front() < 0 || xs.back() >= s.width() || ys.front() < 0 || ys.back() >= s.height())
    return false;
  const std::size_t stride = std::size_t(d.bytesPerLine());
  // Doubling with an odd part.x() starts on a second copy: for 3, the map gives 7 / 4 = 1, and
  // source pixel 1 covers 2 and 3.
  StretchColourRows(d.bits() + std::size_t(to.y()) * stride + std::size_t(to.x()) * sizeof(QRgb),
                    stride, s, xs, ys, sw == w, w == 2 * sw, part.x() & 1);
  return true;
}

BOOL CDC::BitBlt(int x, int y, int w, int h, const CDC* src, int sx, int sy, u32 rop) {
  return StretchBlt(x, y, w, h, src, sx, sy, w, h, rop);
}

BOOL CDC::StretchBlt(int x, int y, int w, int h, const CDC* src, int sx, int sy, int sw, int sh,
                     u32 rop) {
  QPainter* p = painter();
  if (!p || w <= 0 || h <= 0) return FALSE;
  if (rop == BLACKNESS || rop == WHITENESS) {
    FillPixels(QRect(x, y, w, h), rop == BLACKNESS ? RGB(0, 0, 0) : RGB(255, 255, 255));
    return TRUE;
  }
  if (!src || !src->bitmap_ || src->bitmap_->IsNull() || sw <= 0 || sh <= 0) return FALSE;
  // Only what can land is computed: a large stretch into a small bitmap costs the bitmap.
  const QRect part = VisiblePart(x, y, w, h);
  if (part.isEmpty()) return TRUE;
  if (rop == SRCCOPY && !src->bitmap_->IsMonochrome() &&
      CopyDirect(x, y, w, h, src->bitmap_->image(), sx, sy, sw, sh, part))
    return TRUE;
  return Combine(x + part.x(), y + part.y(),
                 StretchSource(src->bitmap_->image(), src->bitmap_->IsMonochrome(), src->bk_color_,
                               sx, sy, sw, sh, w, h, part), rop);
}

BOOL CDC::StretchImage(int x, int y, int w, int h, const QImage& image, int sx, int sy, int sw,
                       int sh, u32 rop) {
  if (!painter() || w <= 0 || h <= 0 || image.isNull() || sw <= 0 || sh <= 0) return FALSE;
  // Both formats hold a QRgb per pixel, which StretchColourRows reads; others are converted first.
  // Alpha is dropped, not blended.
  const QImage& rgb = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32
                          ? image : image.convertToFormat(QImage::Format_RGB32);
  const QRect part = VisiblePart(x, y, w, h);
  if (part.isEmpty()) return TRUE;
  if (rop == SRCCOPY && CopyDirect(x, y, w, h, rgb, sx, sy, sw, sh, part)) return TRUE;
  return Combine(x + part.x(), y + part.y(), StretchSource(rgb, false, 0, sx, sy, sw, sh, w, h, part), rop);
}

BOOL CDC::Combine(int x, int y, QImage pixels, u32 rop) {
  QPainter* p = painter();
  QPainter::CompositionMode mode = QPainter::CompositionMode_Source;
  switch (rop) {
    case SRCCOPY: break;
    case NOTSRCCOPY: pixels.invertPixels(); break;
    case SRCINVERT: mode = QPainter::RasterOp_SourceXorDestination; break;
    case SRCAND: mode = QPainter::RasterOp_SourceAndDestination; break;
    case SRCPAINT: mode = QPainter::RasterOp_SourceOrDestination; break;
    default: return FALSE;
  }
  p->setCompositionMode(mode);
  p->drawImage(QPoint(x, y), pixels);
  return TRUE;
}

BOOL CDC::TransparentBlt(int x, int y, int w, int h, const CDC* src, int sx, int sy, int sw,
                         int sh, COLORREF key) {
  QPainter* p = painter();
  if (!p || w <= 0 || h <= 0 || !src || !src->bitmap_ || src->bitmap_->IsNull() || sw <= 0 ||
      sh <= 0)
    return FALSE;
  // The whole rectangle is built, not just the visible part. StretchSource leaves alpha at 255, so
  // whole values can be compared with ToRgb(key), and nearest sampling mixes no colours, so the
  // key survives stretching.
  QImage pixels = StretchSource(src->bitmap_->image(), src->bitmap_->IsMonochrome(), src->bk_color_,
                                sx, sy, sw, sh, w, h, QRect(0, 0, w, h)).convertToFormat(QImage::Format_ARGB32);
  const QRgb k = ToRgb(key);
  for (int j = 0; j < h; ++j) {
    QRgb* row = reinterpret_cast<QRgb*>(pixels.scanLine(j));
    for (int i = 0; i < w; ++i)
      if (row[i] == k) row[i] = 0;
  }
  // painter() left source-over mode set, so pixels made 0 let the picture show through.
  p->drawImage(QPoint(x, y), pixels);
  return TRUE;
}

namespace {

int QtTextFlags(UINT format) {
  int flags = 0;
  if (format & DT_CENTER) flags |= Qt::AlignHCenter;
  else if (format & DT_RIGHT) flags |= Qt::AlignRight;
  else flags |= Qt::AlignLeft;
  if (format & DT_SINGLELINE) {
    flags |= Qt::TextSingleLine;
    if (format & DT_VCENTER) flags |= Qt::AlignVCenter;
    else if (format & DT_BOTTOM) flags |= Qt::AlignBottom;
    else flags |= Qt::AlignTop;
  } else {
    flags |= Qt::AlignTop;
    if (format & DT_WORDBREAK) flags |= Qt::TextWordWrap;
  }
  // The & sign marks the underlined letter unless DT_NOPREFIX is given; measuring uses the same
  // flags, so the sign takes no width.
  if (!(format & DT_NOPREFIX)) flags |= Qt::TextShowMnemonic;
  if (format & DT_EXPANDTABS) flags |= Qt::TextExpandTabs;
  if (format & DT_NOCLIP) flags |= Qt::TextDontClip;
  return flags;
}

}  // namespace

int CDC::DrawText(const std::u16string& text, CRect* rect, UINT format) {
  if (!rect) return 0;
  const QFont font = font_ ? font_->ToQFont() : DefaultGuiFont();
  const QFontMetrics fm(font);
  QString s = ToQString(text);
  const int flags = QtTextFlags(format);
  if ((format & DT_END_ELLIPSIS) && (format & DT_SINGLELINE))
    s = fm.elidedText(s, Qt::ElideRight, rect->Width());
  if (format & DT_CALCRECT) {
    // Wrapped text keeps the given width and grows downward; otherwise the width is practically
    // unbounded, so lines do not break for lack of room.
    const int width = (format & DT_WORDBREAK) && !(format & DT_SINGLELINE) ? rect->Width() : 1 << 20;
    const QRect bound = fm.boundingRect(QRect(rect->left, rect->top, width, 1 << 20),
                                        flags & ~(Qt::AlignHCenter | Qt::AlignRight), s);
    rect->right = rect->left + (s.isEmpty() ? 0 : bound.width());
    rect->bottom = rect->top + std::max(bound.height(), fm.height());
    return rect->Height();
  }
  QPainter* p = painter();
  if (!p) return 0;
  p->setFont(font);
  const QRect area = ToQRect(*rect);
  const QRect bound = fm.boundingRect(area, flags, s);
  // The background goes under the text, not the whole rectangle, and stays within it unless
  // DT_NOCLIP is set.
  if (bk_mode_ == OPAQUE) p->fillRect(bound.intersected((format & DT_NOCLIP) ? bound : area), ToQColor(bk_color_));
  p->setPen(ToQColor(text_color_));
  p->drawText(area, flags, s);
  return bound.height();
}

BOOL CDC::TextOut(int x, int y, const std::u16string& text) {
  return ExtTextOut(x, y, 0, nullptr, text);
}

BOOL CDC::ExtTextOut(int x, int y, UINT options, const CRect* rect, const std::u16string& text) {
  QPainter* p = painter();
  if (!p) return FALSE;
  // Done before the empty-text return, so a call with no text can serve to fill a rectangle. It
  // also has to precede the clip below, since FillPixels calls painter(), which would reset it.
  if ((options & ETO_OPAQUE) && rect) FillPixels(ToQRect(*rect), bk_color_);
  if (text.empty()) return TRUE;
  const QFont font = font_ ? font_->ToQFont() : DefaultGuiFont();
  const QFontMetrics fm(font);
  const QString s = ToQString(text);
  // Set on the painter and not in clip_, so it ends with the next painter() call.
  if ((options & ETO_CLIPPED) && rect) p->setClipRect(ToQRect(*rect), has_clip_ ? Qt::IntersectClip : Qt::ReplaceClip);
  if (bk_mode_ == OPAQUE) p->fillRect(QRect(x, y, fm.horizontalAdvance(s), fm.height()), ToQColor(bk_color_));
  p->setFont(font);
  p->setPen(ToQColor(text_color_));
  // Qt draws from the baseline, while y is the top of the line: y 10 with ascent 12 draws at 22.
  p->drawText(QPoint(x, y + fm.ascent()), s);
  return TRUE;
}

CSize CDC::GetTextExtent(const std::u16string& text) const {
  const QFontMetrics fm(font_ ? font_->ToQFont() : DefaultGuiFont());
  return {fm.horizontalAdvance(ToQString(text)), fm.height()};
}

BOOL CDC::GetTextMetrics(TEXTMETRIC* tm) const {
  if (!tm) return FALSE;
  const QFontMetrics fm(font_ ? font_->ToQFont() : DefaultGuiFont());
  tm->tmHeight = fm.height();
  tm->tmAscent = fm.ascent();
  tm->tmDescent = fm.descent();
  tm->tmInternalLeading = std::max(0, fm.height() - fm.xHeight() * 0);  // unknown; cell height
  tm->tmInternalLeading = 0;
  tm->tmAveCharWidth = fm.averageCharWidth();
  tm->tmMaxCharWidth = fm.maxWidth();
  return TRUE;
}

BOOL CDC::DrawIcon(int x, int y, int w, int h, const QImage& icon) {
  QPainter* p = painter();
  if (!p || icon.isNull() || w <= 0 || h <= 0) return FALSE;
  p->drawImage(QRect(x, y, w, h), icon);
  return TRUE;
}

BOOL CDC::DrawState(CPoint pt, CSize size, const QImage& image, UINT flags) {
  QPainter* p = painter();
  if (!p || image.isNull()) return FALSE;
  const int w = size.cx > 0 ? size.cx : image.width(), h = size.cy > 0 ? size.cy : image.height();
  if (!(flags & DSS_DISABLED)) return DrawIcon(pt.x, pt.y, w, h, image);
  // The shape: every opaque pixel that is not light.
  const QImage scaled = image.scaled(w, h).convertToFormat(QImage::Format_ARGB32);
  QImage shape(w, h, QImage::Format_ARGB32);
  auto paint_shape = [&](COLORREF colour, int dx, int dy) {
    const QRgb c = ToRgb(colour);
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i) {
        const QRgb s = scaled.pixel(i, j);
        // At least half opaque and darker than 192 counts as shape: a grey of 128 is drawn, a
        // light 240 is not. The 0 for the others also clears the previous pass.
        shape.setPixel(i, j, qAlpha(s) >= 128 && qGray(s) < 192 ? c : 0u);
      }
    painter()->drawImage(QPoint(pt.x + dx, pt.y + dy), shape);
  };
  // The highlight goes first, one pixel down and right, so the shadow colour covers it but for a
  // rim, giving the engraved look.
  paint_shape(GetSysColor(COLOR_3DHILIGHT), 1, 1);
  paint_shape(GetSysColor(COLOR_3DSHADOW), 0, 0);
  return TRUE;
}

}  // namespace vx::ui
