// The slider's scroll reports: a drag reports each position while the thumb moves and the
// release twice, a key step once with its end, and a position set by code none.
#include <gtest/gtest.h>

#include <QTest>

#include "recording_parent.h"
#include "vx/ui/common_controls.h"

namespace vx::ui {
namespace {

struct Scroll {
  UINT code;
  int pos;  // the slider's position when the report came
  bool operator==(const Scroll&) const = default;
};

class SliderParent : public testing::RecordingParent {
 public:
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override {
    if (message == WM_HSCROLL && slider && HWND(lparam) == slider->GetSafeHwnd())
      scrolls.push_back({UINT(LOWORD(wparam)), slider->GetPos()});
    return RecordingParent::WindowProc(message, wparam, lparam);
  }
  CSliderCtrl* slider = nullptr;
  std::vector<Scroll> scrolls;
};

TEST(Slider, ReportsDragsStepsAndNotSetPos) {
  SliderParent parent;
  CSliderCtrl slider;
  parent.slider = &slider;
  ASSERT_TRUE(slider.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 300, 24), &parent, 1070));
  slider.SetRange(0, 255);
  slider.SetPos(0);
  EXPECT_TRUE(parent.scrolls.empty());

  slider.setSliderDown(true);
  slider.setSliderPosition(40);
  slider.setSliderPosition(90);
  slider.setSliderDown(false);
  ASSERT_EQ(parent.scrolls, (std::vector<Scroll>{{TB_THUMBTRACK, 40}, {TB_THUMBTRACK, 90},
                                                 {TB_THUMBPOSITION, 90}, {TB_ENDTRACK, 90}}));
  parent.scrolls.clear();
  QTest::keyClick(slider.GetWidget(), Qt::Key_Right);
  EXPECT_EQ(parent.scrolls, (std::vector<Scroll>{{TB_LINEDOWN, 91}, {TB_ENDTRACK, 91}}));
}

// Ticks come with TBS_AUTOTICKS only, every step until TBM_SETTICFREQ sets their step; they
// are drawn on the side the style names.
TEST(Slider, TicksFollowTheStyleAndTheirFrequency) {
  testing::RecordingParent parent;
  struct Case {
    u32 style;
    int freq_before, freq_after;
    QSlider::TickPosition side;
  } cases[] = {{0, 0, 0, QSlider::NoTicks},
               {TBS_AUTOTICKS, 1, 20, QSlider::TicksBelow},
               {TBS_AUTOTICKS | TBS_TOP, 1, 20, QSlider::TicksAbove},
               {TBS_AUTOTICKS | TBS_BOTH, 1, 20, QSlider::TicksBothSides},
               {TBS_AUTOTICKS | TBS_NOTICKS, 0, 0, QSlider::NoTicks}};
  for (const Case& c : cases) {
    CSliderCtrl slider;
    ASSERT_TRUE(slider.Create(WS_CHILD | WS_VISIBLE | c.style, CRect(0, 0, 300, 30), &parent, 1070));
    slider.SetRange(0, 255);
    EXPECT_EQ(slider.TicFreq(), c.freq_before) << c.style;
    slider.SendMessage(TBM_SETTICFREQ, 20, 0);
    EXPECT_EQ(slider.TicFreq(), c.freq_after) << c.style;
    EXPECT_EQ(slider.tickPosition(), c.side) << c.style;
  }
}

}  // namespace
}  // namespace vx::ui
