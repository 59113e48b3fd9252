// The tool bar: buttons from a tool-bar resource and its bitmap, separators holding a control's
// place, command ids to indexes, clicks, check buttons, tips, and the see-through image key.
#include <gtest/gtest.h>

#include <QTest>
#include <vector>

#include "recording_parent.h"
#include "vx/bytes.h"
#include "vx/resource.h"
#include "vx/ui/common_controls.h"
#include "vx/ui/system.h"

namespace vx::ui {
namespace {

using testing::RecordingParent;


// A 24-bit DIB of three 16 x 15 images: red, magenta with a green dot, blue.
std::vector<u8> Strip() {
  std::vector<u8> dib;
  AppendLe32(dib, 40), AppendLe32(dib, 48), AppendLe32(dib, 15), AppendLe16(dib, 1), AppendLe16(dib, 24);
  for (int i = 0; i < 6; ++i) AppendLe32(dib, 0);
  for (int y = 14; y >= 0; --y) {
    for (int x = 0; x < 48; ++x) {
      u8 r = 0, g = 0, b = 0;
      if (x < 16) r = 255;
      else if (x < 32) (x == 24 && y == 7) ? (g = 255) : (r = 255, b = 255);
      else b = 255;
      dib.push_back(b), dib.push_back(g), dib.push_back(r);
    }
  }
  return dib;  // 144 bytes a row, no padding needed
}

struct Resources {
  Resources() {
    AppendLe16(toolbar, 1), AppendLe16(toolbar, 16), AppendLe16(toolbar, 15), AppendLe16(toolbar, 4);
    for (u32 id : {101u, 0u, 102u, 103u}) AppendLe16(toolbar, id);
    AppendLe16(broken, 1), AppendLe16(broken, 16), AppendLe16(broken, 15), AppendLe16(broken, 100), AppendLe16(broken, 101);
    entries = {{"TOOLBAR", 500, toolbar.data(), toolbar.size()}, {"BITMAP", 500, bitmap.data(), bitmap.size()},
               {"TOOLBAR", 501, broken.data(), broken.size()}, {"BITMAP", 501, bitmap.data(), bitmap.size()},
               {"STRING", 101, reinterpret_cast<const u8*>(tip), sizeof tip - 1}};
    table = {entries.data(), entries.size()};
    RegisterResources(table);
  }
  ~Resources() { UnregisterResources(table); }
  std::vector<u8> toolbar, broken, bitmap = Strip();
  static constexpr char tip[] = "Open the map\nOpen map";
  std::vector<ResourceEntry> entries;
  ResourceTable table{};
};

TEST(ToolBar, ButtonsFromTheResourceClicksAndTips) {
  Resources resources;
  RecordingParent owner(300, 100);
  CToolBar bar;
  ASSERT_TRUE(bar.Create(&owner, WS_VISIBLE, 77));
  bar.MoveWindow(0, 0, 300, 30);
  EXPECT_FALSE(bar.LoadToolBar(501));  // a count beyond its data
  ASSERT_TRUE(bar.LoadToolBar(500));
  EXPECT_EQ(4, bar.GetCount());
  EXPECT_EQ(2, bar.CommandToIndex(102));
  EXPECT_EQ(-1, bar.CommandToIndex(999));
  EXPECT_EQ(103u, bar.GetItemID(3));
  CRect r;
  bar.GetItemRect(0, &r);
  EXPECT_EQ(CRect(2, 2, 25, 24), r);
  bar.GetItemRect(2, &r);
  EXPECT_EQ(2 + 23 + 8, r.left);
  // A separator widened for a control of the owner's: the buttons after it move.
  bar.SetButtonInfo(1, 900, TBBS_SEPARATOR, 120);
  bar.GetItemRect(1, &r);
  EXPECT_EQ(CRect(25, 2, 145, 24), r);
  bar.GetItemRect(2, &r);
  EXPECT_EQ(145, r.left);
  EXPECT_EQ(u"Open map", bar.TipText(0));
  EXPECT_EQ(u"", bar.TipText(1));

  auto click = [&](int index) {
    CRect b;
    bar.GetItemRect(index, &b);
    const CPoint c = b.CenterPoint();
    bar.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(c.x, c.y));
    bar.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(c.x, c.y));
  };
  auto commands = [&] {
    std::vector<int> ids;
    for (const auto& m : owner.messages)
      if (m.message == WM_COMMAND) ids.push_back(LOWORD(m.wparam));
    return ids;
  };
  owner.messages.clear();
  click(0);
  click(1);  // a separator: nothing
  bar.SetButtonStyle(3, TBBS_CHECKBOX);
  click(3);
  EXPECT_TRUE(bar.IsButtonChecked(103));
  click(3);
  EXPECT_FALSE(bar.IsButtonChecked(103));
  bar.EnableButton(102, FALSE);
  click(2);
  EXPECT_EQ((std::vector<int>{101, 103, 103}), commands());

