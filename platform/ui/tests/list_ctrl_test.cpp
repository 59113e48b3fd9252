// The report list: rows under the header, scrolled by rows through its bar, WM_VSCROLL and the
// wheel; the bar shown only while the rows do not fit; clicks and double-clicks reported with
// the row hit.
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <string>
#include <vector>

#include "recording_parent.h"
#include "vx/ui/list_ctrl.h"

namespace vx::ui {
namespace {

TEST(ListCtrl, ScrollsByRowsWhileTheyDoNotFit) {
  testing::RecordingParent parent(300, 300);
  CListCtrl list;
  ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(0, 0, 200, 20 + 10 * 16 + 5), &parent, 5));
  list.InsertColumn(0, u"Name", LVCFMT_LEFT, 120);
  ASSERT_EQ(16, list.RowHeight());
  EXPECT_EQ(10, list.GetCountPerPage());
  for (int i = 0; i < 10; ++i) list.InsertItem(i, u"row");
  EXPECT_FALSE(list.VerticalBar()->isVisibleTo(list.GetWidget()));
  for (int i = 10; i < 25; ++i) list.InsertItem(i, u"row");
  ASSERT_TRUE(list.VerticalBar()->isVisibleTo(list.GetWidget()));
  EXPECT_EQ(15, list.VerticalBar()->maximum());
  list.SendMessage(WM_VSCROLL, MAKEWPARAM(1, 0), 0);  // a row down
  EXPECT_EQ(1, list.GetTopIndex());
  EXPECT_EQ(1, list.VerticalBar()->value());
  list.SendMessage(WM_VSCROLL, MAKEWPARAM(3, 0), 0);  // a page down
  EXPECT_EQ(11, list.GetTopIndex());
  list.SendMessage(WM_VSCROLL, MAKEWPARAM(7, 0), 0);  // the end: the last page whole
  EXPECT_EQ(15, list.GetTopIndex());
  const_cast<QScrollBar*>(list.VerticalBar())->setValue(4);  // the bar moves the rows
  EXPECT_EQ(4, list.GetTopIndex());
  for (int i = 0; i < 20; ++i) list.DeleteItem(0);
  EXPECT_EQ(0, list.GetTopIndex());
  EXPECT_FALSE(list.VerticalBar()->isVisibleTo(list.GetWidget()));
}

// The owner's view of the list's notifications: (code, row).
class NotifiedParent : public testing::RecordingParent {
 public:
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override {
    if (message == WM_NOTIFY && lparam) {
      const auto* nm = reinterpret_cast<const NMLISTVIEW*>(lparam);
      notices.emplace_back(nm->hdr.code, nm->iItem);
    }
    return RecordingParent::WindowProc(message, wparam, lparam);
  }
  std::vector<std::pair<UINT, int>> notices;
};

TEST(ListCtrl, ClicksAndDoubleClicksReportTheRowHit) {
  NotifiedParent parent;
  CListCtrl list;
  ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(0, 0, 200, 200), &parent, 5));
  list.InsertColumn(0, u"Name", LVCFMT_LEFT, 120);
  for (int i = 0; i < 3; ++i) list.InsertItem(i, u"row");
  const int row_y = 20 + list.RowHeight() + list.RowHeight() / 2;  // row 1, under the header
  QTest::mouseClick(list.GetWidget(), Qt::LeftButton, {}, QPoint(10, row_y));
  QTest::mouseDClick(list.GetWidget(), Qt::LeftButton, {}, QPoint(10, row_y));
  QTest::mouseClick(list.GetWidget(), Qt::LeftButton, {}, QPoint(10, 190));  // below the rows
  const std::vector<std::pair<UINT, int>> want = {
      {LVN_ITEMCHANGED, 1}, {NM_CLICK, 1}, {NM_DBLCLK, 1}, {NM_CLICK, -1}};
  EXPECT_EQ(parent.notices, want);
  EXPECT_EQ(list.GetSelectedItem(), 1);  // a click below the rows leaves the selection
  // A right click selects its row and reports it; below the rows it reports none.
  parent.notices.clear();
  const int row2_y = row_y + list.RowHeight();
  QTest::mouseClick(list.GetWidget(), Qt::RightButton, {}, QPoint(10, row2_y));
  QTest::mouseClick(list.GetWidget(), Qt::RightButton, {}, QPoint(10, 190));
  const std::vector<std::pair<UINT, int>> right = {
      {LVN_ITEMCHANGED, 1}, {LVN_ITEMCHANGED, 2}, {NM_RCLICK, 2}, {NM_RCLICK, -1}};
  EXPECT_EQ(parent.notices, right);
  EXPECT_EQ(list.GetSelectedItem(), 2);
}

