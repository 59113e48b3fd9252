// The sortable list view: the sort keys of header clicks and the sort arrow in the header.
#include <gtest/gtest.h>

#include "recording_parent.h"
#include "ui_listview/my_list_view.h"
#include "vx/ui/system.h"

namespace vx::ui {
namespace {

using testing::RecordingParent;

struct Owner : SortOwner {
  std::vector<int> keys;
  void SortRowsAsync(int key) override { keys.push_back(key); }
};

// A real list with five columns of 100 pixels, in a parent that records its messages, and an owner
// that records the sort keys.
struct ListFixture {
  ListFixture() {
    EXPECT_TRUE(list.Create(CRect(0, 0, 500, 200), &parent, 30));
    // Position 99 lies past the end, so each column is appended and the names get the indexes 0 to
    // 4 in this order.
    for (const char16_t* name : {u"Time", u"Text", u"Channel", u"User", u"Event"}) list.InsertColumn(99, name, LVCFMT_LEFT, 100);
    list.SetOwner(&owner);
  }
  // Presses and releases at the centre of the header item, well away from the dividers where a
  // press would start resizing.
  void ClickColumn(int column) {
    CRect r;
    list.GetHeaderCtrl()->GetItemRect(column, &r);
    const CPoint c = r.CenterPoint();
    list.GetHeaderCtrl()->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(c.x, c.y));
    list.GetHeaderCtrl()->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(c.x, c.y));
  }
  // Keeps just the two arrow bits, so alignment flags do not disturb the comparison; 0 means the
  // column shows no arrow.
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
  // The fourth click leaves column 1 descending, so its arrow is still there to be removed by the
  // click on column 3.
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

TEST(MyListView, TheArrowsPixelsInTheHeader) {
  for (const bool ascending : {true, false}) {
    ListFixture f;
    f.list.SetSortImage(2, ascending);
    EXPECT_EQ(3, f.list.GetHeaderCtrl()->GetBitmapMargin());  // SM_CXEDGE / 2 + SM_CXEDGE
    CRect r;
    f.list.GetHeaderCtrl()->GetItemRect(2, &r);
    const QImage shot = f.list.GetHeaderCtrl()->GetWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage arrow = CMyListView::ArrowBitmap(ascending ? CMyListView::kAscendingArrow : CMyListView::kDescendingArrow);
    // The arrow sits at the item's right edge less the margin of 3 and its own width of 14,
    // centred vertically: for a right edge of 300, x0 is 283.
    const int x0 = r.right - 3 - 14, y0 = r.top + (r.Height() - 14) / 2;
    const QRgb face = ToQColor(GetSysColor(COLOR_BTNFACE)).rgb();
    int differing = 0;
    for (int y = 0; y < 14; ++y)
      for (int x = 0; x < 14; ++x) {
        // Magenta is the transparent colour, so the button face must show through there.
        const QRgb want = arrow.pixel(x, y) == qRgb(255, 0, 255) ? face : arrow.pixel(x, y);
        differing += shot.pixel(x0 + x, y0 + y) != want;
      }
    EXPECT_EQ(0, differing) << ascending;
    // Row 4 tells the two arrows apart: the ascending one has dark grey at x = 6, the descending
    // one white at x = 10.
    EXPECT_EQ(ascending ? qRgb(128, 128, 128) : qRgb(255, 255, 255), arrow.pixel(ascending ? 6 : 10, ascending ? 4 : 4));
  }
  // Older common controls: the margin stays, the image background is the button face.
  SetCommonControlsVersion(ComCtlVersion(5, 0));
  // Version 5.0 is below both limits in SetSortImage: under 5.80 the margin is left at 6, under
  // 6.0 the list gets a background colour.
  ListFixture f;
  f.list.SetSortImage(0, TRUE);
  EXPECT_EQ(6, f.list.GetHeaderCtrl()->GetBitmapMargin());
  EXPECT_EQ(GetSysColor(COLOR_BTNFACE), f.list.GetHeaderCtrl()->GetImageList()->GetBkColor());
  // The version outlives the fixture, so it is put back for tests that run later.
  SetCommonControlsVersion(ComCtlVersion(6, 0));
}

}  // namespace
}  // namespace vx::ui
