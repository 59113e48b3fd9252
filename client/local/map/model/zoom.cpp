/*
 * Computes zoom, scroll and icon positions for the map canvas. Zoom changes go through Apply,
 * which rescales the picture and carries the scroll position over, while ScrollBy and ScrollTo
 * only move the view. ZoomView works from the client size last given, so SetClient must come
 * before a zoom or scroll that depends on it. The free functions convert icon positions between
 * picture and canvas pixels.
 */
#include "elec_map/zoom.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace elec_map {

// Rounds up: 1.6 gives step 6 (1.75), and 2.5 gives 8.
int StepForZoom(double zoom) {
  for (int i = 0; i < kZoomStepCount; ++i)
    if (kZoomSteps[i] >= zoom) return i;
  return kZoomStepCount;
}

void ZoomView::LoadPicture(int width, int height) {
  loaded_ = width > 0 && height > 0;
  natural_w_ = scaled_w_ = loaded_ ? width : 0;
  natural_h_ = scaled_h_ = loaded_ ? height : 0;
  zoom_ = 1.0;
  step_ = kDefaultZoomStep;
  free_ = false;
  scroll_x_ = scroll_y_ = 0;
}

void ZoomView::Clear() { LoadPicture(0, 0); }

int ZoomView::ClampScroll(int v, int scaled, int client) const {
  // The inner max keeps the upper limit from going below zero, which std::clamp does not allow.
  return std::clamp(v, 0, std::max(0, scaled - client));
}

bool ZoomView::Apply(double zoom, bool free, int keep_x, int keep_y) {
  // Set before the early return: choosing a step equal to the present free zoom changes no size,
  // yet the zoom box must show a step again.
  free_ = free;
  if (zoom == zoom_) return false;
  const double ratio = zoom / zoom_;
  zoom_ = zoom;
  scaled_w_ = int(natural_w_ * zoom);
  scaled_h_ = int(natural_h_ * zoom);
  // Scroll grows with the picture. From 1.0 to 2.0, an 800 wide picture in a 640 wide client turns
  // scroll 100 into 200, within the limit of 960.
  scroll_x_ = client_w_ < scaled_w_ ? ClampScroll(int(keep_x * ratio), scaled_w_, client_w_) : 0;
  scroll_y_ = client_h_ < scaled_h_ ? ClampScroll(int(keep_y * ratio), scaled_h_, client_h_) : 0;
  return true;
}

bool ZoomView::ZoomInBand(int x0, int y0, int x1, int y1) {
  if (!loaded_ || step_ >= kZoomStepCount - 1) return false;
  const int left = std::min(x0, x1), top = std::min(y0, y1);
  const int w = std::abs(x1 - x0), h = std::abs(y1 - y0);
  // A band of no width or height cannot be zoomed into: it is a click.
  if ((w < kClickBand && h < kClickBand) || w == 0 || h == 0) {
    ++step_;
    return Apply(kZoomSteps[step_], false, scroll_x_, scroll_y_);
  }
  // The tighter direction decides, so the whole band stays visible: a 200 x 100 band in an 800 x
  // 600 client gives min(4, 6), four times the zoom.
  double zoom = zoom_ * std::min(double(client_w_) / w, double(client_h_) / h);
  // The caps keep both scaled sides within 32767: a picture 10000 wide stops at about 3.28.
  zoom = std::min({zoom, kMaxFreeZoom, double(kMaxScaledSide) / natural_w_,
                   double(kMaxScaledSide) / natural_h_});
  step_ = StepForZoom(zoom);
  // The band's top left corner, in scaled picture pixels, becomes the view's origin as far as
  // scrolling allows.
  return Apply(zoom, true, scroll_x_ + left, scroll_y_ + top);
}

bool ZoomView::ZoomOut() {
  if (!loaded_ || step_ <= 0) return false;
  // After a free zoom this lands on the nearest step below it: 1.6 has step 6, so it goes to step
  // 5, 1.5.
  --step_;
  return Apply(kZoomSteps[step_], false, scroll_x_, scroll_y_);
}

bool ZoomView::SetZoomStep(int step) {
  if (!loaded_ || step < 0 || step >= kZoomStepCount) return false;
  step_ = step;
  return Apply(kZoomSteps[step], false, scroll_x_, scroll_y_);
}

void ZoomView::ScrollBy(int dx, int dy) { ScrollTo(scroll_x_ + dx, scroll_y_ + dy); }

void ZoomView::ScrollTo(int x, int y) {
  scroll_x_ = ClampScroll(x, scaled_w_, client_w_);
  scroll_y_ = ClampScroll(y, scaled_h_, client_h_);
}

Rect IconRect(int x, int y, int size) {
  // Size 32 gives 17 on each side, a rectangle 34 wide.
  const int half = size / 2 + 1;
  return {x - half, y - half, x + half, y + half};
}

Rect PlaceIcon(const Rect& r, double zoom, int scroll_x, int scroll_y) {
  return {int(r.left * zoom) - scroll_x, int(r.top * zoom) - scroll_y,
          int(r.right * zoom) - scroll_x, int(r.bottom * zoom) - scroll_y};
}

int DropCoordinate(int centre, int scroll, double zoom) {
  // Reverses PlaceIcon: scroll is added before dividing, because it is measured in scaled pixels.
  return zoom > 0 ? int((centre + scroll) / zoom) : centre + scroll;
}

bool FitIconInto(int& x, int& y, int size, int picture_w, int picture_h) {
  if (picture_w <= 0 || picture_h <= 0) return false;
  Rect r = IconRect(x, y, size);
  bool moved = false;
  if (r.right > picture_w) {
    const int w = r.Width();
    r.right = picture_w, r.left = picture_w - w;
    moved = true;
  }
  if (r.bottom > picture_h) {
    const int h = r.Height();
    r.bottom = picture_h, r.top = picture_h - h;
    moved = true;
  }
  // With size 32 in a picture 800 wide, x 795 reaches 812; the rectangle becomes 766 to 800 and x
  // becomes 783.
  if (moved) x = r.left + r.Width() / 2, y = r.top + r.Height() / 2;
  return moved;
}

}  // namespace elec_map
