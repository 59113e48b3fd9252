// The simple skinned controls: labels over the parent, the video area's messages, the flat and
// colour combo boxes, the coloured list, the percentage bar, the picture label, the comparison.
#include "simple_controls.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "recording_parent.h"
#include "skin_home.h"
#include "vx/ui/system.h"

namespace vx::ui {
namespace {

using namespace vx::ui::testing;

// Creates real controls under a RecordingParent, drives them with window messages or Qt events,
// and checks grabbed pixels, control state or the messages the parent logged. The fixture makes a
// skin folder for this process once for the suite, stores a 20 x 10 picture in it for the picture
// label, and deletes the folder at the end. Cases that grab a window first wait until the parent
// is exposed. Owner-drawn items and reference text go into memory bitmaps instead, so their pixels
// can be compared exactly.
class SimpleControls : public ::testing::Test {
 protected:
  static inline std::filesystem::path home_;
  static void SetUpTestSuite() {
    // Has to come before WriteSkin, which saves into the Skin folder created here.
    home_ = MakeSkinHome("client/ui/controls/simple");
    QImage picture(20, 10, QImage::Format_RGB32);
    // Green outweighs red and blue, so the background can never count as pink in the picture label
    // case.
    picture.fill(qRgb(10, 100, 10));
    ASSERT_TRUE(WriteSkin(239, picture));  // PrevPic_btn.bmp
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(home_); }
};

TEST_F(SimpleControls, ClearStaticLeavesOnlyTheParentUnderAShorterText) {
  RecordingParent parent(200, 60);
  CBrush back(RGB(30, 160, 90));
  // The brush is handed over by address, so it has to stay alive while the parent is painted.
  parent.SetBackgroundBrush(&back);
  CClearStatic label;
  ASSERT_TRUE(label.Create(u"WWWWWWWWWWWWWWWW", WS_CHILD | WS_VISIBLE, CRect(10, 10, 190, 40), &parent, 5));
  label.SetTextColor(RGB(255, 255, 0));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(parent.GetWidget()));
  auto text_pixels = [&](int from_x) {
    // Grabs the parent, not the label, to see what shows through the label as well.
    const QImage image = Grab(parent);
    int count = 0;
    for (int x = from_x; x < 190; ++x)
      for (int y = 10; y < 40; ++y) count += image.pixel(x, y) != Rgb(RGB(30, 160, 90));
    return count;
  };
  // Proves that the long text reaches past x = 60; without it the zero below could pass on a label
  // that draws nothing.
  EXPECT_GT(text_pixels(60), 0);
  label.SetWindowText(u"W");
  // The label starts at x = 10, which leaves 30 pixels for the single letter before counting
  // begins at 40.
  EXPECT_EQ(0, text_pixels(40));  // past the one letter: the parent's background only
  const QImage image = Grab(parent);
  bool yellow = false;
  for (int x = 10; x < 40; ++x)
    for (int y = 10; y < 40; ++y) yellow |= image.pixel(x, y) == qRgb(255, 255, 0);
  // One pixel of the exact text colour is enough, since smoothed letter edges are blends with the
  // background.
  EXPECT_TRUE(yellow);
}

// Counts by message number alone, whatever the parameters; each true comparison adds 1.
int Count(const RecordingParent& parent, UINT message) {
  int n = 0;
  for (const auto& m : parent.messages) n += m.message == message;
  return n;
}

// Answers each request for the last picture with the same picture.
class PaneParent : public RecordingParent {
 public:
  // The request carries the asking control's address in wParam, which is what makes the cast
  // valid. The picture is set while the request is being handled, and the message then goes on to
  // the base class so that Count still finds it in the log.
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override {
    if (message == kClickStaticWantsPicture) reinterpret_cast<CClickStatic*>(wparam)->SetPicture(picture);
    return RecordingParent::WindowProc(message, wparam, lparam);
  }
  QImage picture;
};

TEST_F(SimpleControls, ClickStaticAsksForPicturesAndForwards) {
  PaneParent parent;
  parent.picture = QImage(8, 8, QImage::Format_RGB32);
  parent.picture.fill(qRgb(0, 0, 255));
  CClickStatic area;
  ASSERT_TRUE(area.Create(u"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 80, 60), &parent, 5));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(parent.GetWidget()));
  // Gives paints and requests twenty rounds to settle. If an answer with the same picture caused a
  // repaint, every round could add a request and the count would pass 3.
  for (int i = 0; i < 20; ++i) QApplication::processEvents();
  const int settled = Count(parent, kClickStaticWantsPicture);
  EXPECT_GE(settled, 1);
  EXPECT_LE(settled, 3);  // the same picture again repaints nothing: no loop
  EXPECT_EQ(qRgb(0, 0, 255), Grab(area).pixel(40, 30));  // a paint of its own
  // Delivers whatever the grab's paint left in the queue before the count is read.
  QApplication::sendPostedEvents();
  EXPECT_EQ(settled + 1, Count(parent, kClickStaticWantsPicture));
  // RDW_UPDATENOW paints during the call, so this makes exactly one more paint to account for.
  area.RedrawWindow(nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  QApplication::sendPostedEvents();
  EXPECT_EQ(settled + 2, Count(parent, kClickStaticWantsPicture));  // one per paint
  area.SetText(u"No video");
  QApplication::sendPostedEvents();
  // Taken after the queue is emptied, so a request still under way from SetText is not blamed on
  // the next paint.
  const int with_text = Count(parent, kClickStaticWantsPicture);
  area.RedrawWindow(nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  QApplication::sendPostedEvents();
  // While a text is set, a paint asks for no picture.
  EXPECT_EQ(with_text, Count(parent, kClickStaticWantsPicture));
  const QImage image = Grab(area);
  // Far from the text the area is black, no longer the blue picture.
  EXPECT_EQ(qRgb(0, 0, 0), image.pixel(70, 50));
  bool white = false;
  for (int x = 10; x < 40; ++x)
    for (int y = 10; y < 25; ++y) white |= image.pixel(x, y) == qRgb(255, 255, 255);
  EXPECT_TRUE(white);
  // Connect reports go on with the area as wParam; Enter goes nowhere, Esc closes the parent.
  parent.messages.clear();
  // The 1234 in wParam is replaced by the area's address on the way to the parent; lParam 56
  // arrives unchanged.
  area.SendMessage(kConnectReport, 1234, 56);
  area.SendMessage(kConnectReportEnd, 1, 57);
  area.GetWidget()->setFocus();
  QTest::keyClick(area.GetWidget(), Qt::Key_Return);
  QTest::keyClick(area.GetWidget(), Qt::Key_Escape);
  // Empties the queue so that a posted close is in the log before it is counted.
  QApplication::sendPostedEvents();
  const WPARAM self = reinterpret_cast<WPARAM>(&area);
  const std::vector<LoggedMessage> expected = {{kConnectReport, self, 56}, {kConnectReportEnd, self, 57}};
  EXPECT_EQ(expected, parent.UserMessages());
  int closes = 0, keys = 0;
  for (const auto& m : parent.messages) {
    // Esc reaches the parent as a system close command, not as a key press; the key count below
    // stays at zero for both keys.
    closes += m.message == WM_SYSCOMMAND && m.wparam == SC_CLOSE;
    keys += m.message == WM_KEYDOWN;
  }
  EXPECT_EQ(1, closes);
  EXPECT_EQ(0, keys);
}

TEST_F(SimpleControls, FlatComboFramesAndOneHoverAtATime) {
  RecordingParent parent;
  CFlatComboBox first, second;
  ASSERT_TRUE(first.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, CRect(10, 10, 110, 32), &parent, 1));
  ASSERT_TRUE(second.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, CRect(10, 50, 110, 72), &parent, 2));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(parent.GetWidget()));
  const QRgb face = Rgb(GetSysColor(COLOR_BTNFACE)), shadow = Rgb(GetSysColor(COLOR_3DSHADOW)),
             light = Rgb(GetSysColor(COLOR_3DHILIGHT));
  // Two opposite corners tell the flat frame (face, face) from the hover frame (shadow, light).
  // They cannot tell raised from sunken, which have the same outer ring, so those states are also
  // checked at the drop-down button.
  auto corners = [](CWnd& w) {
    const QImage i = Grab(w);
    return std::make_pair(i.pixel(0, 0), i.pixel(i.width() - 1, i.height() - 1));
  };
  EXPECT_EQ(std::make_pair(face, face), corners(first));
  first.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
  EXPECT_EQ(CFlatComboBox::kRaised, first.FrameState());
  EXPECT_EQ(std::make_pair(shadow, light), corners(first));
  // The drop-down button's frame is raised: light at its top-left inside the outer rings.
  const QImage raised = Grab(first);
  // In the control's own coordinates: 100 wide, less a 2-pixel border and the button's width, plus
  // 1. With a button width of 16 that is 100 - 2 - 16 + 1 = 83.
  const int button_left = 100 - 2 - GetSystemMetrics(SM_CXHTHUMB) + 1;
  EXPECT_EQ(light, raised.pixel(button_left, 10));
  second.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
  EXPECT_EQ(CFlatComboBox::kFlat, second.FrameState());  // the first still shows the hover frame
  first.SendMessage(WM_MOUSELEAVE);
  EXPECT_EQ(std::make_pair(face, face), corners(first));
  // The same move as before, which succeeds now that the first combo has given up its hover.
  second.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
  EXPECT_EQ(CFlatComboBox::kRaised, second.FrameState());
  second.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  EXPECT_EQ(CFlatComboBox::kSunken, second.FrameState());
  EXPECT_EQ(std::make_pair(shadow, light), corners(second));
  EXPECT_EQ(shadow, Grab(second).pixel(button_left + 1, 11));  // the button pushed in by one
  second.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  // A release returns to flat, not to raised, even though its point is still inside the control.
  EXPECT_EQ(CFlatComboBox::kFlat, second.FrameState());
}

TEST_F(SimpleControls, ColourComboItemsAndSelection) {
  RecordingParent parent;
  CMyCrComboBox combo;
  ASSERT_TRUE(combo.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, CRect(0, 0, 80, 22), &parent, 3));
  // The style was not passed to Create; the control adds it itself, and without it DrawItem would
  // not be asked to paint the items.
  EXPECT_TRUE(combo.GetStyle() & CBS_OWNERDRAWFIXED);
  for (COLORREF c : {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 0)}) combo.AddColor(c);
  combo.SelectColor(RGB(0, 255, 0));
  EXPECT_EQ(1, combo.GetCurSel());
  EXPECT_EQ(RGB(0, 255, 0), combo.GetSelectedColor());
  combo.SelectColor(RGB(1, 2, 3));
  EXPECT_EQ(-1, combo.GetCurSel());
  // Black is in the list and also has the value 0, so the colour alone cannot tell "black" from
  // "nothing selected"; GetCurSel can.
  EXPECT_EQ(0u, combo.GetSelectedColor());
  const QRgb canvas = qRgb(9, 9, 9);
  // Calls DrawItem directly on a 40 x 16 bitmap. The canvas colour marks pixels that were left
  // untouched.
  auto item = [&](UINT id, UINT state) {
    CBitmap target;
    target.CreateCompatibleBitmap(nullptr, 40, 16);
    target.image().fill(canvas);
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    dc.SelectObject(&target);
    DRAWITEMSTRUCT d;
    d.CtlType = ODT_COMBOBOX;
    d.itemID = id;
    d.pDC = &dc;
    d.rcItem = CRect(0, 0, 40, 16);
    d.itemState = state;
    combo.DrawItem(&d);
    return target.image().copy();
  };
  const QImage selected = item(0, ODS_SELECTED);
  EXPECT_EQ(Rgb(GetSysColor(COLOR_HIGHLIGHT)), selected.pixel(1, 1));
  // From the edge inwards: two pixels of background, a one-pixel black outline, then the colour.
  // On the far side the outline is at 40 - 3 = 37 and 16 - 3 = 13, with the colour ending one
  // pixel before it.
  EXPECT_EQ(qRgb(0, 0, 0), selected.pixel(2, 2));
  EXPECT_EQ(qRgb(255, 0, 0), selected.pixel(3, 3));
  EXPECT_EQ(qRgb(255, 0, 0), selected.pixel(36, 12));
  EXPECT_EQ(qRgb(0, 0, 0), selected.pixel(37, 13));
  EXPECT_EQ(Rgb(GetSysColor(COLOR_WINDOW)), item(1, 0).pixel(1, 1));
  EXPECT_EQ(Rgb(GetSysColor(COLOR_WINDOW)), item(7, 0).pixel(20, 8));  // outside the list
  // An item number of -1 is how Windows asks to draw a combo box with no selection.
  EXPECT_EQ(canvas, item(UINT(-1), ODS_SELECTED).pixel(20, 8));          // no item: nothing
}

