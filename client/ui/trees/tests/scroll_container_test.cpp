// The scroll bar container: the border it takes over, its layout, the bars' setters and the
// messages it passes on.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "recording_parent.h"
#include "ui_trees/scroll_container.h"
#include "vx/ui/system.h"

namespace vx::ui {
namespace {

using testing::RecordingParent;

// A tree that logs the scroll messages it gets.
class LoggingTree : public CTreeCtrl {
 public:
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override {
    // Logged before the base class handles it, so each entry holds the message just as it arrived.
    if (message == WM_VSCROLL || message == WM_HSCROLL) scrolls.push_back({message, wparam, lparam});
    return CTreeCtrl::WindowProc(message, wparam, lparam);
  }
  std::vector<testing::LoggedMessage> scrolls;
};

void Fill(CTreeCtrl& tree, int count, const std::u16string& text = u"item") {
  for (int i = 0; i < count; ++i) tree.InsertItem(text);
}

// The border is 1 pixel for WS_BORDER plus 2 for WS_EX_CLIENTEDGE, so the 200 x 200 container
// leaves an inner rectangle of (3, 3, 197, 197), which the control must fill while both bars are
// hidden.
TEST(ScrollContainer, TakesOverTheBorderAndFillsWithTheControl) {
  RecordingParent parent;
  CTreeCtrl tree;
  ASSERT_TRUE(tree.Create(WS_CHILD | WS_VISIBLE | WS_BORDER, CRect(20, 30, 220, 230), &parent, 5));
  // The client edge is added before Attach, which reads the styles once and moves them to the
  // container.
  tree.ModifyStyleEx(0, WS_EX_CLIENTEDGE);
  CRTScrollControlContainer container;
  EXPECT_EQ(0, container.Attach(&tree));
  // A null control returns early, so the checks below still see the first control attached.
  EXPECT_EQ(0, container.Attach(nullptr));
  EXPECT_EQ(&container, tree.GetParent());
  EXPECT_EQ(&parent, container.GetParent());
  EXPECT_EQ(0xFFFF, container.GetDlgCtrlID());
  EXPECT_TRUE(container.GetStyle() & WS_BORDER);
  EXPECT_TRUE(container.GetExStyle() & WS_EX_CLIENTEDGE);
  EXPECT_FALSE(tree.GetStyle() & WS_BORDER);
  EXPECT_FALSE(tree.GetExStyle() & WS_EX_CLIENTEDGE);
  CRect window;
  container.GetWindowRect(&window);
  parent.ScreenToClient(&window);
  EXPECT_EQ(CRect(20, 30, 220, 230), window);
  // No bar visible: the control covers the container's client area inside the border.
  CRect inner = container.InnerRect(), placed;
  EXPECT_EQ(CRect(3, 3, 197, 197), inner);
  tree.GetWindowRect(&placed);
  container.ScreenToClient(&placed);
  EXPECT_EQ(inner, placed);
  // The border is drawn by the container: the frame colour on its outer ring.
  const QImage shot = container.GetWidget()->grab().toImage();
  // The pixel at x = 0 lies in the WS_BORDER ring, which is drawn outside the client edge; the
  // alpha bits are forced on because QColor::rgb() is opaque.
  EXPECT_EQ(QColor(ToQColor(GetSysColor(COLOR_WINDOWFRAME))).rgb(), shot.pixel(0, 100) | 0xFF000000);
}

TEST(ScrollContainer, LaysOutBothBars) {
  RecordingParent parent;
  CTreeCtrl tree;
  ASSERT_TRUE(tree.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 100, 100), &parent, 5));
  Fill(tree, 20, u"a rather long item text that is wider than the tree");
  ASSERT_TRUE(tree.GetStyle() & WS_VSCROLL);
  ASSERT_TRUE(tree.GetStyle() & WS_HSCROLL);
  CRTScrollControlContainer container;
  container.Attach(&tree);
  // Attach leaves both bars hidden. These calls show them because the tree has the two scroll
  // styles, and each call lays out again.
  container.SetVertScrollRange(0, tree.GetScrollLimit(SB_VERT), TRUE);
  container.SetHorzScrollRange(0, tree.GetScrollLimit(SB_HORZ), TRUE);
  const int v = GetSystemMetrics(SM_CXVSCROLL), h = GetSystemMetrics(SM_CYHSCROLL);
  auto placed = [&](CWnd& w) {
    CRect r;
    w.GetWindowRect(&r);
    container.ScreenToClient(&r);
    return r;
  };
  // The vertical bar owns the bottom right corner, so the horizontal bar ends at 100 - v.
  EXPECT_EQ(CRect(0, 0, 100 - v, 100 - h), placed(tree));
  EXPECT_EQ(CRect(100 - v, 0, 100, 100), placed(container.VertBar()));  // the full height
  EXPECT_EQ(CRect(0, 100 - h, 100 - v, 100), placed(container.HorzBar()));
  // The tree's own bars are off while the container's stand in.
  for (QObject* child : tree.GetWidget()->children())
    if (auto* bar = qobject_cast<QScrollBar*>(child)) {
      EXPECT_FALSE(bar->isVisibleTo(tree.GetWidget()));
    }
  // A resize lays out again; a range call that finds the style gone hides its bar.
  container.MoveWindow(0, 0, 150, 120);
  EXPECT_EQ(CRect(150 - v, 0, 150, 120), placed(container.VertBar()));
  tree.DeleteAllItems();
  // With no items the scroll styles are gone, so these calls hide the bars and the tree gets the
  // whole 150 x 120 back.
  container.SetVertScrollRange(0, 0, TRUE);
  container.SetHorzScrollRange(0, 0, TRUE);
  EXPECT_EQ(CRect(0, 0, 150, 120), placed(tree));
}

