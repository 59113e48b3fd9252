// The skinned push button, check box and radio button: faces against ImageMagick compositions of
// coded skin pictures, state precedence, check state and the radio groups.
#include "rt_button.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include "recording_parent.h"
#include "skin_home.h"
#include "vx/ui/system.h"

namespace vx::ui {
namespace {

using namespace vx::ui::testing;

constexpr QRgb kCanvas = 0xFF0102C8u;  // rgb(1, 2, 200): no coded pixel has it

// pushbutton.bmp: 5 cells of 19 x 23; pixel (x, y) of cell c is R = 10 x column, G = 50 c,
// B = 10 y, with the key colour at each cell's top-left pixel.
QImage PushPicture(int tag = 0) {
  QImage image(95, 23, QImage::Format_RGB32);
  for (int y = 0; y < 23; ++y)
    for (int x = 0; x < 95; ++x) image.setPixel(x, y, qRgb((x % 19) * 10 + tag, (x / 19) * 50, y * 10));
  for (int c = 0; c < 5; ++c) image.setPixel(c * 19, 0, Rgb(kPushButtonKey));
  return image;
}

// CheckBox.bmp and RadioBox.bmp: 8 cells of 13 x 13, R = 30 x cell + 1; the radio's top-left
// pixel of each cell is black (its transparent colour).
QImage BoxPicture(bool radio) {
  QImage image(104, 13, QImage::Format_RGB32);
  for (int y = 0; y < 13; ++y)
    for (int x = 0; x < 104; ++x) image.setPixel(x, y, qRgb((x / 13) * 30 + 1, (x % 13) * 10 + 5, y * 10 + 5));
  if (radio)
    for (int c = 0; c < 8; ++c) image.setPixel(c * 13, 0, qRgb(0, 0, 0));
  return image;
}

class RTButtons : public ::testing::Test {
 protected:
  static inline std::filesystem::path home_;
  static void SetUpTestSuite() {
    home_ = MakeSkinHome("client/ui/controls/buttons");
    ASSERT_TRUE(WriteSkin(kSkinPushButton, PushPicture()));
    ASSERT_TRUE(WriteSkin(kSkinCheckBox, BoxPicture(false)));
    ASSERT_TRUE(WriteSkin(kSkinRadioBox, BoxPicture(true)));
    ASSERT_TRUE(PushPicture().save(QString::fromStdString((home_ / "push.png").string())));
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(home_); }
  std::string F(const std::string& name) const { return (home_ / name).string(); }
};

std::string S(int v) { return std::to_string(v); }

TEST_F(RTButtons, PushFaceMatchesImageMagick) {
  struct Case {
    int w, h;
    std::vector<std::pair<int, int>> slices;  // (cell column, count) from left to right
  };
  // Ends of 9 and 10 columns with slices from column 4 between them; a narrow face takes its
  // halves from the cell's two ends.
  const std::vector<Case> cases = {
      {19, 23, {{0, 19}}},
      {20, 23, {{0, 9}, {4, 1}, {9, 10}}},
      {40, 23, {{0, 9}, {4, 10}, {4, 10}, {4, 1}, {9, 10}}},
      {12, 23, {{0, 6}, {13, 6}}},
      {40, 24, {{0, 9}, {4, 10}, {4, 10}, {4, 1}, {9, 10}}},
      {20, 30, {{0, 9}, {4, 1}, {9, 10}}},
  };
  RecordingParent parent;
  CRTButton button;
  ASSERT_TRUE(button.Create(u"", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, CRect(0, 0, 40, 24), &parent, 5));
  for (const Case& c : cases) {
    SCOPED_TRACE(S(c.w) + "x" + S(c.h));
    std::string pieces;
    for (std::size_t i = 0; i < c.slices.size(); ++i) {
      ASSERT_EQ(0, Shell("convert '" + F("push.png") + "' -crop " + S(c.slices[i].second) + "x23+" +
                         S(c.slices[i].first) + "+0 +repage '" + F("s" + S(int(i)) + ".png") + "'"));
      pieces += " '" + F("s" + S(int(i)) + ".png") + "'";
    }
    ASSERT_EQ(0, Shell("convert" + pieces + " +append '" + F("face.png") + "'"));
    if (c.h > 23) {
      // 4 rows kept at the top and the bottom, the 15 between stretched.
      const std::string w = S(c.w);
      ASSERT_EQ(0, Shell("convert '" + F("face.png") + "' \\( -clone 0 -crop " + w + "x4+0+0 +repage \\) \\( -clone 0 -crop " +
                         w + "x15+0+4 +repage -sample " + w + "x" + S(c.h - 8) + "! \\) \\( -clone 0 -crop " + w +
                         "x4+0+19 +repage \\) -delete 0 -append '" + F("face.png") + "'"));
    }
    ASSERT_EQ(0, Shell("convert '" + F("face.png") + "' -fill 'rgb(1,2,200)' -opaque 'rgb(154,133,106)' -depth 8 '" +
                       F("ref.png") + "'"));
    const QImage ours = DrawItemImage(button, c.w, c.h, 0, kCanvas);
    ASSERT_TRUE(ours.save(QString::fromStdString(F("ours.png"))));
    EXPECT_EQ(0, CompareAE(F("ours.png"), F("ref.png")));
  }
}

TEST_F(RTButtons, FaceCellPrecedenceAndTheCachedPicture) {
  RecordingParent parent;
  CRTButton normal, def;
  ASSERT_TRUE(normal.Create(u"", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, CRect(0, 0, 30, 23), &parent, 5));
  ASSERT_TRUE(def.Create(u"", WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON, CRect(0, 30, 30, 53), &parent, 6));
  EXPECT_EQ(u32(BS_OWNERDRAW), normal.GetStyle() & 0x1F);
  EXPECT_TRUE(def.is_default());
  auto cell = [](CRTButton& b, UINT state) { return qGreen(DrawItemImage(b, 30, 23, state, kCanvas).pixel(5, 10)) / 50; };
  EXPECT_EQ(0, cell(normal, 0));
  EXPECT_EQ(4, cell(def, 0));
  EXPECT_EQ(2, cell(def, ODS_SELECTED));
  EXPECT_EQ(3, cell(def, ODS_SELECTED | ODS_DISABLED));
  def.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
  ASSERT_TRUE(def.hover());
  EXPECT_EQ(1, cell(def, 0));  // hover before default
  EXPECT_EQ(2, cell(def, ODS_SELECTED));
  EXPECT_EQ(3, cell(def, ODS_DISABLED));
  // BM_SETSTYLE keeps the button owner-drawn and moves the default flag.
  def.SendMessage(BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
  EXPECT_FALSE(def.is_default());
  EXPECT_EQ(u32(BS_OWNERDRAW), def.GetStyle() & 0x1F);
  // The picture is read once: a changed file does not change the face.
  ASSERT_TRUE(WriteSkin(kSkinPushButton, PushPicture(3)));
  EXPECT_EQ(qRgb(50, 0, 100), DrawItemImage(normal, 19, 23, 0, kCanvas).pixel(5, 10));
  ASSERT_TRUE(WriteSkin(kSkinPushButton, PushPicture()));
}

TEST_F(RTButtons, RegionCheckStateAndDoubleClicks) {
  RecordingParent parent;
  CRTCheckBox box;
  ASSERT_TRUE(box.Create(u"Check", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, CRect(10, 10, 90, 30), &parent, 7));
  ASSERT_TRUE(box.HasWindowRgn());
  EXPECT_FALSE(box.WindowRgn().contains(QPoint(0, 0)));  // rounded corner
  EXPECT_TRUE(box.WindowRgn().contains(QPoint(40, 10)));
  box.SendMessage(BM_SETCHECK, BST_INDETERMINATE);
  EXPECT_EQ(1, box.SendMessage(BM_GETCHECK));
  box.SendMessage(BM_SETCHECK, BST_UNCHECKED);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(parent.GetWidget()));
  // The platform's order for a double click: press, release, double click, release.
  const QPoint at(20, 10);
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                            QEvent::MouseButtonRelease}) {
    QMouseEvent e(type, at, box.GetWidget()->mapToGlobal(at), Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box.GetWidget(), &e);
  }
  EXPECT_EQ(0, box.SendMessage(BM_GETCHECK));  // toggled twice
  int clicks = 0;
  for (const auto& m : parent.messages)
    if (m.message == WM_COMMAND && m.wparam == MAKEWPARAM(7, BN_CLICKED)) ++clicks;
  EXPECT_EQ(2, clicks);
}

