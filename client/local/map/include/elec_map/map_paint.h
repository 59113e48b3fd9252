// The canvas's picture: the clip box drawn into an off-screen bitmap of its size (grey, then the
// picture stretched from its natural size to the scaled size at the scroll position) and copied
// to the DC in one block, so scrolling and zooming do not flicker.
#pragma once

#include "elec_map/zoom.h"
#include "rt_picture.h"
#include "vx/ui/gdi.h"

namespace elec_map {

inline constexpr vx::ui::COLORREF kCanvasGrey = vx::ui::RGB(128, 128, 128);

void PaintMapView(vx::ui::CDC& dc, const vx::ui::CRTPicture& picture, const ZoomView& view);

}  // namespace elec_map
