// The skin slider's value arithmetic, mouse reports and looks; the notifying slider's order.
#include "sliders.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>

#include "recording_parent.h"
#include "skin_home.h"

namespace vx::ui {
namespace {

using namespace vx::ui::testing;

// Builds the skin slider from coded pictures whose sizes give 100 pixels of travel at scale 1, so
// that values, click points and offsets can be worked out by hand. Mouse sends events straight to
// the widget, the reports come back through the parent's log, and the looks are read from single
// pixels of flat colour. SliderParent also reads the notifying slider's position while a report is
// being handled, which shows whether the report or the move came first.
constexpr u32 kTrack = 136;  // Volume_line.jpg
constexpr u32 kThumb = 135;  // Volume_btn.bmp
const QRgb kEmpty = qRgb(0, 0, 200), kFilled = qRgb(200, 0, 0);
// In cell order: normal, hot, disabled.
const QRgb kThumbCell[3] = {qRgb(0, 100, 0), qRgb(0, 150, 0), qRgb(0, 250, 0)};

class Sliders : public ::testing::Test {
 protected:
  static inline std::filesystem::path home_;
  static void SetUpTestSuite() {
    home_ = MakeSkinHome("client/ui/controls/sliders");
    // A 110-pixel track (empty half, filled half) and a 10-pixel thumb: 100 pixels of travel.
    QImage track(220, 10, QImage::Format_RGB32);
    for (int x = 0; x < 220; ++x)
      for (int y = 0; y < 10; ++y) track.setPixel(x, y, x < 110 ? kEmpty : kFilled);
    // WriteSkin stores BMP content even under the track's .jpg name, so the colours survive
    // exactly and can be compared for equality.
    ASSERT_TRUE(WriteSkin(kTrack, track));
    QImage thumb(30, 10, QImage::Format_RGB32);
    // x / 10 picks the cell: column 25 belongs to cell 2.
    for (int x = 0; x < 30; ++x)
      for (int y = 0; y < 10; ++y) thumb.setPixel(x, y, kThumbCell[x / 10]);
    ASSERT_TRUE(WriteSkin(kThumb, thumb));
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(home_); }
};

// "button" is the one that caused the event and "held" the set still down after it, so a release
// passes NoButton as held and a move passes NoButton as button. sendEvent returns after delivery,
// so callers can check the slider's state on the next line.
void Mouse(CWnd& w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
  QMouseEvent e(type, at, w.GetWidget()->mapToGlobal(at), button, held, Qt::NoModifier);
  QApplication::sendEvent(w.GetWidget(), &e);
}

TEST_F(Sliders, PositionsMapLinearlyAndTruncate) {
  RecordingParent parent;
  CRTSkinSlider slider;
  ASSERT_TRUE(slider.Create(10, 20, 77, kTrack, kThumb, &parent, 1.0, 1.0));
  // Track 110 less thumb 10.
  ASSERT_EQ(100, slider.UsableLength());
  EXPECT_EQ(QRect(10, 20, 110, 10), slider.GetWidget()->geometry());
  slider.minimum = 0;
  slider.range = 10;
  // Ten values over 100 pixels make 10 pixels a step. The value 11 lies past the range and stops
  // at the end, offset 100.
  const std::vector<std::pair<u32, int>> set = {{8, 80}, {11, 100}, {0, 0}, {10, 100}, {1, 10}};
  for (auto [value, offset] : set) {
    slider.SetPos(value);
    EXPECT_EQ(offset, slider.Offset()) << value;
  }
  u32 value = 99;
  slider.SetPos(8);
  EXPECT_EQ(8u, slider.GetPos(&value));
  // With no place to store the value the result is 0, although the position is still 8.
  EXPECT_EQ(0u, slider.GetPos(nullptr));
  // A click centres the thumb: offset 85 reads back as 8.
  Mouse(slider, QEvent::MouseButtonPress, QPoint(90, 5), Qt::LeftButton, Qt::LeftButton);
  Mouse(slider, QEvent::MouseButtonRelease, QPoint(90, 5), Qt::LeftButton, Qt::NoButton);
  // The click at 90 less half the thumb, 5, gives 85; reading back, 85 x 10 / 100 = 8.5 is cut to
  // 8.
  EXPECT_EQ(85, slider.Offset());
  EXPECT_EQ(8u, slider.GetPos(&value));
  // A lower bound moves every value.
  slider.minimum = 5;
  slider.SetPos(5);
  EXPECT_EQ(0, slider.Offset());
  slider.SetPos(13);
  // (13 - 5) x 100 / 10 = 80, and GetPos adds the lower bound again.
  EXPECT_EQ(80, slider.Offset());
  EXPECT_EQ(13u, slider.GetPos(&value));
}

TEST_F(Sliders, ClicksDragsAndReleasesReportToTheParent) {
  RecordingParent parent;
  CRTSkinSlider slider;
  // Only the horizontal scale is 2, so the travel is 220 - 20 = 200 and half a thumb is 10.
  ASSERT_TRUE(slider.Create(10, 20, 77, kTrack, kThumb, &parent, 2.0, 1.0));  // 220 wide, thumb 20
  slider.range = 100;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(parent.GetWidget()));
  // A release with no press on the slider reports nothing.
  Mouse(slider, QEvent::MouseButtonRelease, QPoint(50, 5), Qt::LeftButton, Qt::NoButton);
  EXPECT_TRUE(parent.UserMessages().empty());
  Mouse(slider, QEvent::MouseButtonPress, QPoint(3, 5), Qt::LeftButton, Qt::LeftButton);
  // 3 - 10 would be -7.
  EXPECT_EQ(0, slider.Offset());  // the far left: clamped
  EXPECT_TRUE(slider.dragging());
  // A second press with no release between them; it still moves the thumb and sends its own
  // kSliderDown.
  Mouse(slider, QEvent::MouseButtonPress, QPoint(110, 5), Qt::LeftButton, Qt::LeftButton);
  EXPECT_EQ(100, slider.Offset());  // the middle: the thumb centred on the click
  Mouse(slider, QEvent::MouseMove, QPoint(130, 5), Qt::NoButton, Qt::LeftButton);
  // 130 - 10 = 120.
  EXPECT_EQ(120, slider.Offset());
  Mouse(slider, QEvent::MouseMove, QPoint(400, 5), Qt::NoButton, Qt::LeftButton);  // past the end
  EXPECT_EQ(200, slider.Offset());
  Mouse(slider, QEvent::MouseMove, QPoint(450, 5), Qt::NoButton, Qt::LeftButton);  // clamped: still reported
  EXPECT_EQ(200, slider.Offset());
  Mouse(slider, QEvent::MouseButtonRelease, QPoint(450, 5), Qt::LeftButton, Qt::NoButton);
  EXPECT_FALSE(slider.dragging());
  CRect clip;
  GetClipCursor(&clip);
  EXPECT_NE(CRect(10, 20, 230, 30), clip);  // the confinement is lifted
  // wParam is the control's id and lParam the mouse keys still held, hence 0 on release. The three
  // drags include the last one, which did not change the offset; the stray release at the start
  // left nothing.
  const std::vector<LoggedMessage> expected = {
      {kSliderDown, 77, MK_LBUTTON}, {kSliderDown, 77, MK_LBUTTON}, {kSliderDrag, 77, MK_LBUTTON},
      {kSliderDrag, 77, MK_LBUTTON}, {kSliderDrag, 77, MK_LBUTTON}, {kSliderUp, 77, 0}};
  EXPECT_EQ(expected, parent.UserMessages());
}

TEST_F(Sliders, LooksEnabledHotAndDisabled) {
  RecordingParent parent;
  CRTSkinSlider slider;
  ASSERT_TRUE(slider.Create(0, 0, 77, kTrack, kThumb, &parent, 1.0, 1.0));
  slider.range = 100;
  // Range 100 over 100 pixels puts the thumb on columns 50 to 59, so 49 is the last filled track
  // pixel and 60 the first empty one.
  slider.SetPos(50);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(parent.GetWidget()));
  QImage image = Grab(slider);
  EXPECT_EQ(kFilled, image.pixel(49, 5));
  EXPECT_EQ(kThumbCell[0], image.pixel(55, 5));
  EXPECT_EQ(kEmpty, image.pixel(60, 5));
  // No button is held, so this is hovering and not a drag.
  Mouse(slider, QEvent::MouseMove, QPoint(55, 5), Qt::NoButton, Qt::NoButton);
  EXPECT_TRUE(slider.hot());
  EXPECT_EQ(kThumbCell[1], Grab(slider).pixel(55, 5));
  slider.SendMessage(WM_MOUSELEAVE);
  EXPECT_FALSE(slider.hot());
  slider.EnableWindow(FALSE);
  image = Grab(slider);
  EXPECT_EQ(kEmpty, image.pixel(49, 5));  // the empty track on both sides
  EXPECT_EQ(kThumbCell[2], image.pixel(55, 5));
}