TEST_F(RTButtons, HoverStartsOnlyWithoutAHeldButton) {
  RecordingParent parent;
  CRTButton button;
  ASSERT_TRUE(button.Create(u"", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, CRect(10, 10, 60, 33), &parent, 5));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(parent.GetWidget()));
  auto move = [&](Qt::MouseButtons held, QPoint at) {
    QMouseEvent e(QEvent::MouseMove, at, button.GetWidget()->mapToGlobal(at), Qt::NoButton, held, Qt::NoModifier);
    QApplication::sendEvent(button.GetWidget(), &e);
  };
  // A press that started elsewhere and was dragged in.
  move(Qt::LeftButton, QPoint(5, 5));
  EXPECT_FALSE(button.hover());
  move(Qt::NoButton, QPoint(6, 5));
  EXPECT_TRUE(button.hover());
  move(Qt::LeftButton, QPoint(7, 5));  // already hovered: stays
  EXPECT_TRUE(button.hover());
  button.SendMessage(WM_MOUSELEAVE);
  EXPECT_FALSE(button.hover());
  move(Qt::NoButton, QPoint(6, 5));
  button.SendMessage(WM_ACTIVATE, WA_INACTIVE);
  EXPECT_FALSE(button.hover());
}

TEST_F(RTButtons, BoxCellsAndTextSide) {
  RecordingParent parent;
  struct Case {
    UINT state;
    bool hover, checked;
    int cell;
  };
  const std::vector<Case> cases = {
      {0, false, false, 1}, {0, true, false, 2}, {ODS_SELECTED, true, false, 3}, {ODS_DISABLED | ODS_SELECTED, true, false, 4},
      {0, false, true, 5},  {0, true, true, 6},  {ODS_SELECTED, false, true, 7}, {ODS_DISABLED, true, true, 8},
  };
  for (bool radio : {false, true}) {
    for (bool left_text : {false, true}) {
      const u32 style = WS_CHILD | WS_VISIBLE | (radio ? BS_AUTORADIOBUTTON : BS_AUTOCHECKBOX) | (left_text ? BS_LEFTTEXT : 0);
      CRTCheckBox check;
      CRTRadioButton round;
      CRTButton& b = radio ? static_cast<CRTButton&>(round) : check;
      ASSERT_TRUE(b.Create(u"", style, CRect(0, 0, 60, 20), &parent, 9));
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(radio ? "radio " : "check ") + (left_text ? "left text " : "") + S(c.cell));
        b.SendMessage(BM_SETCHECK, c.checked ? BST_CHECKED : BST_UNCHECKED);
        b.SendMessage(WM_MOUSELEAVE);
        if (c.hover) b.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(30, 10));
        const QImage image = DrawItemImage(b, 60, 20, c.state, kCanvas);
        const int x = left_text ? 60 - 13 : 0, y = 10 - 6;
        EXPECT_EQ(qRgb((c.cell - 1) * 30 + 1, 55, 55), image.pixel(x + 5, y + 5));
        EXPECT_EQ(radio ? kCanvas : qRgb((c.cell - 1) * 30 + 1, 5, 5), image.pixel(x, y));  // black is transparent
        EXPECT_EQ(kCanvas, image.pixel(left_text ? 0 : 59, 10));
      }
    }
  }
}

