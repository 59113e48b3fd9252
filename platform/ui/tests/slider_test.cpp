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

}  // namespace
}  // namespace vx::ui