TEST_F(SimpleControls, ColourListBackground) {
  RecordingParent parent;
  CColorListBox list;
  ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 100, 80), &parent, 4));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(parent.GetWidget()));
  // The list is empty, so this point shows plain background: a fixed colour, not a system one.
  EXPECT_EQ(qRgb(103, 127, 171), Grab(list).pixel(50, 60));
}

TEST_F(SimpleControls, PercentBarWritesItsPercentageInTwoColours) {
  RecordingParent parent;
  CPercentProgressCtrl bar;
  ASSERT_TRUE(bar.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 200, 20), &parent, 6));
  // Starting at -1 shows that GetRange really writes both bounds.
  int lower = -1, upper = -1;
  bar.GetRange(lower, upper);
  EXPECT_EQ(std::make_pair(0, 100), std::make_pair(lower, upper));
  // Half of a 200-pixel bar, so the colours change at x = 100.
  bar.SetPos(50);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(parent.GetWidget()));
  const QImage image = Grab(bar);
  // The text drawn alone, black on white, at the same place.
  CBitmap ref_bitmap;
  ref_bitmap.CreateCompatibleBitmap(nullptr, 200, 20);
  ref_bitmap.image().fill(0xFFFFFFFFu);
  {
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    dc.SelectObject(&ref_bitmap);
    // Measured in a new DC's default font; the comparison holds only while the bar writes in the
    // same font and centres the same way.
    const CSize size = dc.GetTextExtent(u"50 %");
    dc.SetBkMode(TRANSPARENT);
    dc.TextOut((200 - size.cx) / 2, (20 - size.cy) / 2, u"50 %");
  }
  const QImage ref = ref_bitmap.image();
  int letters = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 200; ++x) {
      const QRgb back = x < 100 ? qRgb(0, 0, 255) : qRgb(212, 208, 200);
      const QRgb ink = x < 100 ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
      const bool letter = ref.pixel(x, y) != 0xFFFFFFFFu;
      letters += letter;
      // Where the reference is white the bar must show its plain background, and where it is pure
      // black the exact ink: white at x = 99, black at x = 100. Partly covered edge pixels are
      // compared with themselves and so pass, because their blend depends on the colours beneath.
      ASSERT_EQ(letter ? (ref.pixel(x, y) == 0xFF000000u ? ink : image.pixel(x, y)) : back, image.pixel(x, y))
          << x << "," << y;
    }
  EXPECT_GT(letters, 20);
  // The percentage is position x 100 / (upper - lower), whatever the lower bound.
  bar.SetRange32(50, 150);
  bar.SetPos(75);
  // 75 x 100 / (150 - 50) = 75; counting from the lower bound would give 25.
  EXPECT_EQ(75, bar.Percent());
  bar.SetRange32(20, 20);
  // An empty range gives 0 instead of dividing by zero.
  EXPECT_EQ(0, bar.Percent());
}

