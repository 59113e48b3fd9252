// The canvas's picture: the clip box drawn into an off-screen bitmap (grey past the picture, the
// picture at the zoom and scroll position) and copied to the DC in one block, so scrolling and
// zooming do not flicker. The bitmap is kept between paints; below 100 % the picture is also kept
// scaled, as reading a few pixels of every row of the full picture costs more than one copy.
#pragma once

#include "elec_map/zoom.h"
#include "rt_picture.h"
#include "vx/ui/gdi.h"

namespace elec_map {

inline constexpr vx::ui::COLORREF kCanvasGrey = vx::ui::RGB(128, 128, 128);

class MapCanvas {
 public:
  void Paint(vx::ui::CDC& dc, const vx::ui::CRTPicture& picture, const ZoomView& view);
  // Lets the kept bitmaps go (a new picture, the window closing).
  void Release();

 private:
  // The off-screen bitmap, at least w x h; made again only when it is too small.
  void EnsureBuffer(vx::ui::CDC& dc, int w, int h);
  // The picture at the view's scaled size, below 100 % only; null otherwise.
  const vx::ui::CDC* Scaled(vx::ui::CDC& dc, const vx::ui::CRTPicture& picture, const ZoomView& view);

  vx::ui::CBitmap buffer_;
  vx::ui::CDC buffer_dc_;
  vx::ui::CBitmap scaled_;
  vx::ui::CDC scaled_dc_;
  long long scaled_key_ = 0;
};

}  // namespace elec_map
