// The cycle pages without the main window, over a wall that logs what is done to it: pages by
// hand and in turn, each page's channels resolved in the tree, the dwell bounded, and the
// operator's own assignment kept while pages show and back when they end.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cycle_pages.h"

namespace shell {
namespace {

std::array<char, 32> Id(char c) {
  std::array<char, 32> id;
  id.fill(c);
  return id;
}

class LoggingWall final : public CycleWall {
 public:
  bool Assigned(int pane) const override { return panes[std::size_t(pane)].server_id[0] != 0; }
  PaneChannel Channel(int pane) const override { return panes[std::size_t(pane)]; }
  void Unassign(int pane) override { panes[std::size_t(pane)] = PaneChannel{}; }
  bool Assign(int pane, const char* server_id, int channel) override {
    if (!tree.count({server_id[0], channel})) return false;
    std::memcpy(panes[std::size_t(pane)].server_id.data(), server_id, 32);
    panes[std::size_t(pane)].channel = channel;
    return true;
  }
  void ClosePaneStream(int pane) override {
    panes[std::size_t(pane)].open = false;
    Log("close", pane);
  }
  void DropKeptPictures(int pane) override { Log("drop", pane); }
  void ConnectPane(int pane) override {
    panes[std::size_t(pane)].open = true;
    Log("connect", pane);
  }
  void ConnectAllPanes() override {
    for (int i = 0; i < kPanes; ++i)
      if (Assigned(i)) ConnectPane(i);
  }
  void SnapshotAllPanes() override { log.push_back("snapshots"); }
  void ClearPaneText(int) override {}
  void RefreshPane(int) override {}
  void RefreshShownPanes() override {}
  void ShowPageLayout(int count) override { Log("layout", count); }
  void SaveWindowSetting() override { log.push_back("save"); }
  void ShowPageName(const std::u16string& name) override { shown_name = name; }
  void ArmDwell(vx::ui::UINT ms) override { Log("dwell", int(ms)); }
  void StopDwell() override { log.push_back("stop dwell"); }
  void EnableButton(int id, bool on) override { buttons[id] = on; }
  void CheckCycleButton(bool on) override { checked = on; }
  bool ShowsSnapshots() const override { return snapshots; }
  int ImageCount() const override { return 4; }
  bool Live() const override { return live; }
  bool Closing() const override { return false; }

  void Log(const std::string& what, int n) { log.push_back(what + " " + std::to_string(n)); }
  std::vector<std::string> Take() { return std::exchange(log, {}); }
  // What the pane shows: the server's letter and the channel, "-" when nothing.
  std::string Shows(int pane) const {
    return Assigned(pane) ? std::string(1, panes[std::size_t(pane)].server_id[0]) + std::to_string(panes[std::size_t(pane)].channel)
                          : "-";
  }