TEST(ScrollContainer, AnUnchangedRangeRepaintsNothing) {
  RecordingParent parent;
  CTreeCtrl tree;
  ASSERT_TRUE(tree.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 100, 100), &parent, 5));
  Fill(tree, 20);
  CRTScrollControlContainer container;
  container.Attach(&tree);
  container.SetVertScrollRange(0, 10, TRUE);
  // Paint counts can be compared only once the window is on screen and the paints caused by the
  // first range have run.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(parent.GetWidget()));
  QTest::qWait(20);
  CRTScrollBar& bar = container.VertBar();
  const int paints = bar.PaintCount();
  container.SetVertScrollRange(0, 10, TRUE);
  // The bar already stands at 0, so this call must be dropped as well.
  container.SetVertScrollPos(0, TRUE);
  QTest::qWait(20);
  EXPECT_EQ(paints, bar.PaintCount());
  container.SetVertScrollRange(0, 12, TRUE);  // a new maximum alone
  QTest::qWait(20);
  int lo = -1, hi = -1;
  bar.GetScrollRange(&lo, &hi);
  EXPECT_EQ(0, lo);
  EXPECT_EQ(12, hi);
  EXPECT_GT(bar.PaintCount(), paints);
  // A change returns the previous position, here 0.
  EXPECT_EQ(0, bar.SetScrollPos(4, TRUE));
  EXPECT_EQ(4, bar.SetScrollPos(4, TRUE));  // unchanged: the current position
}

// The same line and page steps go to one tree through the container's bar and to another directly;
// equal positions show that the forwarding neither adds nor loses a step.
TEST(ScrollContainer, AContainerBarScrollsTheControlAsItsOwnWould) {
  RecordingParent parent;
  LoggingTree inside, alone;
  ASSERT_TRUE(inside.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 100, 100), &parent, 5));
  ASSERT_TRUE(alone.Create(WS_CHILD | WS_VISIBLE, CRect(200, 0, 300, 100), &parent, 6));
  Fill(inside, 30);
  Fill(alone, 30);
  CRTScrollControlContainer container;
  container.Attach(&inside);
  container.SetVertScrollRange(0, inside.GetScrollLimit(SB_VERT), TRUE);
  container.VertBar().triggerAction(QAbstractSlider::SliderSingleStepAdd);
  container.VertBar().triggerAction(QAbstractSlider::SliderPageStepAdd);
  alone.SendMessage(WM_VSCROLL, MAKEWPARAM(SB_LINEDOWN, 0), 0);
  alone.SendMessage(WM_VSCROLL, MAKEWPARAM(SB_PAGEDOWN, 0), 0);
  EXPECT_EQ(alone.GetScrollPos(SB_VERT), inside.GetScrollPos(SB_VERT));
  // More than one line, so the page step counted too and two trees that never moved cannot pass.
  EXPECT_GT(inside.GetScrollPos(SB_VERT), 1);
  ASSERT_EQ(2u, inside.scrolls.size());
  EXPECT_EQ(UINT(WM_VSCROLL), inside.scrolls[0].message);
  EXPECT_EQ(SB_LINEDOWN, LOWORD(inside.scrolls[0].wparam));
  EXPECT_EQ(0, inside.scrolls[0].lparam);  // as from its own bar
  EXPECT_EQ(SB_PAGEDOWN, LOWORD(inside.scrolls[1].wparam));
}

TEST(ScrollContainer, ApplicationMessagesReachTheParentFirst) {
  RecordingParent parent;
  CTreeCtrl tree;
  ASSERT_TRUE(tree.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 100, 100), &parent, 5));
  CRTScrollControlContainer container;
  container.Attach(&tree);
  parent.messages.clear();
  container.SendMessage(WM_USER + 7, 11, 22);
  container.SendMessage(WM_USER, 1, 2);  // WM_USER itself is not above WM_USER
  // The container passes WM_USER + 7 on before its own handling but does not pass on WM_USER,
  // hence one entry.
  ASSERT_EQ(1u, parent.UserMessages().size());
  EXPECT_EQ((testing::LoggedMessage{WM_USER + 7, 11, 22}), parent.UserMessages()[0]);
  // The control's notifications still go to the window it was created in.
  const HTREEITEM item = tree.InsertItem(u"one");
  parent.messages.clear();
  // Attach gave the tree a new parent, yet the selection notice is still expected at the window
  // passed to Create.
  tree.SelectItem(item);
  bool selected = false;
  for (const auto& m : parent.messages)
    selected |= m.message == WM_NOTIFY && m.notify_code == TVN_SELCHANGED;
  EXPECT_TRUE(selected);
}

}  // namespace
}  // namespace vx::ui
