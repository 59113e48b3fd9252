// Drawing objects and the device context, over QPainter and QImage.
//
// The device context keeps the window system's rules where the suite's drawing code depends on
// them: rectangles exclude their right and bottom edges, LineTo leaves out its end point, blits
// stretch by nearest neighbour and combine with raster operations, TransparentBlt leaves one key
// colour out, monochrome bitmaps convert through the text and background colours. A memory DC
// draws on the QImage of the bitmap selected into it; a paint DC draws with the painter of a
// widget's paint event (there is no drawing outside paint events).
#pragma once

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <memory>
#include <string>

#include "vx/ui/win_types.h"

namespace vx::ui {

class CDC;

// A bitmap: an RGB32 image, or a monochrome one (pixels only black or white, as the
// window system's 1-bit bitmaps convert).
class CBitmap {
 public:
  CBitmap() = default;
  virtual ~CBitmap() = default;
  CBitmap(const CBitmap&) = delete;
  CBitmap& operator=(const CBitmap&) = delete;

  BOOL CreateCompatibleBitmap(CDC* dc, int width, int height);  // black, colour
  BOOL CreateBitmap(int width, int height, UINT planes, UINT bits_per_pixel);
  // Takes a copy of the image converted to RGB32.
  BOOL Attach(const QImage& image);
  BOOL DeleteObject();
  bool IsNull() const { return image_.isNull(); }
  explicit operator bool() const { return !IsNull(); }
  CSize GetSize() const { return {image_.width(), image_.height()}; }
  bool IsMonochrome() const { return mono_; }

  QImage& image() { return image_; }
  const QImage& image() const { return image_; }

 private:
  QImage image_;
  bool mono_ = false;
};

class CBrush {
 public:
  CBrush() = default;
  explicit CBrush(COLORREF color) { CreateSolidBrush(color); }
  CBrush(int hatch, COLORREF color) { CreateHatchBrush(hatch, color); }
  BOOL CreateSolidBrush(COLORREF color);
  BOOL CreateHatchBrush(int hatch, COLORREF color);
  // The brush that draws nothing.
  static CBrush* NullBrush();
  bool IsNull() const { return kind_ == Kind::kNone; }
  bool IsHatch() const { return kind_ == Kind::kHatch; }
  COLORREF color() const { return color_; }
  int hatch() const { return hatch_; }

 private:
  enum class Kind { kNone, kSolid, kHatch };
  Kind kind_ = Kind::kNone;
  COLORREF color_ = 0;
  int hatch_ = 0;
};

// Whether a hatch brush (brush origin at (0, 0)) sets the pixel at (x, y).
bool HatchPixel(int hatch, int x, int y);

class CPen {
 public:
  CPen() = default;
  CPen(int style, int width, COLORREF color) { CreatePen(style, width, color); }
  BOOL CreatePen(int style, int width, COLORREF color);
  int style() const { return style_; }
  int width() const { return width_; }
  COLORREF color() const { return color_; }

 private:
  int style_ = PS_SOLID, width_ = 1;
  COLORREF color_ = 0;
};

struct LOGFONT {
  int lfHeight = 0;  // < 0: character height in pixels; > 0: cell height; 0: default
  int lfWidth = 0;
  int lfEscapement = 0, lfOrientation = 0;
  int lfWeight = 400;  // FW_NORMAL; 700 bold
  u8 lfItalic = 0, lfUnderline = 0, lfStrikeOut = 0, lfCharSet = 1;
  std::u16string lfFaceName;
};

class CFont {
 public:
  BOOL CreateFontIndirect(const LOGFONT& lf);
  // Height in tenths of a point at the screen's 96 pixels per inch.
  BOOL CreatePointFont(int tenths, const std::u16string& face);
  BOOL GetLogFont(LOGFONT* lf) const;
  bool IsNull() const { return !valid_; }
  QFont ToQFont() const;

