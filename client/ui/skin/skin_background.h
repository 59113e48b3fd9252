// Skin pictures shared by the windows: the skin bitmap set (frame, tree and tab bitmaps) and the
// background of a window drawn from a skin picture around its video wall.
#pragma once

#include <QImage>
#include <algorithm>
#include <array>
#include <memory>

#include "rt_picture.h"
#include "vx/ui/wnd.h"

namespace vx::ui {

// The caption and caption-button bitmaps and the colours of the skinned dialog frame. Until the
// skin bitmap set is loaded the frame has the grey colours and no bitmaps.
struct FrameSkin {
  const CBitmap* caption_active = nullptr;
  const CBitmap* caption_inactive = nullptr;
  // Normal, hover, pressed; no disabled looks are loaded.
  std::array<const CBitmap*, 3> minimise{}, maximise{}, restore{}, close{};
  std::array<COLORREF, 4> colours = {RGB(156, 158, 173), RGB(181, 190, 206), RGB(181, 190, 206),
                                     RGB(206, 211, 222)};
};
FrameSkin& GlobalFrameSkin();

// The skin bitmaps the frame and the controls share; one per program, loaded by the main window.
class CRTSkinBitmaps {
 public:
  ~CRTSkinBitmaps();
  // Loads every bitmap (a bitmap that cannot be loaded is left out) and hands the frame group
  // to the dialog frame.
  void Load();
  // A new bitmap, or null when it cannot be loaded.
  static std::unique_ptr<CBitmap> LoadSkinBitmapById(u32 id);

  const CBitmap* tree_back() const { return tree_back_.get(); }
  const CBitmap* tab() const { return tab_.get(); }
  const CBitmap* tab_bottom() const { return tab_bottom_.get(); }
  const CBitmap* caption(bool active) const { return (active ? caption_active_ : caption_inactive_).get(); }

 private:
  std::unique_ptr<CBitmap> tree_back_, tab_, tab_bottom_, caption_active_, caption_inactive_;
  std::array<std::unique_ptr<CBitmap>, 3> minimise_, maximise_, restore_, close_;
};

// How much the skin's texts grow on a large screen: the main window sets it from its stretched
// background, the panels and pane bars scale their fonts by it. 1 until set.
void SetSkinTextScale(double scale);
double SkinTextScale();
// A font's pixel size grown by the skin's text scale, at most `room` pixels (the height the
// layout gives the text; 0: no bound).
int SkinTextPixels(int pixels, int room = 0);
// `base` grown by the skin's text scale within `room` pixels, into `font`; FALSE (and `font`
// untouched) when the text keeps its size.
BOOL CreateSkinTextFont(CFont& font, const QFont& base, int room = 0);

class CRTSkinBackground {
 public:
  // cx or cy -1 keeps the picture's size (scale 1). Centred: the window is centred on the screen
  // with a rounded region; else it keeps its top-left corner.
  BOOL Attach(CWnd* window, u32 picture_id, int cx, int cy, BOOL centred);
  // The whole picture stretched to (x, y, width, height), or only the four bands around the
  // video wall, which is left to the video panes.
  void Draw(CDC* dc, BOOL whole, int x, int y);
  // The video wall scaled to the window; the whole screen in full screen.
  void GetScaledRect(CRect* rect, BOOL full_screen) const;
  void DrawTitle(CDC* dc);
  void MeasureTitle(CRect* rect) const;
  // Both -1: the picture's own size.
  void SetSize(int cx, int cy);
  // A video wall of fixed picture pixels in place of the skin settings' (a program without
  // skin settings).
  void SetFixedWall(const CRect& picture_wall) { fixed_wall_ = picture_wall; has_fixed_wall_ = TRUE; }
  // The title's icon rectangle (its text 2 pixels right of it) in place of the skin settings'.
  void SetFixedTitle(const CRect& icon) { fixed_icon_ = icon; has_fixed_icon_ = TRUE; }
  void GetSize(CRect* rect) const { *rect = CRect(0, 0, width_, height_); }

  double scale_x() const { return scale_x_; }
  double scale_y() const { return scale_y_; }
  // The smaller of the two scales, at least 1: texts grow no faster than the narrower stretch,
  // and a background smaller than its picture keeps their sizes.
  double text_scale() const { return std::max(1.0, std::min(scale_x_, scale_y_)); }
  const CRTPicture& picture() const { return picture_; }

 private:
  // The video wall in picture pixels, kept inside the picture.
  CRect PictureWall() const;
  CRect IconRect() const;
  int width_ = 0, height_ = 0, pic_w_ = 0, pic_h_ = 0;
  double scale_x_ = 1.0, scale_y_ = 1.0;
  CWnd* window_ = nullptr;
  CRTPicture picture_;
  QImage icon_;
  BOOL attached_ = FALSE;
  CRect fixed_wall_;
  BOOL has_fixed_wall_ = FALSE;
  CRect fixed_icon_;
  BOOL has_fixed_icon_ = FALSE;
};

}  // namespace vx::ui
