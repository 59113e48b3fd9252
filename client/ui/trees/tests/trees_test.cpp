// The tree controls: the check rules, the drag rules on the test clock, the wall drag of the
// skinned tree and its tiled background.
#include <gtest/gtest.h>

#include <QCursor>
#include <functional>
#include <map>
#include <sstream>

#include "recording_parent.h"
#include "ui_trees/trees.h"

namespace vx::ui {
namespace {

using testing::RecordingParent;

constexpr int kLine = 16;  // item height the tests set
LPARAM Pt(int x, int y) { return MAKELPARAM(x, y); }
int LineY(int line) { return line * kLine + kLine / 2; }

// ---- check rules ----------------------------------------------------------------------------

// R { P { C1, C2, N { G } }, P2 }: N has no check box.
struct CheckFixture {
  TreeItems items;
  std::map<std::string, HTREEITEM> by_name;
  // Parents are added before their children, because a child finds its parent's handle in by_name.
  CheckFixture() {
    auto add = [&](const char* name, const char* parent) {
      by_name[name] = items.Insert(std::u16string(name, name + std::strlen(name)), 0, 0,
                                   parent ? by_name[parent] : TVI_ROOT, TVI_LAST);
    };
    add("R", nullptr), add("P", "R"), add("C1", "P"), add("C2", "P"), add("N", "P"), add("G", "N");
    add("P2", "R");
  }
  // "R=1 P=3 ..." sets the state images.
  void Set(const std::string& states) {
    std::istringstream in(states);
    for (std::string word; in >> word;) {
      const auto eq = word.find('=');
      items.SetState(by_name.at(word.substr(0, eq)), INDEXTOSTATEIMAGEMASK(std::stoi(word.substr(eq + 1))),
                     TVIS_STATEIMAGEMASK);
    }
  }
  std::string Get() const {
    std::string out;
    for (const char* n : {"R", "P", "C1", "C2", "N", "G", "P2"})
      out += std::string(out.empty() ? "" : " ") + n + "=" + std::to_string(items.StateImage(by_name.at(n)));
    return out;
  }
};

TEST(CheckTree, CheckRules) {
  struct Case {
    const char* what;
    const char* before;
    const char* item;
    int state;
    const char* after;
  };
  // In the first case checking P gives 3 to C1, C2 and, through the boxless N, to G; R then finds
  // P and P2 both 3 and becomes 3. In the second case P2 = 1 makes the mix, so R = 2. N = 0 counts
  // for neither side, which is why P can reach 3 in the fourth.
  const Case cases[] = {
      {"a parent of unchecked children checked, its sibling checked: the grandparent too",
       "R=1 P=1 C1=1 C2=1 N=0 G=1 P2=3", "P", 3, "R=3 P=3 C1=3 C2=3 N=0 G=3 P2=3"},
      {"a parent checked while its sibling is not: the grandparent partly checked",
       "R=1 P=1 C1=1 C2=1 N=0 G=1 P2=1", "P", 3, "R=2 P=3 C1=3 C2=3 N=0 G=3 P2=1"},
      {"one child unchecked under a full parent: every ancestor partly checked",
       "R=3 P=3 C1=3 C2=3 N=0 G=3 P2=3", "C1", 1, "R=2 P=2 C1=1 C2=3 N=0 G=3 P2=3"},
      {"the last child checked completes the parent, not the grandparent",
       "R=2 P=2 C1=1 C2=3 N=0 G=3 P2=1", "C1", 3, "R=2 P=3 C1=3 C2=3 N=0 G=3 P2=1"},
      {"a boxless item is skipped, its child visited", "R=1 P=1 C1=1 C2=1 N=0 G=1 P2=1", "N", 0,
       "R=1 P=1 C1=1 C2=1 N=0 G=1 P2=1"},
  };
  for (const Case& c : cases) {
    CheckFixture f;
    f.Set(c.before);
    // The last case sets state 0, which is no check state, so neither descendants nor ancestors
    // change and both strings are equal.
    SetCheckState(f.items, f.by_name.at(c.item), INDEXTOSTATEIMAGEMASK(c.state), TVIS_STATEIMAGEMASK, TRUE);
    EXPECT_EQ(c.after, f.Get()) << c.what;
  }
}

// An item prints as its first letter, with an apostrophe if its name is longer, so C1 and C2 both
// print as C'. From G the walk climbs past N, the last child of P, to P's sibling P2, and then
// ends with 0.
TEST(CheckTree, NextTreeItemWalksDepthFirst) {
  CheckFixture f;
  std::string order;
  for (HTREEITEM i = f.items.Child(TVI_ROOT); i; i = GetNextTreeItem(f.items, i))
    order += char(f.items.Text(i)[0]) + std::string(f.items.Text(i).size() > 1 ? "'" : "") + " ";
  EXPECT_EQ("R P C' C' N G P' ", order);
}

// A state image list of four 16 x 16 images.
std::unique_ptr<CImageList> StateImages() {
  // The 64 pixel strip holds four 16 pixel cells, images 0 to 3, one for each check state.
  QImage strip(64, 16, QImage::Format_RGB32);
  strip.fill(Qt::white);
  auto list = std::make_unique<CImageList>();
  list->Create(16, 16, ILC_COLOR24, 4, 0);
  list->Add(strip, CLR_NONE);
  return list;
}

TEST(CheckTree, ClickAndSpaceToggleWithTheBranch) {
  RecordingParent parent;
  CCheckTreeCtrl tree;
  ASSERT_TRUE(tree.Create(WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_LINESATROOT, CRect(0, 0, 200, 200), &parent, 7));
  tree.SetItemHeight(kLine);
  auto states = StateImages();
  tree.SetImageList(states.get(), TVSIL_STATE);
  const HTREEITEM top = tree.InsertItem(u"top");
  const HTREEITEM a = tree.InsertItem(u"a", top), b = tree.InsertItem(u"b", top);
  tree.SetItemState(top, INDEXTOSTATEIMAGEMASK(2), TVIS_STATEIMAGEMASK);
  tree.SetItemState(a, INDEXTOSTATEIMAGEMASK(3), TVIS_STATEIMAGEMASK);
  tree.SetItemState(b, INDEXTOSTATEIMAGEMASK(1), TVIS_STATEIMAGEMASK);
  const int box_x = tree.GetIndent() + 2 + 4;  // inside the state icon of a root item
  UINT flags = 0;
  EXPECT_EQ(top, tree.HitTest(CPoint(box_x, LineY(0)), &flags));
  EXPECT_EQ(UINT(TVHT_ONITEMSTATEICON), flags);

  // A partly checked item clicked becomes checked, with its children.
  tree.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, Pt(box_x, LineY(0)));
  tree.SendMessage(WM_LBUTTONUP, 0, Pt(box_x, LineY(0)));
  EXPECT_EQ(3, tree.Items().StateImage(top));
  EXPECT_EQ(3, tree.Items().StateImage(b));
  // The click also selects the item, which the space key below depends on.
  EXPECT_EQ(top, tree.GetSelectedItem());
  // The click on the box does not reach the owner.
  for (const auto& m : parent.messages)
    if (m.message == WM_NOTIFY) {
      EXPECT_NE(UINT(NM_CLICK), m.notify_code);
    }

