// The tree control's layout: hit flags along a line, and the dotted lines of TVS_HASLINES.
#include <gtest/gtest.h>

#include "recording_parent.h"
#include "vx/ui/system.h"
#include "vx/ui/tree_ctrl.h"

namespace vx::ui {
namespace {

TEST(TreeCtrl, HitFlagsAlongALineAndTheDottedLines) {
  testing::RecordingParent parent(300, 200);
  CTreeCtrl tree;
  ASSERT_TRUE(tree.Create(WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT,
                          CRect(0, 0, 200, 120), &parent, 3));
  tree.SetItemHeight(16);
  const HTREEITEM a = tree.InsertItem(u"alpha");
  tree.InsertItem(u"a1", a);
  tree.InsertItem(u"a2", a);
  const HTREEITEM b = tree.InsertItem(u"beta");
  tree.Expand(a, TVE_EXPAND);
  CRect label;
  ASSERT_TRUE(tree.GetItemRect(a, &label, TRUE));
  EXPECT_EQ(21, label.left);  // one indent for the root's button column, 2 pixels of margin
  struct Case {
    int x, y;
    HTREEITEM item;
    UINT flags;
  } const cases[] = {
      {10, 8, a, TVHT_ONITEMBUTTON}, {label.left + 3, 8, a, TVHT_ONITEMLABEL},
      {label.right + 5, 8, a, TVHT_ONITEMRIGHT}, {10, 8 + 16, tree.GetChildItem(a), TVHT_ONITEMINDENT},
      {10, 8 + 48, b, TVHT_ONITEMINDENT}, {30, 8 + 64, 0, TVHT_NOWHERE}, {30, -3, 0, TVHT_ABOVE},
      {30, 130, 0, TVHT_BELOW}, {210, 8, 0, TVHT_TORIGHT},
  };
  for (const Case& c : cases) {
    UINT flags = 0;
    EXPECT_EQ(c.item, tree.HitTest(CPoint(c.x, c.y), &flags)) << c.x << "," << c.y;
    EXPECT_EQ(c.flags, flags) << c.x << "," << c.y;
  }
  const QImage shot = tree.GetWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QRgb dot = ToQColor(GetSysColor(COLOR_BTNSHADOW)).rgb(), window = ToQColor(GetSysColor(COLOR_WINDOW)).rgb();
  // The root column's line runs from alpha down past its children to beta: dotted.
  const int cx = 21 - 19 / 2 - 1;
  int dots = 0, gaps = 0;
  for (int y = 16; y < 48; ++y) (shot.pixel(cx, y) == dot ? dots : gaps) += 1;
  EXPECT_EQ(16, dots);
  EXPECT_EQ(16, gaps);
  // The child's connector from its column to the item.
  int across = 0;
  for (int x = 21 + 19 - 19 / 2 - 1; x < 21 + 19 - 1; ++x) across += shot.pixel(x, 16 + 8) == dot;
  EXPECT_GE(across, 4);
  EXPECT_EQ(window, shot.pixel(cx, 48 + 12));  // beta is the last root item: no line below it
}

}  // namespace
}  // namespace vx::ui
