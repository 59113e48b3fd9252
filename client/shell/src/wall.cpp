/*
 * Divides the wall into a square grid of panes, listed row by row from the top left.
 */
#include "wall.h"


namespace shell {

int LayoutSide(int pane_count) {
  for (int k = 1; k <= 5; ++k)
    if (k * k == pane_count) return k;
  return 6;
}

std::vector<PaneRect> WallPaneRects(int left, int top, int width, int height, int pane_count) {
  const int k = LayoutSide(pane_count);
  // Kept unrounded so that errors do not add up: width 1000 with k = 3 gives 330.67, and the
  // columns start at 2, 335 and 667, each 331 wide.
  const double w = double(width - 2 * (k + 1)) / k, h = double(height - 2 * (k + 1)) / k;
  auto round = [](double v) { return int(v + 0.5); };
  std::vector<PaneRect> out;
  for (int i = 0; i < k * k; ++i) {
    const int c = i % k, r = i / k;
    out.push_back({left + 2 + round(c * w + 2 * c), top + 2 + round(r * h + 2 * r), round(w),
                   round(h)});
  }
  return out;
}

}  // namespace shell