  // Space on the selected item: checked becomes unchecked.
  tree.SendMessage(WM_KEYDOWN, VK_SPACE, 0);
  // Space goes from 3 to 1, not to 2: the partly checked state arises from mixed children, not
  // from toggling.
  EXPECT_EQ(1, tree.Items().StateImage(top));
  EXPECT_EQ(1, tree.Items().StateImage(a));
}

// ---- drag tree ------------------------------------------------------------------------------

std::string Shape(const CTreeCtrl& tree, HTREEITEM parent = TVI_ROOT) {
  // Writes each item as its text, a + when expanded, its children in braces and a space, so an
  // expanded b with one child a reads "b+{a } ".
  std::string out;
  for (HTREEITEM i = tree.GetChildItem(parent); i; i = tree.GetNextSiblingItem(i)) {
    const std::u16string t = tree.GetItemText(i);
    out += std::string(t.begin(), t.end());
    if (tree.GetItemState(i, TVIS_EXPANDED) & TVIS_EXPANDED) out += "+";
    if (tree.GetChildItem(i)) out += "{" + Shape(tree, i) + "}";
    out += " ";
  }
  return out;
}

struct DragFixture {
  DragFixture() {
    // The test clock is switched on before the tree can start a timer, so that AdvanceTimers alone
    // decides when one fires; the destructor switches it off again.
    ui::testing::UseTestTimerClock(true);
    // Five lines of 16 pixels: the client area is 80 high, which the scroll positions and the
    // points below the edge rely on.
    EXPECT_TRUE(tree.Create(WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_LINESATROOT,
                            CRect(10, 200, 210, 200 + 5 * kLine), &parent, 9));
    tree.SetItemHeight(kLine);
  }
  ~DragFixture() { ui::testing::UseTestTimerClock(false); }
  // Presses on the line and moves far enough to start a drag.
  void StartDrag(int line, int x = 25) {
    tree.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, Pt(x, LineY(line)));
    tree.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, Pt(x, LineY(line) + 6));
  }
  void MoveTo(int x, int y) { tree.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, Pt(x, y)); }
  void Release(int x, int y) { tree.SendMessage(WM_LBUTTONUP, 0, Pt(x, y)); }
  // The tests place the real cursor with this, since auto-scrolling follows the cursor's position
  // and not the mouse messages.
  CPoint Screen(int x, int y) {
    CPoint p(x, y);
    tree.ClientToScreen(&p);
    return p;
  }
  // Declared before the tree, so it is destroyed after it.
  RecordingParent parent{400, 500};
  CDragTreeCtrl tree;
};