 private:
  LOGFONT lf_;
  bool valid_ = false;
};

class CRgn {
 public:
  BOOL CreateRectRgn(int l, int t, int r, int b);
  // The window system's rounded rectangle: it covers (l, t) to (r - 1, b - 1) exclusive, with
  // corners cut along an ellipse of w x h.
  BOOL CreateRoundRectRgn(int l, int t, int r, int b, int w, int h);
  BOOL CreateEllipticRgn(int l, int t, int r, int b);
  int CombineRgn(const CRgn* a, const CRgn* b, int mode);
  int CopyRgn(const CRgn* src) { return CombineRgn(src, nullptr, RGN_COPY); }
  int OffsetRgn(int dx, int dy);
  BOOL PtInRegion(int x, int y) const { return region_.contains(QPoint(x, y)); }
  int GetRgnBox(CRect* box) const;
  BOOL EqualRgn(const CRgn* other) const { return other && region_ == other->region_; }
  BOOL DeleteObject();
  bool IsNull() const { return !valid_; }

  const QRegion& region() const { return region_; }
  void SetRegion(const QRegion& r) { region_ = r, valid_ = true; }

 private:
  QRegion region_;
  bool valid_ = false;
};

struct TEXTMETRIC {
  int tmHeight = 0, tmAscent = 0, tmDescent = 0, tmInternalLeading = 0;
  int tmAveCharWidth = 0, tmMaxCharWidth = 0;
};

class CDC {
 public:
  CDC();
  // A DC over a painter that stays active for the DC's life (a paint event's painter).
  explicit CDC(QPainter* painter);
  virtual ~CDC();
  CDC(const CDC&) = delete;
  CDC& operator=(const CDC&) = delete;

  // A memory DC: draws on the bitmap selected into it (none at first).
  BOOL CreateCompatibleDC(CDC* reference);
  BOOL DeleteDC();
  bool IsMemoryDC() const { return memory_; }

  CBitmap* SelectObject(CBitmap* bitmap);
  CFont* SelectObject(CFont* font);
  CPen* SelectObject(CPen* pen);
  CBrush* SelectObject(CBrush* brush);
  CBitmap* GetCurrentBitmap() const { return bitmap_; }
  CFont* GetCurrentFont() const { return font_; }

  COLORREF SetTextColor(COLORREF c);
  COLORREF GetTextColor() const { return text_color_; }
  COLORREF SetBkColor(COLORREF c);
  COLORREF GetBkColor() const { return bk_color_; }
  int SetBkMode(int mode);
  int GetBkMode() const { return bk_mode_; }

  // Clip: a region in device coordinates, or none (null).
  int SelectClipRgn(const CRgn* rgn);
  int IntersectClipRect(const CRect& rect);
  // The smallest rectangle around what can be drawn: the paint event's update rectangle (or the
  // bitmap, or the painter's device) within the clip; the region kind.
  int GetClipBox(CRect* rect) const;
  // The rectangle a paint event may draw in, set by the window that made this DC.
  void SetPaintBox(const CRect& rect) { paint_box_ = rect, has_paint_box_ = true; }

  // How pens (lines and outlines, and the inside of Rectangle) mix with what is there: R2_COPYPEN
  // or R2_NOTXORPEN. Fills and blits keep their own rules.
  int SetROP2(int mode);
  int GetROP2() const { return rop2_; }

  // Fills with the colour; as the window system's version, the colour becomes the background
  // colour.
  void FillSolidRect(const CRect& rect, COLORREF color);
  void FillSolidRect(int x, int y, int cx, int cy, COLORREF color) {
    FillSolidRect(CRect(x, y, x + cx, y + cy), color);
  }
  int FillRect(const CRect& rect, const CBrush* brush);
  // Outline with the pen, inside with the brush.
  BOOL Rectangle(const CRect& rect);
  void Draw3dRect(const CRect& rect, COLORREF top_left, COLORREF bottom_right);
  BOOL DrawEdge(CRect* rect, UINT edge, UINT flags);
  void DrawFocusRect(const CRect& rect);

  CPoint MoveTo(int x, int y);
  CPoint MoveTo(CPoint p) { return MoveTo(p.x, p.y); }
  // Draws from the current position to (x, y) without (x, y) itself.
  BOOL LineTo(int x, int y);
  BOOL LineTo(CPoint p) { return LineTo(p.x, p.y); }
  COLORREF SetPixel(int x, int y, COLORREF c);
  // CLR_INVALID outside the bitmap or on a paint DC.
  COLORREF GetPixel(int x, int y) const;

