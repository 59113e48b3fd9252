// Pages in a tab sheet: creation, the one show per selection, tab order, resizing, Enter and Esc;
// the tabs drawn from a column-coded tab picture with their edges.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "../../controls/tests/skin_home.h"
#include "recording_parent.h"
#include "rt_dialog.h"
#include "vx/ui/system.h"

namespace vx::ui {
namespace {

using namespace vx::ui::testing;

DialogTemplate PageTemplate(int id) {
  DialogTemplate t;
  t.id = id;
  t.name = "IDD_PAGE_" + std::to_string(id);
  t.style = WS_CHILD;
  t.cx = 100, t.cy = 60;
  t.items = {EDITTEXT(2001, 4, 4, 60, 12), PUSHBUTTON(u"Apply", 2002, 4, 30, 40, 14)};
  return t;
}

// Counts the shows it gets (a page loads its records on each).
class Page : public CParamPageDlg {
 public:
  explicit Page(int id) : CParamPageDlg(PageTemplate(id)) {}
  std::string GetTemplateName() const override { return GetTemplate()->name; }
  void OnShowWindow(BOOL show, UINT status) override {
    shows += show ? 1 : 0;
    Default();
  }
  int shows = 0;
};

class Host : public RecordingParent {
 public:
  Host() : RecordingParent(400, 300) {}
};

class TabSheets : public ::testing::Test {
 protected:
  static inline std::filesystem::path home_;
  static void SetUpTestSuite() { home_ = MakeSkinHome("client/ui/dialog/tabs"); }
  static void TearDownTestSuite() { std::filesystem::remove_all(home_); }
  void TearDown() override { CTabSheet::SetSkinBitmaps({}); }
};

void ClickTab(CTabSheet& sheet, int index) {
  CRect r;
  ASSERT_TRUE(sheet.GetItemRect(index, &r));
  QTest::mouseClick(sheet.GetWidget(), Qt::LeftButton, {}, QPoint(r.CenterPoint().x, r.CenterPoint().y));
}

TEST_F(TabSheets, PagesShowOncePerSelectionAndFollowTheSheet) {
  Host host;
  CTabSheet sheet;
  ASSERT_TRUE(sheet.Create(WS_CHILD | WS_VISIBLE | TCS_MULTISELECT, CRect(10, 10, 310, 210), &host, 1111));
  EXPECT_FALSE(sheet.GetStyle() & TCS_MULTISELECT);
  Page a(501), b(502), c(503);
  sheet.AddPage(u"First", &a);
  sheet.AddPage(u"Second", &b);
  sheet.AddPage(u"Third", &c);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(host.GetWidget()));
  EXPECT_EQ(&a, sheet.GetCurrentPage());
  EXPECT_EQ(501u, sheet.GetCurrentPageId());
  EXPECT_TRUE(a.IsWindowVisible());
  EXPECT_FALSE(b.IsWindowVisible());
  EXPECT_FALSE(c.IsWindowVisible());
  EXPECT_EQ(&sheet, a.GetParent());
  CRect item;
  sheet.GetItemRect(0, &item);
  EXPECT_EQ(QRect(item.left, item.bottom + 1, 300 - item.left - 2, 200 - item.bottom - 1 - 2), b.GetWidget()->geometry());
  const std::vector<int> start = {a.shows, b.shows, c.shows};
  EXPECT_EQ((std::vector<int>{1, 0, 0}), start);
  ClickTab(sheet, 2);
  EXPECT_EQ(&c, sheet.GetCurrentPage());
  EXPECT_FALSE(a.IsWindowVisible());
  EXPECT_TRUE(c.IsWindowVisible());
  ClickTab(sheet, 2);  // the selected tab again: nothing
  ClickTab(sheet, 1);
  EXPECT_EQ((std::vector<int>{1, 1, 1}), (std::vector<int>{a.shows, b.shows, c.shows}));
  // The selection change stays in the sheet.
  int notifies = 0;
  for (const auto& m : host.messages) notifies += m.message == WM_NOTIFY;
  EXPECT_EQ(2, notifies);  // TCN_SELCHANGING of the two changes only
  // A resize moves every page, hidden ones too, and shows no page again.
  sheet.MoveWindow(0, 0, 380, 280);
  QApplication::processEvents();
  for (Page* p : {&a, &b, &c}) EXPECT_EQ(QSize(380 - item.left - 2, 280 - item.bottom - 1 - 2), p->GetWidget()->size());
  EXPECT_TRUE(b.IsWindowVisible());
  EXPECT_FALSE(a.IsWindowVisible());
  EXPECT_EQ((std::vector<int>{1, 1, 1}), (std::vector<int>{a.shows, b.shows, c.shows}));
  // Two pages of one template have one id.
  Page twin(502);
  EXPECT_EQ(b.GetPageTemplateId(), twin.GetPageTemplateId());
}

TEST_F(TabSheets, ShowPageKeepsTheOrderOfAdding) {
  Host host;
  CTabSheet sheet;
  ASSERT_TRUE(sheet.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 300, 200), &host, 1111));
  Page a(501), b(502), c(503), d(504);
  for (Page* p : {&a, &b, &c}) sheet.AddPage(u"P" + std::u16string(1, char16_t('0' + p->GetPageTemplateId() % 10)), p);
  auto titles = [&] {
    std::u16string out;
    for (int i = 0; i < sheet.GetItemCount(); ++i) out += sheet.GetItemText(i) + u" ";
    return out;
  };
  sheet.ShowPage(&b, u"P2", FALSE);
  sheet.ShowPage(&a, u"P1", FALSE);
  EXPECT_EQ(u"P3 ", titles());
  EXPECT_EQ(&a, sheet.ShownPage());  // hiding the current page's tab leaves it current
  EXPECT_TRUE(a.IsWindowVisible());
  sheet.ShowPage(&b, u"P2", TRUE);
  EXPECT_EQ(u"P2 P3 ", titles());
  sheet.ShowPage(&b, u"P2", TRUE);  // no change
  sheet.ShowPage(&a, u"P1", TRUE);
  EXPECT_EQ(u"P1 P2 P3 ", titles());
  sheet.ShowPage(&d, u"P4", FALSE);  // unknown and hidden: nothing
  EXPECT_EQ(3, sheet.GetItemCount());
  sheet.ShowPage(&d, u"P4", TRUE);  // unknown and shown: added
  EXPECT_EQ(u"P1 P2 P3 P4 ", titles());
  sheet.SetPageTitle(&c, u"Renamed");
  EXPECT_EQ(u"P1 P2 Renamed P4 ", titles());
  sheet.SetCurSel(3);
  EXPECT_EQ(504u, sheet.GetCurrentPageId());
}