// Records the slider's value as each report arrives.
class SliderParent : public RecordingParent {
 public:
  // wParam holds the slider's address. Its position is read during the report, before the base
  // class handles the message, so "seen" keeps the value of that moment and not the one after the
  // move.
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override {
    if (message == kNotifySliderDown || message == kNotifySliderUp)
      seen.push_back({message, reinterpret_cast<CSliderCtrl*>(wparam)->GetPos()});
    return RecordingParent::WindowProc(message, wparam, lparam);
  }
  std::vector<std::pair<UINT, int>> seen;
};

TEST_F(Sliders, NotifySliderReportsBeforeActingAndIgnoresTheWheel) {
  SliderParent parent;
  CNotifySlider slider;
  ASSERT_TRUE(slider.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 200, 30), &parent, 9));
  slider.SetRange(0, 100);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(parent.GetWidget()));
  QTest::mousePress(slider.GetWidget(), Qt::LeftButton, {}, QPoint(190, 15));
  // Read before the release, so it shows the effect of the press alone.
  const int after_press = slider.GetPos();
  QTest::mouseRelease(slider.GetWidget(), Qt::LeftButton, {}, QPoint(190, 15));
  ASSERT_EQ(2u, parent.seen.size());
  // The position is still the initial 0 when the press is reported; the check after it shows that
  // the thumb did move.
  EXPECT_EQ(std::make_pair(UINT(kNotifySliderDown), 0), parent.seen[0]);  // before the thumb moved
  EXPECT_GT(after_press, 0);
  EXPECT_EQ(UINT(kNotifySliderUp), parent.seen[1].first);
  const std::vector<LoggedMessage> reports = {{kNotifySliderDown, reinterpret_cast<WPARAM>(&slider), 0},
                                              {kNotifySliderUp, reinterpret_cast<WPARAM>(&slider), 0}};
  EXPECT_EQ(reports, parent.UserMessages());
  const int before = slider.GetPos();
  for (CSliderCtrl* s : {static_cast<CSliderCtrl*>(&slider)}) {
    // An angle of -120 is one wheel notch towards the user.
    QWheelEvent wheel(QPointF(50, 15), s->GetWidget()->mapToGlobal(QPointF(50, 15)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(s->GetWidget(), &wheel);
  }
  EXPECT_EQ(before, slider.GetPos());
  // The plain slider does move on the wheel (the event reached it the same way).
  CSliderCtrl plain;
  ASSERT_TRUE(plain.Create(WS_CHILD | WS_VISIBLE, CRect(0, 40, 200, 70), &parent, 10));
  plain.SetRange(0, 100);
  // Starts in the middle, so a step in either direction would show.
  plain.SetPos(50);
  QWheelEvent wheel(QPointF(50, 15), plain.GetWidget()->mapToGlobal(QPointF(50, 15)), QPoint(), QPoint(0, -120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(plain.GetWidget(), &wheel);
  // Without this check the unchanged position above could simply mean that the wheel event never
  // arrived.
  EXPECT_NE(50, plain.GetPos());
}

}  // namespace
}  // namespace vx::ui