// Without LVS_SINGLESEL: a click selects its row alone, Ctrl toggles, Shift selects from the last
// clicked row; every change is reported with the row's new state, a double click as NM_DBLCLK.
TEST(ListCtrl, SeveralSelectedRows) {
  struct Parent : testing::RecordingParent {
    LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override {
      if (message == WM_NOTIFY && reinterpret_cast<const NMHDR*>(lparam)->code != NM_CLICK) {
        const auto* nm = reinterpret_cast<const NMLISTVIEW*>(lparam);
        notices.push_back(std::to_string(int(nm->hdr.code)) + ":" + std::to_string(nm->iItem) +
                          (nm->hdr.code == LVN_ITEMCHANGED ? (nm->uNewState & LVIS_SELECTED ? "+" : "-") : ""));
      }
      return RecordingParent::WindowProc(message, wparam, lparam);
    }
    std::vector<std::string> notices;
  };
  Parent parent;
  CListCtrl list;
  ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(0, 0, 200, 200), &parent, 5));
  list.InsertColumn(0, u"Name", LVCFMT_LEFT, 120);
  for (int i = 0; i < 6; ++i) list.InsertItem(i, u"row");
  auto click = [&](int row, UINT keys, UINT message = WM_LBUTTONDOWN) {
    list.SendMessage(message, MK_LBUTTON | keys, MAKELPARAM(10, 20 + row * list.RowHeight() + 2));
  };
  auto selected = [&] {
    std::vector<int> rows;
    for (int i = list.GetNextItem(-1, LVNI_SELECTED); i >= 0; i = list.GetNextItem(i, LVNI_SELECTED)) rows.push_back(i);
    return rows;
  };
  click(1, 0);
  click(3, MK_CONTROL);
  EXPECT_EQ((std::vector<int>{1, 3}), selected());
  click(5, MK_SHIFT);
  EXPECT_EQ((std::vector<int>{3, 4, 5}), selected());
  EXPECT_EQ(3, list.GetSelectedCount());
  click(4, MK_CONTROL);
  EXPECT_EQ((std::vector<int>{3, 5}), selected());
  click(2, 0);
  EXPECT_EQ(std::vector<int>{2}, selected());
  EXPECT_EQ(2, list.GetSelectedItem());
  const std::string changed = std::to_string(int(LVN_ITEMCHANGED)) + ":";
  EXPECT_EQ((std::vector<std::string>{changed + "1+", changed + "3+", changed + "1-", changed + "4+", changed + "5+",
                                      changed + "4-", changed + "3-", changed + "5-", changed + "2+"}),
            parent.notices);
  parent.notices.clear();
  click(2, 0, WM_LBUTTONDBLCLK);
  EXPECT_EQ(std::vector<std::string>{std::to_string(int(NM_DBLCLK)) + ":2"}, parent.notices);
  list.SetItemState(-1, LVIS_SELECTED, LVIS_SELECTED);
  EXPECT_EQ(6, list.GetSelectedCount());
  list.DeleteItem(0);
  EXPECT_EQ(5, list.GetSelectedCount());
  list.DeleteAllItems();
  EXPECT_EQ(0, list.GetSelectedCount());
  EXPECT_EQ(-1, list.GetSelectedItem());
  // With LVS_SINGLESEL a Ctrl click selects its row alone.
  CListCtrl single;
  ASSERT_TRUE(single.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SINGLESEL, CRect(0, 0, 200, 200), &parent, 6));
  for (int i = 0; i < 3; ++i) single.InsertItem(i, u"row");
  single.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 20 + 2));
  single.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, MAKELPARAM(10, 20 + single.RowHeight() + 2));
  EXPECT_EQ(1, single.GetSelectedCount());
  EXPECT_EQ(1, single.GetSelectedItem());
}

// The columns of a row in a grab: the leftmost and rightmost dark pixel of row y within [from, to).
std::pair<int, int> InkRange(const QImage& shot, int y0, int y1, int from, int to) {
  int first = -1, last = -1;
  for (int x = from; x < to; ++x)
    for (int y = y0; y < y1; ++y)
      if (qGray(shot.pixel(x, y)) < 100) {
        if (first < 0) first = x;
        last = x;
        break;
      }
  return {first, last};
}

