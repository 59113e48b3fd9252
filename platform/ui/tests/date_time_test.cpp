// The date and time picker: set and get with the weekday, a time that names no moment refused,
// the change notice for the user's edits only; the combo box's item values, inserts and edit
// field.
#include <gtest/gtest.h>

#include <QTest>

#include "recording_parent.h"
#include "vx/ui/common_controls.h"
#include "vx/ui/date_time.h"
#include "vx/ui/dialog.h"

namespace vx::ui {
namespace {

// Counts the change notices and still passes every message on, so the base class logs them too.
class NotifyParent : public testing::RecordingParent {
 public:
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override {
    if (message == WM_NOTIFY && reinterpret_cast<NMHDR*>(lparam)->code == DTN_DATETIMECHANGE) ++changes;
    return RecordingParent::WindowProc(message, wparam, lparam);
  }
  int changes = 0;
};

// The notice count is checked after program calls and again after a user's step, so a notice sent
// by SetTime would show up as a number too high.
TEST(DateTimePicker, KeepsWhatIsSetTellsOnlyTheUsersChangesAndRefusesNoMoment) {
  NotifyParent parent;
  CDateTimeCtrl time;
  ASSERT_TRUE(time.Create(WS_CHILD | WS_VISIBLE | DTS_TIMEFORMAT, CRect(0, 0, 90, 22), &parent, 1115));
  ASSERT_TRUE(time.SetFormat(u"HH:mm"));
  // The third field is the weekday, given as 0 here; reading back gives 4, so it is worked out
  // from the date.
  EXPECT_TRUE(time.SetTime(SystemTime{2024, 2, 0, 29, 23, 59, 30, 0}));
  SystemTime got{};
  ASSERT_TRUE(time.GetTime(&got));
  EXPECT_EQ(got.wYear, 2024);
  EXPECT_EQ(got.wDay, 29);
  EXPECT_EQ(got.wDayOfWeek, 4);  // a Thursday
  EXPECT_EQ(got.wHour, 23);
  // The seconds are kept although the format shows hours and minutes only.
  EXPECT_EQ(got.wSecond, 30);
  EXPECT_EQ(parent.changes, 0);
  // 2023 is no leap year, so it has no 29 February; the next call fails on month 13. Neither
  // disturbs the value held, as the year read afterwards shows.
  EXPECT_FALSE(time.SetTime(SystemTime{2023, 2, 0, 29, 0, 0, 0, 0}));
  EXPECT_FALSE(time.SetTime(SystemTime{2023, 13, 0, 1, 0, 0, 0, 0}));
  ASSERT_TRUE(time.GetTime(&got));
  EXPECT_EQ(got.wYear, 2024);
  // The arrow's step, as the user's click makes it.
  EXPECT_TRUE(time.SetTime(SystemTime{2024, 2, 0, 29, 10, 20, 30, 0}));
  // The step acts on the current section, so the minutes are chosen first: 20 becomes 21, with
  // exactly one notice.
  time.setCurrentSection(QDateTimeEdit::MinuteSection);
  time.stepBy(1);
  ASSERT_TRUE(time.GetTime(&got));
  EXPECT_EQ(got.wMinute, 21);
  EXPECT_EQ(parent.changes, 1);
  EXPECT_EQ(MakeCommonControl(u"SysDateTimePick32") != nullptr &&
                dynamic_cast<CDateTimeCtrl*>(MakeCommonControl(u"SysDateTimePick32").get()) != nullptr,
            true);
}

TEST(ComboBox, ItemValuesInsertsDeletesAndTheEditField) {
  testing::RecordingParent parent;
  CComboBox list;
  ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, CRect(0, 0, 120, 100), &parent, 1));
  // AddString returns the new item's index, which SetItemData takes directly; its own 0 means
  // success.
  EXPECT_EQ(list.SetItemData(list.AddString(u"b"), 20), 0);
  EXPECT_EQ(list.InsertString(0, u"a"), 0);
  // Index -1 appends, here at position 2 after "a" and "b".
  EXPECT_EQ(list.InsertString(-1, u"c"), 2);
  // A stored -1 equals CB_ERR, so GetItemData's result alone cannot tell this value from a missing
  // item.
  list.SetItemData(0, -1);
  EXPECT_EQ(list.GetItemData(0), -1);
  EXPECT_EQ(list.GetItemData(1), 20);
  EXPECT_EQ(list.GetItemData(2), 0);
  EXPECT_EQ(list.GetItemData(3), CB_ERR);
  // The result is the number of items left, not an index.
  EXPECT_EQ(list.DeleteString(0), 2);
  EXPECT_EQ(list.DeleteString(5), CB_ERR);
  // "b" has moved up from 1 to 0 and brought its value along.
  EXPECT_EQ(list.GetItemData(0), 20);
  CComboBox edit;
  ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWN, CRect(0, 30, 120, 130), &parent, 2));
  edit.AddString(u"pool.example");
  edit.SetEditText(u"typed.example");
  EXPECT_EQ(edit.GetEditText(), u"typed.example");
  // A drop-down list has no field to type in, so the call changes nothing.
  list.SetEditText(u"ignored");
  EXPECT_EQ(list.GetEditText(), u"b");  // the selected item's text
}

}  // namespace
}  // namespace vx::ui
