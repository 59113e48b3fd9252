// The live path without the main window: the show request a pane sends and the slot it keeps,
// a connect state that opens only the pane's own request, a stream closed or moved, a server's
// device leaving its panes, and nothing asked of a device while closing or before its login.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "client_base/lang_file.h"
#include "live_path.h"
#include "two_servers_fixture.h"

namespace shell::testing {
namespace {

// The panes' windows as a record of what the path did to them.
struct RecordedPanes final : LivePanes {
  vx::WindowId VideoWindow(int pane) override { return vx::WindowId(1000 + pane); }
  void SetText(int pane, const std::u16string& text) override { texts[pane] = text; }
  void ClearPicture(int pane) override { cleared.push_back(pane); }
  void DrawPicture(int pane, const devices::Picture&) override { drawn.push_back(pane); }
  void RefreshBar(int pane) override { refreshed.push_back(pane); }
  void WantPicture(int pane) override { wanted.push_back(pane); }
  void ShowTreeState(Node* node, int state) override { tree_states.emplace_back(node, state); }
  void PanesChanged() override { ++changes; }
  bool Closing() const override { return closing; }

  std::map<int, std::u16string> texts;
  std::vector<int> cleared, drawn, refreshed, wanted;
  std::vector<std::pair<Node*, int>> tree_states;
  int changes = 0;
  bool closing = false;
};

class LivePathAlone : public TwoServersFixture {
 protected:
  void SetUp() override {
    TwoServersFixture::SetUp();
    live_.SetTree(panel_.get());
  }
  // The pane shows the camera, with its device made.
  std::shared_ptr<devices::CDevice> Show(int pane, Node* camera) {
    table_.Assign(pane, camera);
    return panel_->GetNodeDevice(camera);
  }

  PaneTable table_;
  RecordedPanes panes_;
  settings::LocalSettings settings_;
  LivePath live_{table_, panes_, settings_, vx::SystemClock()};
};

TEST_F(LivePathAlone, AShowRequestNamesThePanesWindowAndKeepsItsSlotWhileInFlight) {
  auto device = Show(4, Camera(1, 2));
  ASSERT_NE(device, nullptr);
  const devices::ChannelRequest first = live_.ShowRequest(4);
  EXPECT_EQ(first.operation, 0);
  EXPECT_EQ(first.channel, 2);
  EXPECT_EQ(first.window, vx::WindowId(1004));
  ASSERT_NE(first.display, nullptr);
  EXPECT_EQ(table_.At(4).slot_device, device->Id());
  // Asked again before its answer: the same slot, so the first request's display lands there.
  EXPECT_EQ(live_.ShowRequest(4).display, first.display);
  // A slot of another device is not this one's.
  table_.At(4).slot_device = device->Id() + 1;
  EXPECT_NE(live_.ShowRequest(4).display, first.display);
}

TEST_F(LivePathAlone, OnlyThePanesOwnRequestOpensItsStream) {
  Show(0, Camera(0, 1));
  live_.ShowRequest(0);
  // A late report of an older request: its slot is still empty.
  live_.OnConnectState(0, 0);
  EXPECT_FALSE(table_.At(0).open);
  table_.At(0).slot->store(77);
  panes_.texts[0] = u"connecting";
  live_.OnConnectState(0, 0);
  EXPECT_TRUE(table_.At(0).open);
  EXPECT_EQ(table_.At(0).display, 77u);
  EXPECT_EQ(panes_.texts[0], u"");
  // An open stream's pane takes no failure text.
  live_.OnConnectState(0, -1);
  EXPECT_EQ(panes_.texts[0], u"");
  // A pane still waiting shows the failure (no last frame is kept).
  Show(1, Camera(0, 0));
  live_.OnConnectState(1, -1);
  EXPECT_EQ(panes_.texts[1], vx::ui::GetLangText(143));
  EXPECT_TRUE(panes_.wanted.empty());
  EXPECT_GE(panes_.changes, 3);
  // Out of the wall: nothing.
  live_.OnConnectState(kPanes, 0);
  live_.OnConnectState(-1, 0);
}

TEST_F(LivePathAlone, ClosingAStreamForgetsItAndTellsTheTree) {
  Node* camera = Camera(1, 0);
  Show(2, camera);
  live_.ShowRequest(2);
  table_.At(2).slot->store(5);  // served before its message came
  panes_.texts[2] = u"connecting";
  live_.Close(2);
  const PaneEntry& e = table_.At(2);
  EXPECT_FALSE(e.open);
  EXPECT_EQ(e.display, 0u);
  EXPECT_EQ(e.slot, nullptr);
  EXPECT_EQ(e.node, camera);  // the channel stays
  EXPECT_EQ(panes_.texts[2], u"");
  EXPECT_EQ(panes_.cleared, std::vector<int>{2});
  ASSERT_EQ(panes_.tree_states.size(), 1u);
  EXPECT_EQ(panes_.tree_states[0].first, camera);
}

TEST_F(LivePathAlone, AMoveOfAPaneWithoutStreamTakesNoDisplay) {
  Show(0, Camera(0, 1));
  live_.ShowRequest(0);
  table_.At(1) = table_.At(0);
  live_.MoveStream(0, 1);
  EXPECT_FALSE(table_.At(1).open);
  EXPECT_EQ(table_.At(1).display, 0u);
  EXPECT_EQ(table_.At(1).slot, nullptr);
  EXPECT_NE(table_.At(0).slot, nullptr);  // the source is its owner's to clear
}

TEST_F(LivePathAlone, AServersDeviceLeavesItsPanesButNotTheirChannels) {
  auto north = Show(0, Camera(0, 0));
  Show(1, Camera(0, 1));
  Show(2, Camera(1, 0));
  for (int i = 0; i < 3; ++i) {
    live_.ShowRequest(i);
    table_.At(i).open = true;
    table_.At(i).display = 40 + i;
  }
  live_.ReleaseServer(ServerId(0).c_str(), *north);
  for (int i : {0, 1}) {
    EXPECT_FALSE(table_.At(i).open) << i;
    EXPECT_EQ(table_.At(i).slot, nullptr) << i;
    EXPECT_EQ(table_.At(i).channel, i) << i;
    EXPECT_NE(table_.At(i).node, nullptr) << i;
  }
  EXPECT_TRUE(table_.At(2).open);
  EXPECT_EQ(table_.At(2).display, 42u);
  EXPECT_EQ(panes_.cleared, (std::vector<int>{0, 1}));
}

TEST_F(LivePathAlone, NothingIsAskedWhileClosingNorOfADeviceNotLoggedIn) {
  auto device = Show(0, Camera(0, 0));
  ASSERT_NE(device, nullptr);
  // A device not logged in has nothing to steer.
  live_.Steer(0, {devices::kRequestPtz, 0, 2, 5});
  EXPECT_EQ(device->QueuedRequests(), 0u);
  EXPECT_FALSE(device->ConnectThreadRunning());
  panes_.closing = true;
  live_.Connect(0);
  live_.RequestSnapshot(0);
  live_.ConnectAll();
  EXPECT_EQ(device->QueuedRequests(), 0u);
  EXPECT_FALSE(device->ConnectThreadRunning());
  // No tree: no device.
  LivePath alone(table_, panes_, settings_, vx::SystemClock());
  EXPECT_EQ(alone.PaneDevice(0), nullptr);
  EXPECT_EQ(live_.PaneDevice(0), device);
  EXPECT_EQ(live_.PaneDevice(kPanes), nullptr);
}

}  // namespace
}  // namespace shell::testing
