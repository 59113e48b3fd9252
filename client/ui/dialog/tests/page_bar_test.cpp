// The page bar: buttons, titles and pages; keys; hiding and showing pages; the outlines.
#include "page_bar.h"

#include <gtest/gtest.h>

#include "../../controls/tests/skin_home.h"
#include "recording_parent.h"
#include "vx/ui/dialog.h"
#include "vx/ui/system.h"

namespace vx::ui {
namespace {

using namespace vx::ui::testing;

constexpr u32 kButtonPicture = 395;

DialogTemplate PageTemplate(int id) {
  DialogTemplate t;
  t.id = id;
  t.name = "IDD_BARPAGE_" + std::to_string(id);
  t.style = WS_CHILD;
  t.cx = 100, t.cy = 60;
  return t;
}

// GetTemplateName is pure virtual in the dialog base, so the tests need a class of their own to
// make pages.
class Page : public CParamPageDlg {
 public:
  explicit Page(int id) : CParamPageDlg(PageTemplate(id)) {}
  std::string GetTemplateName() const override { return GetTemplate()->name; }
};

// The picture holds three cells side by side. ASSERT_TRUE leaves by a plain return, hence the void
// result; a failure ends this helper but not its caller.
void WriteButtons(int cell_width) {
  QImage image(cell_width * 3, 20, QImage::Format_RGB32);
  image.fill(qRgb(90, 90, 200));
  ASSERT_TRUE(WriteSkin(kButtonPicture, image));
}

class PageBars : public ::testing::Test {
 protected:
  static inline std::filesystem::path home_;
  static void SetUpTestSuite() { home_ = MakeSkinHome("client/ui/dialog/pagebar"); }
  static void TearDownTestSuite() { std::filesystem::remove_all(home_); }
  void SetUp() override {
    // Written again for every test, because one of them leaves a picture with 90-pixel cells in
    // the shared home.
    WriteButtons(60);
    ASSERT_TRUE(bar.Create(u"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 400, 300), &host, 300));
    bar.AddPage(u"Network", &a);
    bar.AddPage(u"Video", &b);
    bar.AddPage(u"Alarm", &c);
  }
  // Hands the key straight to PreTranslateMessage, without a message loop; TRUE means that the bar
  // swallowed it.
  BOOL Key(UINT key) {
    MSG msg{bar.GetSafeHwnd(), WM_KEYDOWN, key, 1, {}};
    return bar.PreTranslateMessage(&msg);
  }
  CRect ButtonAt(int i) {
    CRect r;
    bar.Button(i)->GetWindowRect(&r);
    bar.ScreenToClient(&r);
    return r;
  }
  // Besides collecting the titles, checks that the ids run on without gaps and that the buttons
  // are stacked from y = 1 with one pixel between them, so each call also verifies the layout
  // after a change.
  std::vector<std::u16string> Titles() {
    std::vector<std::u16string> t;
    for (int i = 0; i < bar.GetPageCount(); ++i) {
      t.push_back(bar.Button(i)->GetWindowText());
      EXPECT_EQ(CPageBar::kFirstButtonId + i, bar.Button(i)->GetDlgCtrlID());
      EXPECT_EQ(i == 0 ? 1 : ButtonAt(i - 1).bottom + 1, ButtonAt(i).top) << i;
    }
    return t;
  }
  // Members are destroyed in reverse order: the pages first, then the bar, then the host window.
  RecordingParent host{420, 320};
  CPageBar bar;
  Page a{601}, b{602}, c{603};
};

TEST_F(PageBars, BeforeAnySelectionTheFirstButtonShowsItsTitle) {
  EXPECT_EQ(3, bar.GetPageCount());
  EXPECT_FALSE(a.IsWindowVisible() || b.IsWindowVisible() || c.IsWindowVisible());
  EXPECT_TRUE(bar.Button(0)->checked);
  EXPECT_FALSE(bar.Button(1)->checked);
  EXPECT_EQ(u"Network", bar.TitleLabel().GetWindowText());
  // The first button looks checked, yet no page is current until a selection is made.
  EXPECT_EQ(0u, bar.GetCurrentPageId());
  EXPECT_EQ(nullptr, bar.GetCurrentPage());
  // The column is the 60-pixel cell plus 2, and the title and page areas start 6 further right, at
  // 68. The page lies one pixel inside its area on each side: 332x270 becomes 330x268.
  EXPECT_EQ(CRect(0, 0, 62, 300), bar.ColumnRect());
  EXPECT_EQ(CRect(68, 0, 400, 30), bar.TitleRect());
  EXPECT_EQ(CRect(68, 30, 400, 300), bar.PageRect());
  EXPECT_EQ(QRect(69, 31, 330, 268), a.GetWidget()->geometry());
  // Sends the command a clicked button would send to the bar.
  bar.SendMessage(WM_COMMAND, MAKEWPARAM(CPageBar::kFirstButtonId + 2, BN_CLICKED), 0);
  EXPECT_EQ(603u, bar.GetCurrentPageId());
  EXPECT_TRUE(c.IsWindowVisible());
  EXPECT_TRUE(bar.Button(2)->checked && !bar.Button(0)->checked);
  EXPECT_EQ(u"Alarm", bar.TitleLabel().GetWindowText());
  bar.SetPageTitle(&c, u"Alarms");
  EXPECT_EQ(u"Alarms", bar.TitleLabel().GetWindowText());
}

TEST_F(PageBars, ArrowKeysStopAtTheEndsAndAreSwallowed) {
  EXPECT_TRUE(Key(VK_DOWN));  // none selected: the first
  EXPECT_EQ(0, bar.CurrentIndex());
  EXPECT_TRUE(Key(VK_UP));
  EXPECT_EQ(0, bar.CurrentIndex());
  EXPECT_TRUE(Key(VK_DOWN));
  EXPECT_TRUE(Key(VK_DOWN));
  // One press more than there are pages left: the index goes 0, 1, 2 and stays at 2.
  EXPECT_TRUE(Key(VK_DOWN));
  EXPECT_EQ(2, bar.CurrentIndex());
  EXPECT_TRUE(b.IsWindowVisible() == false && c.IsWindowVisible());
  // Keys the bar has no use for must be left to others.
  EXPECT_FALSE(Key(VK_LEFT));
}

TEST_F(PageBars, HiddenPagesComeBackInTheOrderOfAdding) {
  bar.ShowPage(&b, u"Video", FALSE);
  EXPECT_EQ((std::vector<std::u16string>{u"Network", u"Alarm"}), Titles());
  bar.ShowPage(&a, u"Network", FALSE);
  EXPECT_EQ((std::vector<std::u16string>{u"Alarm"}), Titles());
  // The second page returns before the first one, so the final order shows that the order of
  // adding counts and not that of showing.
  bar.ShowPage(&b, u"Video", TRUE);
  EXPECT_EQ((std::vector<std::u16string>{u"Video", u"Alarm"}), Titles());
  bar.ShowPage(&a, u"Network", TRUE);
  EXPECT_EQ((std::vector<std::u16string>{u"Network", u"Video", u"Alarm"}), Titles());
  bar.ShowPage(&a, u"Network", TRUE);  // already shown
  EXPECT_EQ(3, bar.GetPageCount());
}

TEST_F(PageBars, RemovingTheCurrentPageSelectsTheButtonAtItsPlace) {
  bar.SelectPage(0);
  bar.RemovePage(0);  // the button now at index 0
  EXPECT_EQ(0, bar.CurrentIndex());
  EXPECT_EQ(&b, bar.GetCurrentPage());
  EXPECT_TRUE(b.IsWindowVisible());
  EXPECT_FALSE(a.IsWindowVisible());
  bar.SelectPage(1);
  // Only the second and third pages are left here, so index 1 is the third page and the selection
  // falls back to the second.
  bar.RemovePage(1);  // the last: the one before
  EXPECT_EQ(&b, bar.GetCurrentPage());
  bar.RemovePage(0);  // none left
  EXPECT_EQ(-1, bar.CurrentIndex());
  EXPECT_EQ(0u, bar.GetCurrentPageId());
}

TEST_F(PageBars, AWiderButtonWidensTheColumnOnly) {
  const CRect first = ButtonAt(0);
  WriteButtons(90);
  Page d(604);
  bar.AddPage(u"Disk", &d);
  // The new cell gives 90 + 2 = 92 for the column and 92 + 6 = 98 for the areas beside it, while
  // the earlier buttons keep their rectangles.
  EXPECT_EQ(92, bar.ColumnRect().right);
  EXPECT_EQ(98, bar.TitleRect().left);
  EXPECT_EQ(98, bar.PageRect().left);
  EXPECT_EQ(first, ButtonAt(0));
  EXPECT_EQ(90, ButtonAt(3).Width());
  // The outlines of the three rectangles.
  const QImage image = Grab(bar);
  // The column's right line lies on x = 92 itself. (98, 30) is the corner where the title and page
  // areas meet, and (200, 0) is on the title's top line.
  for (const QPoint p : {QPoint(0, 0), QPoint(92, 150), QPoint(98, 30), QPoint(98, 200), QPoint(200, 0)})
    EXPECT_EQ(qRgb(0, 0, 0), image.pixel(p)) << p.x() << "," << p.y();
}

// A title wider than the picture's cell widens every button to the room it needs, and the pages
// move beside the wider column; the room follows a longer title set later.
TEST_F(PageBars, TitlesWiderThanThePictureWidenEveryButton) {
  Page d(604);
  bar.AddPage(u"SCHEDULED RECORDING", &d);
  const int needed = bar.Button(3)->CaptionRoom(u"SCHEDULED RECORDING");
  // If the title fitted into the 60-pixel cell, the checks below would prove nothing, so the test
  // stops here.
  ASSERT_GT(needed, 60);
  for (int i = 0; i < bar.GetPageCount(); ++i) {
    EXPECT_EQ(needed, ButtonAt(i).Width()) << i;
    EXPECT_TRUE(TextFits(DefaultGuiFont(), bar.Button(i)->GetWindowText(), ButtonAt(i).Width() - 8)) << i;
  }
  EXPECT_EQ(needed + 2, bar.ColumnRect().right);
  CRect page;
  a.GetWindowRect(&page);
  bar.ScreenToClient(&page);
  EXPECT_GT(page.left, bar.ColumnRect().right);
  bar.SetPageTitle(&b, u"VIDEO OVERLAY AND PRIVACY MASKS");
  // The title of the second button is changed but the first one is measured, which shows that the
  // width is shared.
  EXPECT_EQ(bar.Button(1)->CaptionRoom(u"VIDEO OVERLAY AND PRIVACY MASKS"), ButtonAt(0).Width());
}

}  // namespace
}  // namespace vx::ui
