// Drawing with skin bitmaps: the memory DC for flicker-free painting, the eight drawing modes,
// the three-slice strip of caption bars, vertical text.
#pragma once

#include <string>

#include "vx/ui/gdi.h"

namespace vx::ui {

// Skin bitmaps are drawn with this colour transparent where a control draws transparently.
inline constexpr ui::COLORREF kSkinTransparent = ui::RGB(255, 0, 255);

// A memory DC over a rectangle (starting at (0, 0) in every caller) of a target DC: drawing
// goes to a bitmap of the rectangle's size, copied to the target when the object goes.
class CRTMemDC : public ui::CDC {
 public:
  CRTMemDC(ui::CDC* target, const ui::CRect& rect);
  ~CRTMemDC() override;

 private:
  ui::CBitmap bitmap_;
  ui::CDC* target_;
  ui::CRect rect_;
};

// A cell narrower than its image: the image's left ceil(width / 2) and right floor(width / 2)
// columns (of the cell_w-wide image at cell_x of the source), so both of its ends show.
void DrawCellEnds(ui::CDC* dest, int width, int height, const ui::CDC* source, int cell_x, int cell_w);

// Modes: 0 tiled, 1 repeated downwards, 2 repeated rightwards, 3 stretched, 4 nine cells,
// 5 own size, 6 middle third repeated, 7 three parts. FALSE without DC or bitmap and for bitmaps
// under 9 x 9 pixels.
ui::BOOL DrawSkinBitmap(ui::CDC* dc, const ui::CRect& rect, const ui::CBitmap* bitmap, int mode);
// A caption bar: the bitmap's 5-pixel ends kept, its middle stretched to the width, the strip
// stretched to the height, magenta transparent.
ui::BOOL DrawSkinStrip(ui::CDC* dc, const ui::CRect& rect, const ui::CBitmap* bitmap);
// One character per line from the rectangle's top, each centred across it (format unused).
void DrawVerticalText(ui::CDC* dc, const ui::CRect& rect, const std::u16string& text, int length,
                      ui::UINT format, const ui::LOGFONT& font);

}  // namespace vx::ui
