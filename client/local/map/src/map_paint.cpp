#include "elec_map/map_paint.h"

namespace elec_map {

using namespace vx::ui;

void MapCanvas::EnsureBuffer(CDC& dc, int w, int h) {
  const CSize have = buffer_.GetSize();
  if (!buffer_.IsNull() && have.cx >= w && have.cy >= h) return;
  buffer_dc_.SelectObject(static_cast<CBitmap*>(nullptr));
  buffer_.DeleteObject();
  buffer_.CreateCompatibleBitmap(&dc, std::max(w, int(have.cx)), std::max(h, int(have.cy)));
  if (!buffer_dc_.IsMemoryDC()) buffer_dc_.CreateCompatibleDC(&dc);
  buffer_dc_.SelectObject(&buffer_);
}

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
  const int bw = box.Width(), bh = box.Height();
  EnsureBuffer(dc, bw, bh);
  // The box in canvas pixels; the picture covers from the scroll position's opposite on.
  int right = 0, bottom = 0;
  if (picture.IsLoaded() && view.loaded()) {
    const int x = -view.scroll_x() - box.left, y = -view.scroll_y() - box.top;
    if (const CDC* scaled = Scaled(dc, picture, view))
      buffer_dc_.BitBlt(x, y, view.scaled_width(), view.scaled_height(), scaled, 0, 0, SRCCOPY);
    else
      picture.Render(&buffer_dc_, x, y, view.scaled_width(), view.scaled_height(), 0, 0,
                     picture.Width(), picture.Height());
    right = std::clamp(x + view.scaled_width(), 0, bw);
    bottom = std::clamp(y + view.scaled_height(), 0, bh);
  }
  // Grey only where the picture does not reach: its right, then below it.
  if (right < bw) buffer_dc_.FillSolidRect(right, 0, bw - right, bh, kCanvasGrey);
  if (bottom < bh) buffer_dc_.FillSolidRect(0, bottom, right, bh - bottom, kCanvasGrey);
  dc.BitBlt(box.left, box.top, bw, bh, &buffer_dc_, 0, 0, SRCCOPY);
}

void MapCanvas::Release() {
  buffer_dc_.SelectObject(static_cast<CBitmap*>(nullptr));
  buffer_.DeleteObject();
  scaled_dc_.SelectObject(static_cast<CBitmap*>(nullptr));
  scaled_.DeleteObject();
  scaled_key_ = 0;
}

}  // namespace elec_map
