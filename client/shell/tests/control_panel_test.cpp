// The control panel's glue without the main window: PTZ requests go on the selected pane's
// channel, the preset buttons act on the selected pane when it shows a camera, the panel
// follows the selected pane's device, and nothing is steered while closing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "control_panel.h"

namespace shell {
namespace {

struct RecordedHost final : ControlPanelHost {
  bool Closing() const override { return closing; }
  std::shared_ptr<devices::CDevice> PaneDevice(int) override { return nullptr; }
  void EditPresetList(const char* server_id, int channel) override {
    edited.emplace_back(std::string(server_id), channel);
  }
  bool PresetCycleRunning(int pane) const override { return running[std::size_t(pane)]; }
  void StartPresetCycle(int pane) override {
    running[std::size_t(pane)] = true;
    calls.push_back("start " + std::to_string(pane));
  }
  void StopPresetCycle(int pane) override {
    running[std::size_t(pane)] = false;
    calls.push_back("stop " + std::to_string(pane));
  }
  void ShowDevice(int kind, devices::CDevice* device) override {
    calls.push_back("kind " + std::to_string(kind) + (device ? " device" : ""));
  }
  void RefreshPanelStates() override { calls.push_back("refresh"); }

  bool closing = false;
  std::array<bool, kPanes> running{};
  std::vector<std::pair<std::string, int>> edited;
  std::vector<std::string> calls;
};

class ControlPanelAlone : public ::testing::Test {
 protected:
  void SetUp() override {
    camera_.record.kind = devices::kKindChannel;
    std::strcpy(camera_.record.parent_id, "north");
    camera_.record.channel = 3;
    table_.Assign(6, &camera_);
    ASSERT_TRUE(table_.Select(6));
  }
  Node camera_;
  PaneTable table_;
  RecordedHost host_;
  std::vector<SteerRequest> steered_;
  ControlPanelPart part_{table_, host_, [this](const SteerRequest& r) { steered_.push_back(r); }};
};

TEST_F(ControlPanelAlone, PtzRequestsGoOnTheSelectedPanesChannel) {
  part_.Press(923, 4);
  part_.Release(923, 4);
  part_.Release(927, 12);
  const std::vector<SteerRequest> want = {
      {devices::kRequestPtz, 3, 0, 4}, {devices::kRequestPtz, 3, 1, 0}, {devices::kRequestPtz, 3, kPtzGotoPreset, 12}};
  EXPECT_EQ(steered_, want);
  host_.closing = true;
  part_.Press(923, 4);
  part_.Release(923, 4);
  EXPECT_EQ(steered_.size(), want.size());
}

TEST_F(ControlPanelAlone, ThePresetButtonsActOnTheSelectedCamera) {
  part_.Release(940, 0);
  ASSERT_EQ(host_.edited.size(), 1u);
  EXPECT_EQ(host_.edited[0], (std::pair<std::string, int>{"north", 3}));
  EXPECT_FALSE(part_.SelectedPresetCycleRunning());
  part_.Release(941, 0);
  EXPECT_TRUE(part_.SelectedPresetCycleRunning());
  part_.Release(941, 0);
  EXPECT_FALSE(part_.SelectedPresetCycleRunning());
  EXPECT_EQ(host_.calls, (std::vector<std::string>{"start 6", "refresh", "stop 6", "refresh"}));
  EXPECT_TRUE(steered_.empty());
  // A pane without a camera has no presets; its cycle state is never running.
  host_.calls.clear();
  ASSERT_TRUE(table_.Select(0));
  host_.running[0] = true;
  EXPECT_FALSE(part_.SelectedPresetCycleRunning());
  part_.Release(940, 0);
  part_.Release(941, 0);
  EXPECT_EQ(host_.edited.size(), 1u);
  EXPECT_TRUE(host_.calls.empty());
}

TEST_F(ControlPanelAlone, ThePanelFollowsTheSelectedPanesDevice) {
  // No device: no kind, no outputs.
  part_.Refresh();
  EXPECT_EQ(host_.calls, (std::vector<std::string>{"kind -1", "refresh"}));
  EXPECT_EQ(part_.SelectedOutputs(), 0u);
}

}  // namespace
}  // namespace shell
