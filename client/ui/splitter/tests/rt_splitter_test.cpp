// The dialog splitter: commands and notifications reach the dialog, the split bar hides and
// shows again, the active pane follows the focus, a bar is tracked to the release point.
#include <gtest/gtest.h>

#include <QTest>

#include "recording_parent.h"
#include "ui_splitter/rt_splitter.h"
#include "vx/ui/controls.h"

namespace vx::ui {
namespace {

using testing::RecordingParent;

// A view: commands it does not handle go up, as a view routes them to the window it sits in.
class PaneView : public Window<QWidget> {
 public:
  PaneView() { setFocusPolicy(Qt::StrongFocus); }
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override {
    if (LOWORD(wparam) == handled_id) return TRUE;
    if (CWnd* parent = GetParent()) parent->SendMessage(WM_COMMAND, wparam, lparam);
    return TRUE;
  }
  int handled_id = -1;
};

// A dialog with a splitter of two panes side by side, and a button outside the splitter. The
// dialog is declared first and so destroyed last, after the windows placed in it.
struct SplitFixture {
  SplitFixture() {
    EXPECT_TRUE(splitter.CreateStatic(&dialog, 1, 2, WS_VISIBLE, 77));
    for (int i = 0; i < 2; ++i) {
      EXPECT_TRUE(panes[i].CreateEx(0, u"View", u"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 100, 100), &splitter, 0));
      EXPECT_TRUE(splitter.SetPane(0, i, &panes[i]));
    }
    EXPECT_TRUE(outside.Create(u"outside", WS_CHILD | WS_VISIBLE, CRect(0, 0, 10, 10), &dialog, 5));
    splitter.MoveWindow(0, 20, 400, 200);
    dialog.GetWidget()->activateWindow();
    // Keyboard focus needs an active window, so the focus tests depend on this wait.
    EXPECT_TRUE(QTest::qWaitForWindowActive(dialog.GetWidget()));
  }
  RecordingParent dialog{400, 240};
  CRTSplitterWnd splitter;
  PaneView panes[2];
  CButton outside;
};

TEST(RTSplitter, UnhandledCommandsAndNotificationsReachTheDialog) {
  SplitFixture f;
  CButton button;
  ASSERT_TRUE(button.Create(u"go", WS_CHILD | WS_VISIBLE, CRect(5, 5, 60, 25), &f.panes[1], 1234));
  // Differs from the button's id 1234, so the pane passes the command up to the splitter, which
  // passes it to the dialog.
  f.panes[1].handled_id = 999;
  // Drops what the setup sent, so that only messages caused by the click are searched.
  f.dialog.messages.clear();
  button.SendMessage(BM_CLICK);
  bool seen = false;
  for (const auto& m : f.dialog.messages)
    seen |= m.message == WM_COMMAND && LOWORD(m.wparam) == 1234 && HWND(m.lparam) == button.GetSafeHwnd();
  EXPECT_TRUE(seen);
  NMHDR header{f.panes[0].GetSafeHwnd(), 5, 42};
  f.dialog.messages.clear();
  f.splitter.SendMessage(WM_NOTIFY, 5, reinterpret_cast<LPARAM>(&header));
  // Exactly one message shows that the notification is forwarded once and brings nothing else with
  // it.
  ASSERT_EQ(1u, f.dialog.messages.size());
  EXPECT_EQ(UINT(WM_NOTIFY), f.dialog.messages[0].message);
}

TEST(RTSplitter, HidingAndShowingTheBarRestoresBothGaps) {
  SplitFixture f;
  // Unequal values, so that swapping the two gaps on restore would be noticed.
  f.splitter.SetGaps(5, 9);
  f.splitter.HideSplitBar();
  // Hiding only changes the stored gaps; the handle width follows with this call.
  f.splitter.RecalcLayout();
  EXPECT_EQ(0, f.splitter.HorzGap());
  EXPECT_EQ(0, f.splitter.VertGap());
  EXPECT_EQ(0, f.splitter.handleWidth());
  f.splitter.ShowSplitBar();
  f.splitter.RecalcLayout();
  EXPECT_EQ(5, f.splitter.HorzGap());
  EXPECT_EQ(9, f.splitter.VertGap());
  EXPECT_EQ(5, f.splitter.handleWidth());
}

TEST(RTSplitter, TheActivePaneIsThePaneWithTheFocus) {
  SplitFixture f;
  // Focus in the dialog but outside both panes must give no active pane.
  f.outside.SetFocus();
  int row = -1, column = -1;
  EXPECT_EQ(nullptr, f.splitter.GetActivePane(&row, &column));
  f.splitter.SetActivePane(0, 1);
  EXPECT_EQ(&f.panes[1], f.splitter.GetActivePane(&row, &column));
  EXPECT_EQ(0, row);
  EXPECT_EQ(1, column);
  f.splitter.SetActivePane(0, 1, &f.panes[0]);  // the window given wins
  EXPECT_EQ(&f.panes[0], f.splitter.GetActivePane());
  EXPECT_EQ(f.splitter.IdFromRowCol(0, 1), f.panes[1].GetDlgCtrlID());
}

TEST(RTSplitter, ABarIsTrackedToTheRelease) {
  SplitFixture f;
  f.splitter.StartTracking(CRTSplitterWnd::kNoHit);
  EXPECT_FALSE(f.splitter.IsTracking());
  // The first bar, index 0, lies between the two panes.
  f.splitter.StartTracking(CRTSplitterWnd::kHorzBar1);
  EXPECT_TRUE(f.splitter.IsTracking());
  EXPECT_EQ(&f.splitter, CWnd::GetCapture());
  ASSERT_EQ(1u, f.splitter.TrackerRects().size());
  f.splitter.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(120, 50));
  // The tracker's left edge takes the x of the mouse; the panes themselves move only on release.
  EXPECT_EQ(120, f.splitter.TrackerRects()[0].left);
  f.splitter.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(120, 50));
  EXPECT_FALSE(f.splitter.IsTracking());
  CRect first;
  f.panes[0].GetClientRect(&first);
  // The first pane starts at 0, so a bar released at x = 120 leaves it 120 wide.
  EXPECT_EQ(120, first.Width());
}

}  // namespace
}  // namespace vx::ui
