// The up-down control: the delta each arrow proposes for both directions of the range, a
// refused step, and a template's class name making one.
#include <gtest/gtest.h>

#include <QTest>

#include "recording_parent.h"
#include "vx/ui/common_controls.h"

namespace vx::ui {
namespace {

// Answers UDN_DELTAPOS with `refuse` and keeps each proposed delta.
class SpinParent : public testing::RecordingParent {
 public:
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override {
    if (message == WM_NOTIFY && reinterpret_cast<NMHDR*>(lparam)->code == UDN_DELTAPOS) {
      deltas.push_back(reinterpret_cast<NMUPDOWN*>(lparam)->iDelta);
      return refuse;
    }
    return RecordingParent::WindowProc(message, wparam, lparam);
  }
  std::vector<int> deltas;
  LRESULT refuse = 0;
};

void Click(CSpinButtonCtrl& spin, bool up) {
  QWidget* w = spin.GetWidget();
  QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, up ? 2 : w->height() - 3));
}

TEST(Spin, ArrowsProposeStepsByTheRangesDirection) {
  SpinParent parent;
  CSpinButtonCtrl spin;
  ASSERT_TRUE(spin.Create(WS_CHILD | WS_VISIBLE, CRect(10, 10, 26, 40), &parent, 1243));
  // The default range runs from 100 down to 0: up proposes -1, down +1.
  Click(spin, true);
  Click(spin, false);
  EXPECT_EQ(parent.deltas, (std::vector<int>{-1, 1}));
  EXPECT_EQ(spin.GetPos32(), 1);  // -1 stays at 0, the range's end; then +1
  parent.deltas.clear();
  spin.SetRange32(0, 10);
  spin.SetPos32(5);
  Click(spin, true);
  EXPECT_EQ(spin.GetPos32(), 6);
  parent.refuse = 1;
  Click(spin, false);
  EXPECT_EQ(spin.GetPos32(), 6);  // refused
  EXPECT_EQ(parent.deltas, (std::vector<int>{1, -1}));
}

TEST(Spin, TemplateClassMakesOne) {
  auto control = MakeCommonControl(u"msctls_updown32");
  EXPECT_TRUE(dynamic_cast<CSpinButtonCtrl*>(control.get()));
}

}  // namespace
}  // namespace vx::ui
