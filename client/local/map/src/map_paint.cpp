#include "elec_map/map_paint.h"

namespace elec_map {

using namespace vx::ui;

const CDC* MapCanvas::Scaled(CDC& dc, const CRTPicture& picture, const ZoomView& view) {
  const int w = view.scaled_width(), h = view.scaled_height();
  if (w >= picture.Width() || h >= picture.Height() || w <= 0 || h <= 0) return nullptr;
  const long long key = picture.image().cacheKey();
  if (scaled_key_ == key && scaled_.GetSize() == CSize(w, h)) return &scaled_dc_;
  scaled_dc_.SelectObject(static_cast<CBitmap*>(nullptr));
  scaled_.DeleteObject();
  scaled_.CreateCompatibleBitmap(&dc, w, h);
  if (!scaled_dc_.IsMemoryDC()) scaled_dc_.CreateCompatibleDC(&dc);
  scaled_dc_.SelectObject(&scaled_);
  picture.Render(&scaled_dc_, 0, 0, w, h, 0, 0, picture.Width(), picture.Height());
  scaled_key_ = key;
  return &scaled_dc_;
}

void MapCanvas::Paint(CDC& dc, const CRTPicture& picture, const ZoomView& view) {
  CRect box;
  if (dc.GetClipBox(&box) == NULLREGION) return;
  // The picture covers from the scroll position's opposite on; the DC draws only what lands in
  // the box.
  int right = box.left, bottom = box.top;
  if (picture.IsLoaded() && view.loaded()) {
    const int x = -view.scroll_x(), y = -view.scroll_y();
    if (const CDC* scaled = Scaled(dc, picture, view))
      dc.BitBlt(x, y, view.scaled_width(), view.scaled_height(), scaled, 0, 0, SRCCOPY);
    else
      picture.Render(&dc, x, y, view.scaled_width(), view.scaled_height(), 0, 0, picture.Width(),
                     picture.Height());
    right = std::clamp(x + view.scaled_width(), int(box.left), int(box.right));
    bottom = std::clamp(y + view.scaled_height(), int(box.top), int(box.bottom));
  }
  // Grey only where the picture does not reach: its right, then below it. The fill takes the
  // DC's background colour, which the caller keeps.
  const COLORREF back = dc.GetBkColor();
  if (right < box.right) dc.FillSolidRect(right, box.top, box.right - right, box.Height(), kCanvasGrey);
  if (bottom < box.bottom) dc.FillSolidRect(box.left, bottom, right - box.left, box.bottom - bottom, kCanvasGrey);
  dc.SetBkColor(back);
}

void MapCanvas::Release() {
  scaled_dc_.SelectObject(static_cast<CBitmap*>(nullptr));
  scaled_.DeleteObject();
  scaled_key_ = 0;
}

}  // namespace elec_map