DialogTemplate HostTemplate() {
  DialogTemplate t;
  t.id = 600;
  t.name = "IDD_HOST";
  t.style = WS_POPUP;
  t.cx = 220, t.cy = 160;
  t.items = {CONTROL(u"", 1111, u"SysTabControl32", WS_CHILD | WS_VISIBLE, 4, 4, 200, 140)};
  return t;
}

class HostDialog : public CRTDialog {
 public:
  HostDialog() : CRTDialog(HostTemplate()) {}
  std::string GetTemplateName() const override { return "IDD_HOST"; }
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override {
    commands.push_back(LOWORD(wparam));
    return CRTDialog::OnCommand(wparam, lparam);
  }
  std::vector<int> commands;
};

TEST_F(TabSheets, EnterAndEscapeInAPageGoNowhere) {
  HostDialog dialog;
  ASSERT_TRUE(dialog.Create(nullptr));
  auto* sheet = dynamic_cast<CTabSheet*>(dialog.GetDlgItem(1111));
  ASSERT_NE(nullptr, sheet);
  Page page(501);
  sheet->AddPage(u"Only", &page);
  dialog.ShowWindow(SW_SHOW);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.GetWidget()));
  QWidget* edit = page.GetDlgItem(2001)->GetWidget();
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape, Qt::Key_Enter}) QTest::keyClick(edit, key);
  EXPECT_TRUE(dialog.commands.empty());
  EXPECT_TRUE(page.IsWindowVisible());
  EXPECT_TRUE(dialog.IsWindowVisible());
}