TEST(DragTree, ScrollsFasterFurtherAboveTheTop) {
  DragFixture f;
  for (int i = 0; i < 30; ++i) f.tree.InsertItem(u"item" + std::u16string(1, char16_t('A' + i % 26)));
  f.tree.SendMessage(WM_VSCROLL, SB_BOTTOM, 0);
  const int bottom = f.tree.GetScrollPos(SB_VERT);
  // 30 items less the 5 that fit leave 25 as the last position.
  ASSERT_EQ(25, bottom);
  f.StartDrag(0);
  ASSERT_TRUE(f.tree.IsDragging());
  // 90 pixels above the top gives the fast rate: 200 / 40 = 5 lines.
  const CPoint far_above = f.Screen(40, -90);
  QCursor::setPos(far_above.x, far_above.y);
  ui::testing::AdvanceTimers(200);  // one line each 40 ms
  EXPECT_EQ(bottom - 5, f.tree.GetScrollPos(SB_VERT));
  // At 5 pixels above the top the rate drops: 480 / 240 = 2 more lines, 7 in all.
  const CPoint near_above = f.Screen(40, -5);
  QCursor::setPos(near_above.x, near_above.y);
  ui::testing::AdvanceTimers(480);  // one line each 240 ms
  EXPECT_EQ(bottom - 7, f.tree.GetScrollPos(SB_VERT));
  // The item that was first visible before the scroll is the drop target.
  EXPECT_EQ(f.tree.GetNextVisibleItem(f.tree.GetFirstVisibleItem()), f.tree.GetDropHilightItem());
  const CPoint inside = f.Screen(40, 30);
  QCursor::setPos(inside.x, inside.y);
  ui::testing::AdvanceTimers(480);
  EXPECT_EQ(bottom - 7, f.tree.GetScrollPos(SB_VERT));
  // Below the bottom edge it scrolls down again.
  const CPoint below = f.Screen(40, 5 * kLine + 95);
  QCursor::setPos(below.x, below.y);
  ui::testing::AdvanceTimers(80);
  EXPECT_EQ(bottom - 5, f.tree.GetScrollPos(SB_VERT));
  f.Release(40, 30);
  ui::testing::AdvanceTimers(400);  // the scroll timer stopped with the drag
  EXPECT_EQ(bottom - 5, f.tree.GetScrollPos(SB_VERT));
}

TEST(DragTree, HoldingOverACollapsedItemExpandsItAfter800ms) {
  DragFixture f;
  f.tree.InsertItem(u"a");
  const HTREEITEM b = f.tree.InsertItem(u"b");
  f.tree.InsertItem(u"b1", b);
  // The cursor rests inside the tree so that auto-scrolling stays out of the test.
  const CPoint inside = f.Screen(60, 30);
  QCursor::setPos(inside.x, inside.y);
  f.StartDrag(0);
  f.MoveTo(40, LineY(1));
  // The delay counts from the move onto b; one millisecond short of it nothing may open.
  ui::testing::AdvanceTimers(799);
  EXPECT_FALSE(f.tree.GetItemState(b, TVIS_EXPANDED) & TVIS_EXPANDED);
  ui::testing::AdvanceTimers(1);
  EXPECT_TRUE(f.tree.GetItemState(b, TVIS_EXPANDED) & TVIS_EXPANDED);
  f.Release(40, LineY(1));
}