TEST_F(RTButtons, RadioGroupsByClickAndByFocus) {
  RecordingParent parent;
  CRTRadioButton a, b, c, other;
  ASSERT_TRUE(a.Create(u"A", WS_CHILD | WS_VISIBLE | WS_GROUP | BS_AUTORADIOBUTTON, CRect(0, 0, 60, 20), &parent, 11));
  ASSERT_TRUE(b.Create(u"B", WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON, CRect(0, 20, 60, 40), &parent, 12));
  ASSERT_TRUE(c.Create(u"C", WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON, CRect(0, 40, 60, 60), &parent, 13));
  ASSERT_TRUE(other.Create(u"D", WS_CHILD | WS_VISIBLE | WS_GROUP | BS_AUTORADIOBUTTON, CRect(0, 60, 60, 80), &parent, 14));
  other.SendMessage(BM_SETCHECK, BST_CHECKED);
  a.SendMessage(BM_SETCHECK, BST_CHECKED);
  EXPECT_TRUE(a.GetStyle() & WS_TABSTOP);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(parent.GetWidget()));
  auto checks = [&] {
    return std::vector<LRESULT>{a.SendMessage(BM_GETCHECK), b.SendMessage(BM_GETCHECK), c.SendMessage(BM_GETCHECK),
                                other.SendMessage(BM_GETCHECK)};
  };
  QTest::mouseClick(b.GetWidget(), Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ((std::vector<LRESULT>{0, 1, 0, 1}), checks());
  EXPECT_FALSE(a.GetStyle() & WS_TABSTOP);
  EXPECT_TRUE(b.GetStyle() & WS_TABSTOP);
  // The focus moving from b to c selects c (b's loss and c's gain both say so).
  b.SendMessage(WM_KILLFOCUS, c.GetSafeHwnd());
  EXPECT_EQ((std::vector<LRESULT>{0, 0, 1, 1}), checks());
  a.SendMessage(WM_SETFOCUS, c.GetSafeHwnd());
  EXPECT_EQ((std::vector<LRESULT>{1, 0, 0, 1}), checks());
  // A focus from outside the group selects nothing.
  c.SendMessage(WM_SETFOCUS, other.GetSafeHwnd());
  EXPECT_EQ((std::vector<LRESULT>{1, 0, 0, 1}), checks());
}