// TabCtrl.bmp: two 18-pixel images side by side, 20 high; pixel (x, y) is R = 7x, B = 10y.
QImage TabPicture() {
  QImage image(36, 20, QImage::Format_RGB32);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 36; ++x) image.setPixel(x, y, qRgb(x * 7, 40, y * 10));
  return image;
}

TEST_F(TabSheets, TabsComposedFromTheTabPicture) {
  ASSERT_TRUE(WriteSkin(349, TabPicture()));
  CBitmap picture;
  ASSERT_TRUE(LoadSkinBitmap(picture, 349));
  CTabSheet::SetSkinBitmaps({&picture, &picture, nullptr, nullptr, nullptr});
  // The 50-pixel tab: left 9, tiles of 9, 9, 9 and 5 from image column 4 at 9, 18, 27, 36, the
  // right 9 at 41; the selected tab from the second image. A 10-pixel tab keeps both ends.
  struct Case {
    int width;
    bool selected;
    std::vector<int> columns;  // image column of each strip column
  };
  auto run = [](int from, int n) {
    std::vector<int> v;
    for (int i = 0; i < n; ++i) v.push_back(from + i);
    return v;
  };
  auto join = [](std::vector<std::vector<int>> parts) {
    std::vector<int> v;
    for (auto& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
  };
  const std::vector<Case> cases = {
      {50, false, join({run(0, 9), run(4, 9), run(4, 9), run(4, 9), run(4, 5), run(9, 9)})},
      {50, true, join({run(18, 9), run(22, 9), run(22, 9), run(22, 9), run(22, 5), run(27, 9)})},
      {18, false, run(0, 18)},
      {10, false, join({run(0, 5), run(13, 5)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + (c.selected ? " selected" : ""));
    CBitmap strip_bitmap;
    strip_bitmap.CreateCompatibleBitmap(nullptr, c.width, 20);
    CDC strip, source;
    strip.CreateCompatibleDC(nullptr);
    strip.SelectObject(&strip_bitmap);
    source.CreateCompatibleDC(nullptr);
    source.SelectObject(&picture);
    CTabSheet::ComposeTab(&strip, c.width, 20, &source, c.selected);
    for (int x = 0; x < c.width; ++x) ASSERT_EQ(qRgb(c.columns[std::size_t(x)] * 7, 40, 50), strip_bitmap.image().pixel(x, 5)) << x;
  }
  // On the sheet: 50-pixel tabs of the picture's height, with the edges over the page area.
  Host host;
  CTabSheet sheet;
  ASSERT_TRUE(sheet.Create(WS_CHILD | WS_VISIBLE | TCS_FIXEDWIDTH, CRect(0, 0, 200, 120), &host, 1111));
  sheet.SetItemSize(CSize(50, 20));
  sheet.InsertItem(0, u"");
  sheet.InsertItem(1, u"");
  ASSERT_TRUE(QTest::qWaitForWindowExposed(host.GetWidget()));
  const QImage image = Grab(sheet);
  CRect first, second;
  sheet.GetItemRect(0, &first);
  sheet.GetItemRect(1, &second);
  EXPECT_EQ(50, first.Width());
  EXPECT_EQ(qRgb(22 * 7, 40, 100), image.pixel(first.left + 9, first.top + 10));   // selected: second image
  EXPECT_EQ(qRgb(4 * 7, 40, 100), image.pixel(second.left + 9, second.top + 10));  // the other: first image
  EXPECT_EQ(qRgb(13 * 7, 40, 100), image.pixel(second.left + 45, second.top + 10));
  const QRgb light = Rgb(GetSysColor(COLOR_3DHILIGHT)), shadow = Rgb(GetSysColor(COLOR_3DSHADOW));
  EXPECT_EQ(light, image.pixel(2, 60));        // the page area's left edge
  EXPECT_EQ(shadow, image.pixel(200 - 3, 60));  // its right edge
  EXPECT_EQ(shadow, image.pixel(100, 120 - 3)); // its bottom edge
  EXPECT_EQ(light, image.pixel(150, first.bottom - 1));  // the sunken line beside the tabs (its light side)
  EXPECT_EQ(light, image.pixel(first.left + 20, first.top));  // the selected tab's top
}

TEST_F(TabSheets, BottomAndVerticalTabsEdges) {
  ASSERT_TRUE(WriteSkin(349, TabPicture()));
  ASSERT_TRUE(WriteSkin(350, TabPicture()));
  CBitmap top, bottom;
  ASSERT_TRUE(LoadSkinBitmap(top, 349));
  ASSERT_TRUE(LoadSkinBitmap(bottom, 350));
  CTabSheet::SetSkinBitmaps({&top, &bottom, nullptr, nullptr, nullptr});
  const QRgb light = Rgb(GetSysColor(COLOR_3DHILIGHT)), shadow = Rgb(GetSysColor(COLOR_3DSHADOW));
  Host host;
  CTabSheet low, side;
  ASSERT_TRUE(low.Create(WS_CHILD | WS_VISIBLE | TCS_BOTTOM | TCS_FIXEDWIDTH, CRect(0, 0, 200, 120), &host, 1));
  ASSERT_TRUE(side.Create(WS_CHILD | WS_VISIBLE | TCS_VERTICAL | TCS_MULTILINE | TCS_FIXEDWIDTH, CRect(0, 130, 200, 250), &host, 2));
  for (CTabSheet* s : {&low, &side}) {
    s->SetItemSize(CSize(40, 20));
    s->InsertItem(0, u"");
    s->InsertItem(1, u"");
  }
  Page page(501);
  low.AddPage(u"", &page);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(host.GetWidget()));
  CRect item;
  low.GetItemRect(0, &item);
  EXPECT_EQ(120 - 2, item.bottom);
  EXPECT_EQ(QRect(0, 0, 200 - item.left - 2, 120 - item.Height() - 2), page.GetWidget()->geometry());
  page.ShowWindow(SW_HIDE);
  QImage image = Grab(low);
  EXPECT_EQ(light, image.pixel(2, 50));          // the page area's left edge
  EXPECT_EQ(light, image.pixel(100, 2));         // its top edge
  EXPECT_EQ(shadow, image.pixel(150, item.top));  // the sunken line over the empty rest of the row
  image = Grab(side);
  side.GetItemRect(2 - 1, &item);
  EXPECT_EQ(2, item.left);
  EXPECT_EQ(light, image.pixel(100, 2));             // the page area's top edge, right of the tabs
  EXPECT_EQ(shadow, image.pixel(200 - 3, 60));       // its right edge
  EXPECT_EQ(light, image.pixel(item.right - 1, 110)); // the sunken line below the tabs
}

// With TCS_MULTILINE along the top, tabs that do not fit the width go on to a next row and the
// pages lie below the last row.
TEST_F(TabSheets, TabsWrapIntoRowsAndThePagesLieBelowThem) {
  Host host;
  CTabSheet sheet;
  ASSERT_TRUE(sheet.Create(WS_CHILD | WS_VISIBLE | TCS_MULTILINE, CRect(0, 0, 150, 200), &host, 41));
  std::vector<std::unique_ptr<Page>> pages;
  for (int i = 0; i < 6; ++i) {
    RegisterDialogTemplate(PageTemplate(620 + i));
    pages.push_back(std::make_unique<Page>(620 + i));
    sheet.AddPage(u"Tab title " + std::u16string(1, char16_t(u'A' + i)), pages.back().get());
  }
  CRect first, last, page;
  ASSERT_TRUE(sheet.GetItemRect(0, &first));
  ASSERT_TRUE(sheet.GetItemRect(5, &last));
  EXPECT_GT(last.top, first.top);
  EXPECT_LE(last.right, 150);
  for (int i = 0; i < 6; ++i) {
    CRect r;
    ASSERT_TRUE(sheet.GetItemRect(i, &r));
    EXPECT_TRUE(r.left == 2 || r.right <= 148) << i;
    EXPECT_EQ(sheet.HitTest(r.CenterPoint()), i);
  }
  pages[0]->GetWindowRect(&page);
  sheet.ScreenToClient(&page);
  EXPECT_GT(page.top, last.bottom);
}

// With an image list each tab shows its icon at its left and the text after it; a vertical tab
// shows the icon at its top and the text below it.
TEST_F(TabSheets, TabIconsFromTheImageList) {
  for (const u32 style : {u32(0), u32(TCS_VERTICAL | TCS_MULTILINE)}) {
    Host host;
    CTabSheet sheet;
    ASSERT_TRUE(sheet.Create(WS_CHILD | WS_VISIBLE | style, CRect(0, 0, 300, 200), &host, 40));
    CImageList icons;
    QImage green(16, 16, QImage::Format_ARGB32);
    green.fill(qRgb(0, 160, 0));
    icons.Create(16, 16, ILC_COLOR32, 1, 0);
    icons.Add(green, CLR_NONE);
    sheet.SetImageList(&icons);
    sheet.InsertItem(0, u"First", 0, 0);
    sheet.InsertItem(1, u"Second", 0, -1);
    CRect r, second;
    ASSERT_TRUE(sheet.GetItemRect(0, &r));
    ASSERT_TRUE(sheet.GetItemRect(1, &second));
    const QImage shot = sheet.GetWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const bool vertical = style != 0;
    const int side = (vertical ? r.Width() : r.Height()) - 2;
    EXPECT_EQ(qRgb(0, 160, 0), shot.pixel(r.left + 1 + side / 2, r.top + 1 + side / 2)) << style;
    EXPECT_NE(qRgb(0, 160, 0), shot.pixel(second.left + 1 + side / 2, second.top + 1 + side / 2)) << style;
    // No text pixel before the text's place.
    int first_dark = 1 << 20;
    for (int y = r.top + 2; y < r.bottom - 2; ++y)
      for (int x = r.left + 2; x < r.right - 2; ++x)
        if (qGray(shot.pixel(x, y)) < 60) first_dark = std::min(first_dark, vertical ? y : x);
    EXPECT_GE(first_dark, vertical ? r.top + r.Width() : r.left + r.Height()) << style;
    EXPECT_LT(first_dark, 1 << 20) << style;
  }
}

// A notification from a child of the sheet reaches the sheet's parent.
TEST_F(TabSheets, NotificationsOfItsChildrenGoToItsParent) {
  Host host;
  CTabSheet sheet;
  ASSERT_TRUE(sheet.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 300, 200), &host, 41));
  CStatic child;
  ASSERT_TRUE(child.Create(u"", WS_CHILD | WS_VISIBLE, CRect(10, 40, 50, 60), &sheet, 77));
  NMHDR header{child.GetSafeHwnd(), 77, UINT(-12)};
  host.messages.clear();
  sheet.SendMessage(WM_NOTIFY, 77, reinterpret_cast<LPARAM>(&header));
  ASSERT_EQ(1u, host.messages.size());
  EXPECT_EQ((LoggedMessage{WM_NOTIFY, 77, reinterpret_cast<LPARAM>(&header), UINT(-12)}), host.messages[0]);
}

}  // namespace
}  // namespace vx::ui