  std::array<PaneChannel, kPanes> panes{};
  std::set<std::pair<char, int>> tree;
  std::map<int, bool> buttons;
  std::u16string shown_name;
  bool checked = false, snapshots = false, live = true;
  std::vector<std::string> log;
};

// A page of count panes whose pane i shows (server, channel); dwell in seconds.
devices::CyclePage Page(const std::u16string& name, vx::u32 count, vx::u32 dwell,
                        std::vector<std::pair<char, int>> channels) {
  devices::CyclePage page{};
  devices::SetFieldText(page.name, 64, name);
  page.pane_count = count;
  page.dwell_seconds = dwell;
  for (std::size_t i = 0; i < channels.size(); ++i) {
    const auto id = Id(channels[i].first);
    std::memcpy(page.panes[i].server_id, id.data(), 32);
    page.panes[i].channel = vx::u32(channels[i].second);
  }
  return page;
}

class CyclePagesAlone : public ::testing::Test {
 protected:
  void SetUp() override {
    wall.tree = {{'a', 0}, {'a', 1}, {'b', 0}, {'b', 1}};
    // The operator's own assignment: a0 live, b1 not.
    wall.Assign(0, Id('a').data(), 0);
    wall.panes[0].open = true;
    wall.Assign(1, Id('b').data(), 1);
    ASSERT_EQ(pages.Load({Page(u"one", 1, 0, {{'b', 0}}), Page(u"two", 4, 5000, {{'a', 1}, {'z', 3}, {'a', 0}}),
                          Page(u"three", 7, 30, {{'b', 1}})},
                         true),
              1);
    EXPECT_TRUE(wall.buttons[951]);
  }
  LoggingWall wall;
  CyclePages pages{wall};
};

TEST_F(CyclePagesAlone, PagesByHandShowEachPageAndTheOwnAssignmentComesBack) {
  pages.Previous();  // nothing before the own assignment
  EXPECT_TRUE(wall.Take().empty());
  pages.Next();
  EXPECT_EQ(pages.Index(), 0);
  EXPECT_EQ(wall.Take(), (std::vector<std::string>{"save", "close 0", "close 1", "layout 1"}));
  EXPECT_EQ(wall.Shows(0), "b0");
  EXPECT_EQ(wall.shown_name, u"one");
  EXPECT_TRUE(wall.buttons[950]);
  pages.Next();
  // A channel the tree lacks leaves its pane empty.
  EXPECT_EQ((std::vector<std::string>{wall.Shows(0), wall.Shows(1), wall.Shows(2)}),
            (std::vector<std::string>{"a1", "-", "a0"}));
  EXPECT_EQ(wall.Take(), (std::vector<std::string>{"close 0", "layout 4"}));
  pages.Next();
  EXPECT_EQ(pages.Index(), 2);
  EXPECT_FALSE(wall.buttons[952]);
  pages.Next();  // past the last page: the first again
  EXPECT_EQ(pages.Index(), 0);
  EXPECT_EQ(pages.PageName(), u"one");
  wall.Take();
  pages.Previous();
  EXPECT_EQ(pages.Index(), -1);
  EXPECT_EQ(pages.PageName(), u"");
  // Back by hand: the own channels, none connected (pages by hand are not live).
  EXPECT_EQ(wall.Shows(0), "a0");
  EXPECT_EQ(wall.Shows(1), "b1");
  EXPECT_EQ(wall.Take(), (std::vector<std::string>{"close 0", "layout 4"}));
  EXPECT_FALSE(wall.buttons[950]);
}

TEST_F(CyclePagesAlone, ACycleDwellsBoundedAndItsStopReconnectsWhatWasLive) {
  wall.live = false;
  pages.Start();
  EXPECT_FALSE(pages.Cycling());
  wall.live = true;
  pages.Start();
  ASSERT_TRUE(pages.Cycling());
  EXPECT_TRUE(wall.checked);
  EXPECT_FALSE(wall.buttons[950]);
  EXPECT_FALSE(wall.buttons[952]);
  // A dwell of 0 s is 10 s.
  EXPECT_EQ(wall.Take(), (std::vector<std::string>{"save", "close 0", "close 1", "layout 1", "dwell 10000", "connect 0"}));
  pages.Next();  // refused while cycling
  EXPECT_TRUE(wall.Take().empty());
  pages.OnDwell();
  EXPECT_EQ(pages.Index(), 1);
  // 5000 s is 10 minutes.
  EXPECT_EQ(wall.Take(), (std::vector<std::string>{"close 0", "layout 4", "dwell 600000", "connect 0", "connect 2"}));
  pages.OnDwell();
  pages.OnDwell();
  EXPECT_EQ(pages.Index(), 0);
  wall.Take();
  pages.Stop();
  EXPECT_FALSE(pages.Cycling());
  EXPECT_FALSE(wall.checked);
  EXPECT_EQ(pages.Index(), -1);
  // The own assignment back: the pane that was live connects again, the other stays closed.
  EXPECT_EQ(wall.Take(), (std::vector<std::string>{"stop dwell", "layout 4", "close 0", "layout 4", "connect 0"}));
  EXPECT_EQ(wall.Shows(1), "b1");
  EXPECT_FALSE(wall.panes[1].open);
  pages.OnDwell();  // a late timer after the stop does nothing
  EXPECT_TRUE(wall.Take().empty());
}

TEST_F(CyclePagesAlone, PagesReadAgainGiveWayToTheOwnAssignmentAndNoPagesDisableTheCycle) {
  pages.Next();
  pages.Next();
  ASSERT_EQ(pages.Index(), 1);
  wall.Take();
  EXPECT_EQ(pages.Load({Page(u"only", 1, 60, {{'b', 0}})}, false), 1);
  EXPECT_EQ(pages.Index(), -1);
  EXPECT_EQ(wall.Shows(0), "a0");
  EXPECT_FALSE(wall.buttons[951]);  // no right to cycle
  EXPECT_EQ(pages.Load({}, true), 0);
  EXPECT_FALSE(wall.buttons[951]);
  pages.Start();
  pages.Next();
  EXPECT_FALSE(pages.Cycling());
  EXPECT_EQ(pages.Index(), -1);
}

}  // namespace
}  // namespace shell