TEST_F(SimpleControls, PictureLabelCaptionWiderThanItsPicture) {
  RecordingParent parent;
  CRTPictureLabel centred, left;
  ASSERT_TRUE(centred.Create(5, 5, 239, &parent, RGB(255, 255, 255), 700, TRUE));
  ASSERT_TRUE(left.Create(5, 25, 239, &parent, RGB(255, 255, 255), 400, FALSE));
  // Create is given just a position; the size is the picture's 20 x 10.
  EXPECT_EQ(QRect(5, 5, 20, 10), centred.GetWidget()->geometry());
  EXPECT_EQ(-1, centred.GetDlgCtrlID());
  centred.SetText(u"A caption far wider than the picture");
  left.SetText(u"A caption far wider than the picture");
  CDC dc;
  dc.CreateCompatibleDC(nullptr);
  LOGFONT lf;
  // CaptionOrigin measures with the font selected in the DC, so one has to be chosen here. A
  // negative height asks for character height, not cell height.
  lf.lfHeight = -12;
  lf.lfWeight = 700;
  lf.lfFaceName = u"Times New Roman";
  CFont font;
  font.CreateFontIndirect(lf);
  dc.SelectObject(&font);
  const CPoint at = centred.CaptionOrigin(&dc);
  // Centring a width w in 20 pixels starts at about (20 - w) / 2, so a start below -20 means a
  // caption wider than 60 pixels.
  EXPECT_LT(at.x, -20);
  EXPECT_EQ(2, left.CaptionOrigin(&dc).x);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(parent.GetWidget()));
  const QImage image = Grab(centred);
  int white = 0, green = 0, pink = 0;
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) {
      const QRgb p = image.pixel(x, y);
      white += p == qRgb(255, 255, 255);
      green += p == qRgb(10, 100, 10);
      // Pink means red and blue both more than 40 above green, which catches blends with magenta
      // as well as the pure colour.
      pink += qRed(p) > qGreen(p) + 40 && qBlue(p) > qGreen(p) + 40;  // no magenta round the letters
    }
  EXPECT_EQ(0, pink);
  EXPECT_GT(white, 0);  // letters across the whole label
  EXPECT_GT(green, 0);
}

