// The canvas's zoom and scroll arithmetic and the icons' geometry, free of windows. Coordinates:
// picture pixels at zoom 1.0 for entries, canvas (client) pixels for the view.
#pragma once

namespace elec_map {

inline constexpr int kZoomStepCount = 8;
inline constexpr double kZoomSteps[kZoomStepCount] = {0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 1.75, 2.0};
inline constexpr int kDefaultZoomStep = 3;
// A free zoom stops here, and where a scaled side would pass what a window can scroll.
inline constexpr double kMaxFreeZoom = 16.0;
inline constexpr int kMaxScaledSide = 32767;
// A rubber band smaller than this in both directions is a click.
inline constexpr int kClickBand = 20;

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool operator==(const Rect&) const = default;
};

class ZoomView {
 public:
  // A picture was loaded: zoom 1.0, step 3, scroll at the origin.
  void LoadPicture(int width, int height);
  // No picture: size 0 x 0.
  void Clear();
  void SetClient(int width, int height) { client_w_ = width, client_h_ = height; }

  // Mode 1, button up with the band drawn from start to end (client coordinates, either order).
  // True when the zoom changed.
  bool ZoomInBand(int x0, int y0, int x1, int y1);
  // Mode 2, a click.
  bool ZoomOut();
  // From the zoom box: steps 0 to 7 only.
  bool SetZoomStep(int step);
  // Panning by the mouse's move; positions stay within what can be scrolled.
  void ScrollBy(int dx, int dy);
  void ScrollTo(int x, int y);

  bool loaded() const { return loaded_; }
  double zoom() const { return zoom_; }
  // 0 to 7, or 8 after a free zoom past the last step.
  int step() const { return step_; }
  // True after a free zoom: the zoom box shows the factor, not a step.
  bool free_zoom() const { return free_; }
  int natural_width() const { return natural_w_; }
  int natural_height() const { return natural_h_; }
  int scaled_width() const { return scaled_w_; }
  int scaled_height() const { return scaled_h_; }
  int scroll_x() const { return scroll_x_; }
  int scroll_y() const { return scroll_y_; }
  // The whole scaled picture fits the client area: panning does nothing.
  bool Fits() const { return scaled_w_ <= client_w_ && scaled_h_ <= client_h_; }

 private:
  bool Apply(double zoom, bool free, int keep_x, int keep_y);
  int ClampScroll(int v, int scaled, int client) const;

  bool loaded_ = false;
  int natural_w_ = 0, natural_h_ = 0;
  int scaled_w_ = 0, scaled_h_ = 0;
  int client_w_ = 0, client_h_ = 0;
  int scroll_x_ = 0, scroll_y_ = 0;
  double zoom_ = 1.0;
  int step_ = kDefaultZoomStep;
  bool free_ = false;
};

// The first step whose value is not below zoom, 8 above them all.
int StepForZoom(double zoom);

// An icon of size x size pixels centred on (x, y) at zoom 1.0: size / 2 + 1 on each side.
Rect IconRect(int x, int y, int size);
// The icon's rectangle at a zoom and scroll position (each side truncated, then scrolled).
Rect PlaceIcon(const Rect& at_one, double zoom, int scroll_x, int scroll_y);
// Where a dropped icon's centre (client x) lies in picture pixels at zoom 1.0.
int DropCoordinate(int centre, int scroll, double zoom);
// Moves an icon whose rectangle reaches past the picture's right or bottom edge back inside,
// its size kept; x and y become the new centre. True when it moved. A picture of no size (none
// loaded) moves nothing.
bool FitIconInto(int& x, int& y, int size, int picture_w, int picture_h);

}  // namespace elec_map
