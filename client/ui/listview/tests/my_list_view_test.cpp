// The log review's list view: the sort keys of header clicks, the record comparison and the
// sort arrow in the header.
#include <gtest/gtest.h>

#include <cstring>

#include "recording_parent.h"
#include "ui_listview/my_list_view.h"
#include "vx/ui/system.h"

namespace vx::ui {
namespace {

using shell_log::LogRecord;
using testing::RecordingParent;

struct Owner : LogSortOwner {
  std::vector<int> keys;
  void SortRecordsAsync(LogCompare compare, int key) override {
    EXPECT_EQ(&CompareLogRecords, compare);
    keys.push_back(key);
  }
};

struct ListFixture {
  ListFixture() {
    EXPECT_TRUE(list.Create(CRect(0, 0, 500, 200), &parent, 30));
    for (const char16_t* name : {u"Time", u"Text", u"Channel", u"User", u"Event"}) list.InsertColumn(99, name, LVCFMT_LEFT, 100);
    list.SetOwner(&owner);
  }
  void ClickColumn(int column) {
    CRect r;
    list.GetHeaderCtrl()->GetItemRect(column, &r);
    const CPoint c = r.CenterPoint();
    list.GetHeaderCtrl()->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(c.x, c.y));
    list.GetHeaderCtrl()->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(c.x, c.y));
  }
  UINT Format(int column) {
    HDITEM item;
    item.mask = HDI_FORMAT;
    list.GetHeaderCtrl()->GetItem(column, &item);
    return item.fmt & (HDF_IMAGE | HDF_BITMAP_ON_RIGHT);
  }
  RecordingParent parent{600, 300};
  CMyListView list;
  Owner owner;
};

TEST(MyListView, HeaderClicksSortAscendingDescendingAscending) {
  ListFixture f;
  f.list.SortByCurrentColumn();  // no column yet: nothing
  EXPECT_TRUE(f.owner.keys.empty());
  f.ClickColumn(1);
  f.ClickColumn(1);
  f.ClickColumn(1);
  EXPECT_EQ((std::vector<int>{1, 101, 1}), f.owner.keys);
  EXPECT_EQ(UINT(HDF_IMAGE | HDF_BITMAP_ON_RIGHT), f.Format(1));
  f.ClickColumn(1);
  f.ClickColumn(3);  // another column: ascending, the old arrow gone
  EXPECT_EQ(3, f.owner.keys.back());
  EXPECT_EQ(0u, f.Format(1));
  EXPECT_EQ(UINT(HDF_IMAGE | HDF_BITMAP_ON_RIGHT), f.Format(3));
  f.list.SortByCurrentColumn();
  EXPECT_EQ(3, f.owner.keys.back());
  // The click goes to the view itself, not to its parent.
  for (const auto& m : f.parent.messages) EXPECT_NE(UINT(WM_NOTIFY), m.message);
}

LogRecord Record(u16 day, u16 hour, u16 minute, u16 second, u16 ms, const char16_t* text, i32 channel,
                 const char16_t* user, i32 event) {
  LogRecord r;
  std::memset(&r, 0, sizeof r);
  r.time = SystemTime{2026, 12, 2, day, hour, minute, second, ms};
  std::char_traits<char16_t>::copy(r.text, text, std::char_traits<char16_t>::length(text));
  r.channel = channel;
  std::char_traits<char16_t>::copy(r.user, user, std::char_traits<char16_t>::length(user));
  r.event = event;
  r.flag = 1;
  return r;
}

TEST(MyListView, CompareTable) {
  const LogRecord a = Record(1, 8, 30, 0, 0, u"alpha", 2, u"admin", 7);
  const LogRecord b = Record(2, 8, 30, 0, 0, u"Alpha", 2, u"Admin", 7);  // same time, next day
  const LogRecord c = Record(1, 8, 30, 0, 500, u"beta", -1, u"zed", 100);
  LogRecord full = a;  // a text using its whole field, without terminator
  for (auto& ch : full.text) ch = u'y';
  struct Case {
    const char* what;
    const LogRecord& x;
    const LogRecord& y;
    int key, expected;
  };
  const Case cases[] = {
      {"one time of day on two dates", a, b, 0, 0},
      {"milliseconds decide", a, c, 0, -1},
      {"descending inverts", a, c, 100, 1},
      {"text ignores case", a, b, 1, 0},
      {"text in order", a, c, 1, -1},
      {"a full text field", full, c, 1, 1},
      {"channel signed", c, a, 2, -1},
      {"user ignores case", a, b, 3, 0},
      {"user descending", a, c, 103, 1},
      {"event", a, c, 4, -1},
      {"event descending", a, c, 104, 1},
      {"another key", a, c, 5, 0},
      {"another descending key", a, c, 105, 0},
  };
  for (const Case& t : cases) EXPECT_EQ(t.expected, CompareLogRecords(t.x, t.y, t.key)) << t.what;
}

TEST(MyListView, TheArrowsPixelsInTheHeader) {
  for (const bool ascending : {true, false}) {
    ListFixture f;
    f.list.SetSortImage(2, ascending);
    EXPECT_EQ(3, f.list.GetHeaderCtrl()->GetBitmapMargin());  // SM_CXEDGE / 2 + SM_CXEDGE
    CRect r;
    f.list.GetHeaderCtrl()->GetItemRect(2, &r);
    const QImage shot = f.list.GetHeaderCtrl()->GetWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage arrow = CMyListView::ArrowBitmap(ascending ? CMyListView::kAscendingArrow : CMyListView::kDescendingArrow);
    const int x0 = r.right - 3 - 14, y0 = r.top + (r.Height() - 14) / 2;
    const QRgb face = ToQColor(GetSysColor(COLOR_BTNFACE)).rgb();
    int differing = 0;
    for (int y = 0; y < 14; ++y)
      for (int x = 0; x < 14; ++x) {
        const QRgb want = arrow.pixel(x, y) == qRgb(255, 0, 255) ? face : arrow.pixel(x, y);
        differing += shot.pixel(x0 + x, y0 + y) != want;
      }
    EXPECT_EQ(0, differing) << ascending;
    EXPECT_EQ(ascending ? qRgb(128, 128, 128) : qRgb(255, 255, 255), arrow.pixel(ascending ? 6 : 10, ascending ? 4 : 4));
  }
  // Older common controls: the margin stays, the image background is the button face.
  SetCommonControlsVersion(ComCtlVersion(5, 0));
  ListFixture f;
  f.list.SetSortImage(0, TRUE);
  EXPECT_EQ(6, f.list.GetHeaderCtrl()->GetBitmapMargin());
  EXPECT_EQ(GetSysColor(COLOR_BTNFACE), f.list.GetHeaderCtrl()->GetImageList()->GetBkColor());
  SetCommonControlsVersion(ComCtlVersion(6, 0));
}

}  // namespace
}  // namespace vx::ui