  // The images: red, then magenta shown as the bar's face with its green dot.
  const QImage shot = bar.GetWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  bar.GetItemRect(0, &r);
  const int ix = r.left + (r.Width() - 16) / 2, iy = r.top + (r.Height() - 15) / 2;
  EXPECT_EQ(qRgb(255, 0, 0), shot.pixel(ix + 3, iy + 3));
  bar.GetItemRect(2, &r);
  const int jx = r.left + (r.Width() - 16) / 2, jy = r.top + (r.Height() - 15) / 2;
  EXPECT_NE(qRgb(255, 0, 255), shot.pixel(jx + 3, jy + 3));
  EXPECT_EQ(ToQColor(GetSysColor(COLOR_BTNFACE)).rgb(), shot.pixel(jx + 3, jy + 3));
}

// Reads the drop-down notifications while they are alive.
class DropOwner : public RecordingParent {
 public:
  DropOwner() : RecordingParent(300, 100) {}
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override {
    if (message == WM_NOTIFY && reinterpret_cast<const NMHDR*>(lparam)->code == TBN_DROPDOWN)
      ++drops, dropped_item = reinterpret_cast<const NMTOOLBAR*>(lparam)->iItem;
    return RecordingParent::WindowProc(message, wparam, lparam);
  }
  int drops = 0, dropped_item = 0;
};

TEST(ToolBar, DropDownArrowsNotifyAtOnceAndOwnTipsReplaceTheStrings) {
  Resources resources;
  DropOwner owner;
  CToolBar bar;
  ASSERT_TRUE(bar.Create(&owner, WS_VISIBLE, 77));
  bar.MoveWindow(0, 0, 300, 30);
  ASSERT_TRUE(bar.LoadToolBar(500));
  bar.SetButtonStyle(0, TBSTYLE_DROPDOWN);
  CRect r;
  bar.GetItemRect(0, &r);
  EXPECT_EQ(CRect(2, 2, 25 + CToolBar::kDropArrowWidth, 24), r) << "the arrow widens the button";
  bar.GetItemRect(2, &r);
  EXPECT_EQ(2 + 23 + CToolBar::kDropArrowWidth + 8, r.left) << "and moves the buttons after it";

  int& drops = owner.drops;
  const int& dropped_item = owner.dropped_item;
  auto press = [&](int x, int y) {
    owner.messages.clear();
    bar.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    bar.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(x, y));
    int commands = 0;
    for (const auto& m : owner.messages) commands += m.message == WM_COMMAND;
    return commands;
  };
  bar.GetItemRect(0, &r);
  // The arrow: a notification on the press, no command. The image part: a command as before.
  EXPECT_EQ(0, press(r.right - 3, r.top + 5));
  EXPECT_EQ(1, drops);
  EXPECT_EQ(101, dropped_item);
  EXPECT_EQ(1, press(r.left + 5, r.top + 5));
  EXPECT_EQ(1, drops);
  // A disabled button's arrow stays quiet.
  bar.EnableButton(101, FALSE);
  EXPECT_FALSE(bar.IsButtonEnabled(101));
  press(r.right - 3, r.top + 5);
  EXPECT_EQ(1, drops);

  EXPECT_EQ(u"Open map", bar.TipText(0));
  bar.SetButtonTip(101, u"Back to Hall");
  EXPECT_EQ(u"Back to Hall", bar.TipText(0));
  bar.SetButtonTip(999, u"no such button");
  EXPECT_EQ(u"", bar.TipText(1));
}

}  // namespace
}  // namespace vx::ui