// Without its skin picture a check box or radio button still shows its mark and its state.
TEST_F(RTButtons, PushButtonWithoutItsSkinPictureShowsARaisedFaceThatSinksWhenPressed) {
  std::filesystem::remove(home_ / "Skin" / GetPictureFileName(kSkinPushButton));
  ClearSkinBitmapCache();
  RecordingParent parent;
  CRTButton button;
  ASSERT_TRUE(button.Create(u"", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, CRect(0, 0, 40, 20), &parent, 5));
  const QImage up = DrawItemImage(button, 40, 20, 0, kCanvas), down = DrawItemImage(button, 40, 20, ODS_SELECTED, kCanvas);
  EXPECT_EQ(Rgb(GetSysColor(COLOR_BTNFACE)), up.pixel(20, 10));
  EXPECT_NE(kCanvas, up.pixel(0, 0));
  // Raised: light top-left, dark bottom-right; pressed the other way round.
  EXPECT_GT(qGray(up.pixel(1, 1)), qGray(up.pixel(38, 18)));
  EXPECT_LT(qGray(down.pixel(1, 1)), qGray(down.pixel(38, 18)));
  ASSERT_TRUE(WriteSkin(kSkinPushButton, PushPicture()));
  ClearSkinBitmapCache();
}

TEST_F(RTButtons, BoxWithoutItsSkinPictureShowsTheClassicMark) {
  SetBoxFaceBitmaps(9998, 9999);  // ids no skin file has
  RecordingParent parent;
  for (bool radio : {false, true}) {
    SCOPED_TRACE(radio ? "radio" : "check box");
    CRTCheckBox check;
    CRTRadioButton round;
    CRTButton& b = radio ? static_cast<CRTButton&>(round) : check;
    ASSERT_TRUE(b.Create(u"", WS_CHILD | WS_VISIBLE | (radio ? BS_AUTORADIOBUTTON : BS_AUTOCHECKBOX), CRect(0, 0, 60, 20),
                         &parent, 9));
    const int y = 10 - 6;
    b.SendMessage(BM_SETCHECK, BST_UNCHECKED);
    const QImage off = DrawItemImage(b, 60, 20, 0, kCanvas);
    EXPECT_EQ(Rgb(GetSysColor(COLOR_WINDOW)), off.pixel(6, y + 6));
    EXPECT_NE(kCanvas, off.pixel(0, y + 6));  // the sunken edge
    b.SendMessage(BM_SETCHECK, BST_CHECKED);
    EXPECT_EQ(Rgb(GetSysColor(COLOR_WINDOWTEXT)), DrawItemImage(b, 60, 20, 0, kCanvas).pixel(6, y + 6));
  }
  SetBoxFaceBitmaps(kSkinCheckBox, kSkinRadioBox);
}

}  // namespace
}  // namespace vx::ui