TEST_F(SimpleControls, LocaleComparisonIgnoresCase) {
  struct Case {
    std::u16string a, b;
    int expected;
  };
  // Results are exactly -1, 0 or 1. The last pair separates locale order from code order: 'Z' has
  // a smaller code than 'a', yet "Zeta" must sort after "alpha".
  const std::vector<Case> cases = {{u"abc", u"ABC", 0}, {u"abc", u"abd", -1}, {u"abd", u"abc", 1},
                                   {u"", u"a", -1},     {u"Zeta", u"alpha", 1}};
  for (const Case& c : cases) EXPECT_EQ(c.expected, CompareStringsInLocale(c.a, c.b));
}

TEST_F(SimpleControls, ToolTipToolsAndFontEdit) {
  RecordingParent parent;
  CRTToolTip tips;
  ASSERT_TRUE(tips.Create(&parent));
  CStatic label;
  ASSERT_TRUE(label.Create(u"x", WS_CHILD | WS_VISIBLE, CRect(0, 0, 20, 20), &parent, 8));
  EXPECT_TRUE(tips.AddTool(&label, u"Tip"));
  ASSERT_EQ(1u, tips.Tools().size());
  // Tools are keyed by the window handle of the control they describe; the owner is the window
  // given to Create.
  EXPECT_EQ(u"Tip", tips.Tools().at(label.GetSafeHwnd()).text);
  EXPECT_EQ(parent.GetSafeHwnd(), tips.Tools().at(label.GetSafeHwnd()).owner);
  EXPECT_EQ(UINT(TTF_IDISHWND | TTF_SUBCLASS), tips.Tools().at(label.GetSafeHwnd()).flags);
  EXPECT_EQ(QString("Tip"), label.GetWidget()->toolTip());
  CFontEdit edit;
  ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE, CRect(0, 30, 100, 50), &parent, 9));
  edit.SetFaceName(u"");
  EXPECT_EQ(nullptr, edit.GetFont());
  edit.SetFaceName(u"Times New Roman and a name far past thirty-one characters");
  // A LOGFONT face name holds 32 characters including the terminator, so 31 remain.
  EXPECT_EQ(31u, edit.GetFaceName().size());
  ASSERT_NE(nullptr, edit.GetFont());
  LOGFONT lf;
  ASSERT_TRUE(edit.GetFont()->GetLogFont(&lf));
  // The font is made from the shortened name, so the getter and the font agree.
  EXPECT_EQ(edit.GetFaceName(), lf.lfFaceName);
}

}  // namespace
}  // namespace vx::ui