TEST(DragTree, DropsThatMoveNothing) {
  // a { a1, a2 }, b, c; a expanded: lines a, a1, a2, b, c.
  struct Case {
    const char* what;
    int x, y;
  };
  const Case cases[] = {
      {"on itself", 40, LineY(0)},
      {"in the left 20 pixels", 10, LineY(3)},
      {"without a target", 40, 5 * kLine - 2 + 100},
      {"inside its own branch", 40, LineY(1)},
  };
  for (const Case& c : cases) {
    DragFixture f;
    const CPoint inside = f.Screen(60, 30);
    QCursor::setPos(inside.x, inside.y);
    const HTREEITEM a = f.tree.InsertItem(u"a");
    f.tree.InsertItem(u"a1", a);
    f.tree.InsertItem(u"a2", a);
    f.tree.InsertItem(u"b");
    f.tree.InsertItem(u"c");
    f.tree.Expand(a, TVE_EXPAND);
    const std::string before = Shape(f.tree);
    f.StartDrag(0);
    ASSERT_TRUE(f.tree.IsDragging()) << c.what;
    f.MoveTo(c.x, c.y);
    f.Release(c.x, c.y);
    EXPECT_FALSE(f.tree.IsDragging());
    EXPECT_EQ(before, Shape(f.tree)) << c.what;
  }
}

TEST(DragTree, AMovedBranchKeepsItsExpandedItems) {
  DragFixture f;
  const CPoint inside = f.Screen(60, 30);
  QCursor::setPos(inside.x, inside.y);
  const HTREEITEM a = f.tree.InsertItem(u"a");
  const HTREEITEM a1 = f.tree.InsertItem(u"a1", a);
  f.tree.InsertItem(u"x", a1);
  f.tree.InsertItem(u"a2", a);
  f.tree.InsertItem(u"b");
  f.tree.SetItemData(a1, 41);
  f.tree.Expand(a1, TVE_EXPAND);  // a stays collapsed: lines a, b
  f.StartDrag(0);
  f.MoveTo(40, LineY(1));
  EXPECT_EQ(f.tree.GetDropHilightItem(), f.tree.GetNextSiblingItem(f.tree.GetRootItem()));
  f.Release(40, LineY(1));
  // The moved a is gone from the top level. Selecting the copy opens b but not a, which was
  // collapsed before, and a1 keeps its own expansion inside it.
  EXPECT_EQ("b+{a{a1+{x } a2 } } ", Shape(f.tree));  // selecting the copy shows it
  const HTREEITEM moved = f.tree.GetChildItem(f.tree.GetRootItem());
  EXPECT_EQ(moved, f.tree.GetSelectedItem());
  // The branch is copied, so the copy of a1 is looked up by position instead of through the old
  // handle, and it has to carry the data 41.
  EXPECT_EQ(41, f.tree.GetItemData(f.tree.GetChildItem(moved)));
  EXPECT_EQ(0, f.tree.GetSiblingIndex(moved));
  EXPECT_EQ(1, f.tree.GetSiblingIndex(f.tree.GetNextSiblingItem(f.tree.GetChildItem(moved))));
  EXPECT_EQ(-1, f.tree.GetSiblingIndex(0));
}

// ---- skinned tree ---------------------------------------------------------------------------

struct Wall : WallDropTarget {
  CWnd* window = nullptr;
  std::vector<std::pair<CPoint, LPARAM>> drops;
  CWnd* WallWindow() override { return window; }
  // Any parameter other than 2 counts as no camera, so the item with 1 must refuse to drag.
  bool IsCameraNode(LPARAM node) override { return node == 2; }
  void DropNodeOnPane(CPoint point, LPARAM node) override { drops.emplace_back(point, node); }
};