  BOOL BitBlt(int x, int y, int w, int h, const CDC* src, int sx, int sy, u32 rop);
  // Nearest neighbour: destination pixel i takes source pixel sx + (2i + 1) * sw / (2w).
  BOOL StretchBlt(int x, int y, int w, int h, const CDC* src, int sx, int sy, int sw, int sh,
                  u32 rop);
  // StretchBlt from an image (a decoded picture) in place of a source DC.
  BOOL StretchImage(int x, int y, int w, int h, const QImage& image, int sx, int sy, int sw,
                    int sh, u32 rop);
  // Stretches as StretchBlt and leaves out the source pixels of the key colour.
  BOOL TransparentBlt(int x, int y, int w, int h, const CDC* src, int sx, int sy, int sw, int sh,
                      COLORREF key);

  // Returns the text height; with DT_CALCRECT only measures: rect keeps its left and top and
  // takes the text's width and height.
  int DrawText(const std::u16string& text, CRect* rect, UINT format);
  BOOL TextOut(int x, int y, const std::u16string& text);
  BOOL ExtTextOut(int x, int y, UINT options, const CRect* rect, const std::u16string& text);
  CSize GetTextExtent(const std::u16string& text) const;
  BOOL GetTextMetrics(TEXTMETRIC* tm) const;

  // DST_ICON or DST_BITMAP; DSS_DISABLED draws the image's shape embossed in the highlight and
  // shadow colours.
  BOOL DrawState(CPoint pt, CSize size, const QImage& image, UINT flags);
  // Draws an image with its alpha (icons).
  BOOL DrawIcon(int x, int y, int w, int h, const QImage& icon);

  // The painter of this DC, set up for plain pixel drawing; null when nothing can be drawn (a
  // memory DC without bitmap).
  QPainter* painter();

 protected:
  void BeginMemoryPainter();
  void EndMemoryPainter();
  // The part (within 0, 0, w, h) of a w x h stretch of the source.
  QImage StretchSource(const QImage& s, bool mono, COLORREF key, int sx, int sy, int sw, int sh,
                       int w, int h, const QRect& part) const;
  // The part of the rectangle inside the clip box, relative to its corner.
  QRect VisiblePart(int x, int y, int w, int h) const;
  // A colour SRCCOPY straight from the source into this DC, no intermediate image: unscaled
  // through the painter, stretched by writing a memory DC's rows; false when it cannot.
  bool CopyDirect(int x, int y, int w, int h, const QImage& s, int sx, int sy, int sw, int sh,
                  const QRect& part);
  BOOL Combine(int x, int y, QImage pixels, u32 rop);
  void FillPixels(const QRect& r, COLORREF c);
  // A pen's pixel, or a rectangle filled by Rectangle, mixed by the pen mode.
  void PenPixels(const QRect& r, COLORREF c);
  // One pen pixel along a line or outline: on or off by the pen's style, counted by step.
  bool PenDotOn(int step) const;
  void OutlineOnce(const CRect& rect, COLORREF c);

  QPainter* painter_ = nullptr;
  std::unique_ptr<QPainter> own_painter_;
  bool memory_ = false;
  CBitmap* bitmap_ = nullptr;
  CFont* font_ = nullptr;
  CPen* pen_ = nullptr;
  CBrush* brush_ = nullptr;
  COLORREF text_color_ = 0, bk_color_ = 0xFFFFFF;
  int bk_mode_ = OPAQUE;
  CPoint position_;
  bool has_clip_ = false;
  QRegion clip_;
  bool has_paint_box_ = false;
  CRect paint_box_;
  int rop2_ = R2_COPYPEN;
};

QColor ToQColor(COLORREF c);
COLORREF FromQColor(const QColor& c);
QRect ToQRect(const CRect& r);
CRect FromQRect(const QRect& r);
QString ToQString(const std::u16string& s);
std::u16string FromQString(const QString& s);

}  // namespace vx::ui
