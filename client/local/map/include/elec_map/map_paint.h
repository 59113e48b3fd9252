// The canvas's picture: the clip box drawn straight into the DC (grey past the picture, the
// picture at the zoom and scroll position), each pixel once, so scrolling and zooming do not
// flicker; the window's painting is already composed off the screen. Below 100 % the picture is
// kept scaled between paints, as reading a few pixels of every row of the full picture costs
// more than one copy.
#pragma once

#include "elec_map/zoom.h"
#include "rt_picture.h"
#include "vx/ui/gdi.h"

namespace elec_map {

inline constexpr vx::ui::COLORREF kCanvasGrey = vx::ui::RGB(128, 128, 128);

class MapCanvas {
 public:
  void Paint(vx::ui::CDC& dc, const vx::ui::CRTPicture& picture, const ZoomView& view);
  // Lets the kept picture go (a new picture, the window closing).
  void Release();

 private:
  // The picture at the view's scaled size, below 100 % only; null otherwise.
  const vx::ui::CDC* Scaled(vx::ui::CDC& dc, const vx::ui::CRTPicture& picture, const ZoomView& view);

  vx::ui::CBitmap scaled_;
  vx::ui::CDC scaled_dc_;
  long long scaled_key_ = 0;
};

}  // namespace elec_map