TEST(RTTree, ACameraDragReachesTheWallOnlyAfter60ms) {
  ui::testing::UseTestTimerClock(true);
  RecordingParent main(600, 400);
  Wall wall;
  wall.window = &main;
  CRTTreeCtrl tree;
  ASSERT_TRUE(tree.Create(WS_CHILD | WS_VISIBLE | TVS_LINESATROOT, CRect(50, 60, 250, 260), &main, 11));
  tree.SetItemHeight(kLine);
  tree.SetWallDropTarget(&wall);
  tree.SetDragAllowed(true);
  const HTREEITEM camera = tree.InsertItem(u"camera");
  tree.SetItemData(camera, 2);
  const HTREEITEM device = tree.InsertItem(u"device");
  tree.SetItemData(device, 1);
  // Creating the tree also puts it into its container, so its parent is the container and not the
  // window passed to Create.
  EXPECT_EQ(&tree.Container(), tree.GetParent());

  // The drag state is read before the button goes up, since the release ends the drag. The move
  // follows the hold, so hold_ms is the time between press and move.
  auto drag = [&](int line, UINT hold_ms, CPoint release) {
    tree.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, Pt(40, LineY(line)));
    ui::testing::AdvanceTimers(hold_ms);
    tree.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, Pt(40, LineY(line) + 8));
    const bool dragging = tree.IsDragging();
    tree.SendMessage(WM_LBUTTONUP, 0, Pt(release.x, release.y));
    return dragging;
  };
  EXPECT_FALSE(drag(0, 59, CPoint(30, 40)));  // too soon after the press
  EXPECT_TRUE(wall.drops.empty());
  EXPECT_FALSE(drag(1, 100, CPoint(30, 40)));  // not a camera
  EXPECT_TRUE(wall.drops.empty());
  EXPECT_TRUE(drag(0, 60, CPoint(30, 40)));
  ASSERT_EQ(1u, wall.drops.size());
  // The release at (30, 40) in the tree is shifted by the tree's place at (50, 60): 30 + 50 = 80
  // and 40 + 60 = 100.
  EXPECT_EQ(CPoint(80, 100), wall.drops[0].first);  // main-window client coordinates
  EXPECT_EQ(2, wall.drops[0].second);
  EXPECT_FALSE(CImageList::GetDragInfo().dragging);

  // A camera held for 100 ms would drag otherwise, so only this switch can stop it.
  tree.SetDragAllowed(false);
  EXPECT_FALSE(drag(0, 100, CPoint(30, 40)));
  EXPECT_EQ(1u, wall.drops.size());
  ui::testing::UseTestTimerClock(false);
}

TEST(RTTree, TheTiledBackgroundShowsUnderItsItems) {
  RecordingParent main(300, 300);
  CBitmap tile;
  QImage picture(16, 16, QImage::Format_RGB32);
  // A checkerboard of 8 pixel squares, blue where x and y fall in the same half and green
  // elsewhere, so a tile drawn at a wrong offset can be told apart.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) picture.setPixel(x, y, (x < 8) == (y < 8) ? qRgb(0, 0, 160) : qRgb(0, 120, 0));
  tile.Attach(picture);
  const CBitmap* bitmaps[4] = {&tile, nullptr, nullptr, nullptr};
  const int modes[4] = {0, 0, 0, 0};
  CRTTreeCtrl::SetSkinBitmaps(bitmaps, modes);
  CRTTreeCtrl tree;
  ASSERT_TRUE(tree.Create(WS_CHILD | WS_VISIBLE | TVS_LINESATROOT, CRect(0, 0, 160, 96), &main, 12));
  tree.SetItemHeight(kLine);
  tree.SetSkinned(true);
  const HTREEITEM item = tree.InsertItem(u"Camera 01");
  tree.InsertItem(u"Camera 02");
  const QImage shot = tree.GetWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  CRect label;
  ASSERT_TRUE(tree.GetItemRect(item, &label, TRUE));
  // The tile where nothing is drawn, also inside the label's rectangle around its glyphs.
  EXPECT_EQ(picture.pixel(3, 3), shot.pixel(3, 3));
  // (92, 67) is five tiles right and four down from (12, 3), below both item lines; the equal
  // pixel shows that the tiles start at the client origin.
  EXPECT_EQ(picture.pixel(12, 3), shot.pixel(12 + 16 * 5, 3 + 16 * 4));
  EXPECT_EQ(picture.pixel(label.left % 16, 0), shot.pixel(label.left, 0));
  int text = 0;
  for (int x = label.left; x < label.right; ++x)
    for (int y = label.top; y < label.bottom; ++y) text += qGray(shot.pixel(x, y)) < 80;
  EXPECT_GT(text, 10);
  // The skin is shared by the whole class, so it is cleared here and does not carry over to other
  // trees.
  CRTTreeCtrl::SetSkinBitmaps(nullptr, nullptr);
}

}  // namespace
}  // namespace vx::ui