// A small image list puts each row's image left of its first text, after its check box; texts
// of later columns sit as their column's format says, the first column's always at the left.
TEST(ListCtrl, RowImagesAndColumnAlignment) {
  testing::RecordingParent parent(400, 200);
  CListCtrl list;
  ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(0, 0, 360, 120), &parent, 5));
  list.SetExtendedStyle(LVS_EX_CHECKBOXES);
  list.InsertColumn(0, u"disk", LVCFMT_RIGHT, 120);
  list.InsertColumn(1, u"free", LVCFMT_RIGHT, 120);
  list.InsertColumn(2, u"total", LVCFMT_CENTER, 120);
  CImageList images;
  ASSERT_TRUE(images.Create(16, 16, ILC_COLOR32, 1, 0));
  QImage red(16, 16, QImage::Format_ARGB32);
  red.fill(qRgb(255, 0, 0));
  ASSERT_EQ(images.Add(red, CLR_NONE), 0);
  EXPECT_EQ(list.SetImageList(&images, LVSIL_SMALL), nullptr);
  EXPECT_EQ(list.GetImageList(LVSIL_SMALL), &images);
  list.InsertItem(0, u"C:", 0);
  list.SetItemText(0, 1, u"25%");
  list.SetItemText(0, 2, u"1200M");
  list.InsertItem(1, u"D:", -1);  // no image
  const QImage shot = list.GetWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const int h = list.RowHeight();
  const int y0 = 20, y1 = 20 + h - 1;
  const CRect box = list.CheckBoxRect(0);
  // The image right of the box, the text right of the image.
  int red_left = -1;
  for (int x = 0; x < 120 && red_left < 0; ++x)
    if (shot.pixel(x, y0 + h / 2) == qRgb(255, 0, 0)) red_left = x;
  ASSERT_GE(red_left, box.right);
  EXPECT_EQ(shot.pixel(red_left + 15, y0 + h / 2), qRgb(255, 0, 0));
  const auto first = InkRange(shot, y0, y1, red_left + 16, 120);
  EXPECT_GT(first.first, red_left + 16);
  EXPECT_LT(first.first, red_left + 16 + 10) << "the first column stays at the left";
  // Right-aligned: its text ends near the column's right end; centred: about the middle.
  const auto free = InkRange(shot, y0, y1, 121, 239);
  EXPECT_GT(free.first, 180);
  EXPECT_GE(free.second, 239 - 12);
  const auto total = InkRange(shot, y0, y1, 241, 359);
  EXPECT_NEAR((total.first + total.second) / 2, 300, 6);
  // A row without an image shows none; its text starts where the image would end.
  for (int x = 0; x < 120; ++x) EXPECT_NE(shot.pixel(x, y0 + h + h / 2), qRgb(255, 0, 0)) << x;
  EXPECT_EQ(InkRange(shot, y0 + h, y1 + h, red_left + 16, 120).first > red_left + 16, true);
}

// Columns wider than the list: a horizontal bar moves them and their header left, so the last
// column's text can be read whole; it goes once they fit again.
TEST(ListCtrl, ColumnsWiderThanTheListScrollSideways) {
  testing::RecordingParent parent(400, 200);
  CListCtrl list;
  ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(0, 0, 200, 120), &parent, 5));
  list.SetExtendedStyle(LVS_EX_CHECKBOXES);
  list.InsertColumn(0, u"time", LVCFMT_LEFT, 120);
  list.InsertItem(0, u"a");
  EXPECT_FALSE(list.HorizontalBar()->isVisibleTo(list.GetWidget()));
  const int rows_before = list.GetCountPerPage();
  list.InsertColumn(1, u"description", LVCFMT_LEFT, 200);
  list.SetItemText(0, 1, u"the recording disk is full, delete file fail");
  EXPECT_EQ(320, list.ColumnsWidth());
  ASSERT_TRUE(list.HorizontalBar()->isVisibleTo(list.GetWidget()));
  EXPECT_EQ(120, list.HorizontalBar()->maximum());
  EXPECT_LT(list.GetCountPerPage(), rows_before) << "the bar takes a row's room";
  const QImage before = list.GetWidget()->grab().toImage();
  const int box_left = list.CheckBoxRect(0).left;
  const_cast<QScrollBar*>(list.HorizontalBar())->setValue(120);
  EXPECT_EQ(-120, list.GetHeaderCtrl()->GetWidget()->x());
  EXPECT_EQ(box_left - 120, list.CheckBoxRect(0).left);
  const QImage after = list.GetWidget()->grab().toImage();
  EXPECT_NE(before, after) << "the rows are drawn moved";
  list.SetColumn(1, u"description", 60);
  EXPECT_FALSE(list.HorizontalBar()->isVisibleTo(list.GetWidget()));
  EXPECT_EQ(0, list.GetHeaderCtrl()->GetWidget()->x());
  EXPECT_EQ(box_left, list.CheckBoxRect(0).left);
}

}  // namespace
}  // namespace vx::ui
