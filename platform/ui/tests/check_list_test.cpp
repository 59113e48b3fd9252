// The two check lists: the report list's check boxes and the check list box. A click on a box
// changes it and tells the owner; a click beside it or a change made by the program does not
// change what the user sees as his, and a disabled entry keeps its check.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <string>
#include <vector>

#include "recording_parent.h"
#include "vx/ui/common_controls.h"
#include "vx/ui/list_ctrl.h"

namespace vx::ui {
namespace {

// The edges' midpoint, halved in whole pixels: edges 2 and 15 give 8.
QPoint Centre(const CRect& r) { return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2); }

// Clicks and program calls go to the same list, and the parent turns each state image change into
// a short string, so one comparison at the end checks which changes were reported and in what
// order.
TEST(CheckList, ReportRowsTickByTheirBoxAndReportTheStateImage) {
  struct Parent : testing::RecordingParent {
    LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override {
      if (message == WM_NOTIFY && reinterpret_cast<const NMHDR*>(lparam)->code == LVN_ITEMCHANGED) {
        const auto* nm = reinterpret_cast<const NMLISTVIEW*>(lparam);
        // The state image index sits in bits 12 to 15. The exclusive or keeps only the bits that
        // changed, so a notice about selection or focus alone adds no tick. Shifting 0x2000 right
        // by 12 gives 2, a ticked box; 1 is an empty one.
        if ((nm->uNewState ^ nm->uOldState) & LVIS_STATEIMAGEMASK)
          ticks.push_back(std::to_string(nm->iItem) + ":" + std::to_string(nm->uNewState >> 12));
      }
      return RecordingParent::WindowProc(message, wparam, lparam);
    }
    // Entries read "row:state image", in the order the notices came.
    std::vector<std::string> ticks;
  } parent;
  CListCtrl list;
  ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SINGLESEL, CRect(0, 0, 200, 200), &parent, 5));
  list.InsertColumn(0, u"disk", LVCFMT_LEFT, 120);
  for (int i = 0; i < 3; ++i) list.InsertItem(i, u"row");
  EXPECT_TRUE(list.CheckBoxRect(0).IsRectEmpty());  // no boxes without the style
  list.SetExtendedStyle(LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
  // Taken once the style is on, since before that the rectangle is empty.
  const CRect box = list.CheckBoxRect(1);
  ASSERT_FALSE(box.IsRectEmpty());
  QTest::mouseClick(list.GetWidget(), Qt::LeftButton, {}, Centre(box));
  EXPECT_TRUE(list.GetCheck(1));
  EXPECT_EQ(list.GetSelectedItem(), 1);  // the click selects its row too
  // Beside the box: the row is chosen, its tick stays.
  QTest::mouseClick(list.GetWidget(), Qt::LeftButton, {}, QPoint(100, Centre(list.CheckBoxRect(2)).y()));
  EXPECT_FALSE(list.GetCheck(2));
  EXPECT_EQ(list.GetSelectedItem(), 2);
  // The second click on the same box takes the tick away again, which gives the "1:1" below.
  QTest::mouseClick(list.GetWidget(), Qt::LeftButton, {}, Centre(box));
  list.SetCheck(0, TRUE);
  list.SetCheck(0, TRUE);  // no change, no report
  // Rows run from 0 to 2, so row 3 does not exist: the call fails and reports nothing.
  EXPECT_FALSE(list.SetCheck(3, TRUE));
  // Row 1 ticked, row 1 cleared, then row 0 ticked by the program. This list reports a program's
  // change as well, while the check list box in the next test does not.
  EXPECT_EQ(parent.ticks, (std::vector<std::string>{"1:2", "1:1", "0:2"}));
  EXPECT_FALSE(list.GetCheck(1));
  EXPECT_FALSE(list.GetCheck(7));
}

