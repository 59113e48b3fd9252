#include "elec_map/map_paint.h"

namespace elec_map {

using namespace vx::ui;

void PaintMapView(CDC& dc, const CRTPicture& picture, const ZoomView& view) {
  CRect box;
  if (dc.GetClipBox(&box) == NULLREGION) return;
  CBitmap bitmap;
  bitmap.CreateCompatibleBitmap(&dc, box.Width(), box.Height());
  CDC memory;
  memory.CreateCompatibleDC(&dc);
  memory.SelectObject(&bitmap);
  memory.FillSolidRect(0, 0, box.Width(), box.Height(), kCanvasGrey);
  if (picture.IsLoaded() && view.loaded())
    picture.Render(&memory, -view.scroll_x() - box.left, -view.scroll_y() - box.top,
                   view.scaled_width(), view.scaled_height(), 0, 0, picture.Width(), picture.Height());
  dc.BitBlt(box.left, box.top, box.Width(), box.Height(), &memory, 0, 0, SRCCOPY);
}

}  // namespace elec_map
