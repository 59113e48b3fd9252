// The wall's arithmetic: the pane rectangles of a layout.
#pragma once

#include <vector>

namespace shell {

constexpr int kPanes = 36;

struct PaneRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PaneRect&) const = default;
};

// Panes per side of a pane count: 1..5 for 1, 4, 9, 16, 25, else 6.
int LayoutSide(int pane_count);
// The rectangles of the k x k panes of the wall (left, top, width W, height H): cells of
// (W - 2(k + 1)) / k by (H - 2(k + 1)) / k with 2-pixel gaps, rounded half up.
std::vector<PaneRect> WallPaneRects(int left, int top, int width, int height, int pane_count);

}  // namespace shell