// The owner's log is counted after each step, so a step that must stay silent is one that leaves
// the count where it was.
TEST(CheckList, ListBoxEntriesTellTheOwnerOfTheUsersTicksOnly) {
  testing::RecordingParent parent;
  CCheckListBox box;
  ASSERT_TRUE(box.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 200, 200), &parent, 1174));
  for (const char16_t* text : {u"loop switch settings", u"loop switch", u"map settings"}) box.AddString(text);
  // WM_COMMAND carries the control's id in the low word and the notice in the high word. The whole
  // log is counted on every call, so the expected numbers are running totals.
  auto changes = [&] {
    int n = 0;
    for (const auto& m : parent.messages)
      if (m.message == WM_COMMAND && m.wparam == MAKEWPARAM(1174, CLBN_CHKCHANGE)) ++n;
    return n;
  };
  box.SetCheck(0, BST_CHECKED);
  EXPECT_EQ(box.GetCheck(0), BST_CHECKED);
  EXPECT_EQ(changes(), 0);
  // The item view gets its mouse input through the viewport, so the clicks are sent there and not
  // to the list widget itself.
  QWidget* view = static_cast<QListWidget*>(box.GetWidget())->viewport();
  QTest::mouseClick(view, Qt::LeftButton, {}, Centre(box.CheckBoxRect(2)));
  EXPECT_EQ(box.GetCheck(2), BST_CHECKED);
  EXPECT_EQ(box.GetCaretIndex(), 2);
  EXPECT_EQ(changes(), 1);
  // A disabled entry: greyed, its tick kept against a click.
  box.Enable(1, FALSE);
  EXPECT_FALSE(box.IsEnabled(1));
  QTest::mouseClick(view, Qt::LeftButton, {}, Centre(box.CheckBoxRect(1)));
  EXPECT_EQ(box.GetCheck(1), BST_UNCHECKED);
  // Still the one notice from entry 2: the click on the disabled entry is not reported either.
  EXPECT_EQ(changes(), 1);
  // A new text keeps the entry's check and state.
  box.SetText(0, u"loop");
  box.SetText(1, u"loop 2");
  EXPECT_EQ(box.GetText(0), u"loop");
  EXPECT_EQ(box.GetCheck(0), BST_CHECKED);
  EXPECT_FALSE(box.IsEnabled(1));
  EXPECT_EQ(changes(), 1);
  // Three entries make 2 the last index; beyond it the answer is LB_ERR, not an unchecked state.
  EXPECT_EQ(box.GetCheck(3), LB_ERR);
}

TEST(CheckList, APlainListBoxTellsTheUsersChoiceOnlyAndKeepsItsItemsValues) {
  testing::RecordingParent parent;
  CListBox box;
  ASSERT_TRUE(box.Create(WS_CHILD | WS_VISIBLE | LBS_NOTIFY, CRect(0, 0, 200, 200), &parent, 1612));
  for (const char16_t* text : {u"gate", u"yard", u"hall"}) box.AddString(text);
  auto choices = [&] {
    int n = 0;
    for (const auto& m : parent.messages)
      if (m.message == WM_COMMAND && m.wparam == MAKEWPARAM(1612, LBN_SELCHANGE)) ++n;
    return n;
  };
  // Adding entries selects none of them.
  EXPECT_EQ(box.GetCurSel(), LB_ERR);
  box.SetItemData(1, 77);
  EXPECT_EQ(box.GetItemData(1), 77);
  // An entry whose value was never set answers 0, which differs from the LB_ERR of an index past
  // the end.
  EXPECT_EQ(box.GetItemData(0), 0);
  EXPECT_EQ(box.GetItemData(3), LPARAM(LB_ERR));
  EXPECT_EQ(box.SetCurSel(2), 2);
  // A refused index leaves the earlier choice, entry 2, in place.
  EXPECT_EQ(box.SetCurSel(5), LB_ERR);
  EXPECT_EQ(box.GetCurSel(), 2);
  EXPECT_EQ(choices(), 0);
  auto* list = static_cast<QListWidget*>(box.GetWidget());
  // The item's rectangle is in viewport coordinates, matching the widget that gets the click.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
  EXPECT_EQ(box.GetCurSel(), 1);
  EXPECT_EQ(box.GetText(1), u"yard");
  EXPECT_EQ(choices(), 1);
  box.ResetContent();
  EXPECT_EQ(box.GetCount(), 0);
  EXPECT_EQ(box.GetCurSel(), LB_ERR);
  EXPECT_EQ(box.GetText(0), u"");
  // Emptying the box drops the selection without a notice, so the total stays at 1.
  EXPECT_EQ(choices(), 1);
}

TEST(CheckList, AnEditableComboBoxShowsItsWindowTextAndGivesBackWhatWasTyped) {
  testing::RecordingParent parent;
  CComboBox box;
  ASSERT_TRUE(box.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWN, CRect(0, 0, 200, 120), &parent, 1397));
  box.AddString(u"pool.ntp.org");
  box.AddString(u"time.nist.gov");
  // This text matches neither entry, so it can only come back from the edit field.
  box.SetWindowText(u"ntp.example.cn");
  EXPECT_EQ(box.GetEditText(), u"ntp.example.cn");
  EXPECT_EQ(box.GetWindowText(), u"ntp.example.cn");
  auto* combo = static_cast<QComboBox*>(box.GetWidget());
  // Typed keys go in at the cursor, so the old text has to be cleared first or it would remain
  // part of the result.
  combo->lineEdit()->clear();
  QTest::keyClicks(combo->lineEdit(), "ntp2.example");
  EXPECT_EQ(box.GetWindowText(), u"ntp2.example");
  // Choosing an entry replaces what was typed.
  box.SetCurSel(1);
  EXPECT_EQ(box.GetWindowText(), u"time.nist.gov");
}

}  // namespace
}  // namespace vx::ui
