// The preset cycles without the main window: the presets of the channel's list in turn, each
// timer armed for the stay of the preset gone to; a closed stream rests the cycle; a moved
// channel takes its cycle and re-arms it under the new pane's timer; stop kills the timer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "preset_cycles.h"

namespace shell {
namespace {

namespace fs = std::filesystem;

const std::string kServer(32, '7');

class PresetCyclesAlone : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = (fs::temp_directory_path() / ("preset_cycles_" + std::to_string(::getpid()))).string() + "/";
    fs::create_directories(folder_);
    // Channel 2 (section 03): presets 4, 9 and 1 for 5, 0 (one second at least) and 90000 s
    // (a day at most).
    std::ofstream(folder_ + kPresetCycleFile)
        << "[" << kServer << ":03]\r\nPresetCount=3\r\nPreset001=4\r\nStaySecond001=5\r\n"
        << "Preset002=9\r\nStaySecond002=0\r\nPreset003=1\r\nStaySecond003=90000\r\n";
    PresetCycles::Calls calls;
    calls.set_timer = [this](uintptr_t timer, vx::ui::UINT ms) { log_.push_back("set " + std::to_string(timer) + " " + std::to_string(ms)); };
    calls.kill_timer = [this](uintptr_t timer) { log_.push_back("kill " + std::to_string(timer)); };
    calls.go_to = [this](int pane, int preset) { log_.push_back("go " + std::to_string(pane) + " " + std::to_string(preset)); };
    cycles_ = std::make_unique<PresetCycles>(folder_, std::move(calls));
  }
  void TearDown() override { fs::remove_all(folder_); }
  std::vector<std::string> Take() { return std::exchange(log_, {}); }

  std::string folder_;
  std::vector<std::string> log_;
  std::unique_ptr<PresetCycles> cycles_;
};

using Log = std::vector<std::string>;

TEST_F(PresetCyclesAlone, PresetsFollowInTurnEachForItsBoundedStay) {
  cycles_->Start(3, kServer.c_str(), 2, true);
  EXPECT_TRUE(cycles_->Running(3));
  EXPECT_EQ(cycles_->List(3).size(), 3u);
  EXPECT_EQ(Take(), (Log{"set 1103 5000", "go 3 4"}));
  cycles_->Step(3, true);
  EXPECT_EQ(Take(), (Log{"set 1103 1000", "go 3 9"}));
  cycles_->Step(3, true);
  EXPECT_EQ(Take(), (Log{"set 1103 86400000", "go 3 1"}));
  cycles_->Step(3, true);
  EXPECT_EQ(Take(), (Log{"set 1103 5000", "go 3 4"}));
  // A closed stream arms nothing; the cycle goes on where it was once started again.
  cycles_->Step(3, false);
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(PresetCycles::PaneOfTimer(1103), 3);
  EXPECT_EQ(PresetCycles::PaneOfTimer(1136), -1);
  EXPECT_EQ(PresetCycles::PaneOfTimer(1099), -1);
  cycles_->Stop(3);
  EXPECT_EQ(Take(), (Log{"kill 1103"}));
  EXPECT_FALSE(cycles_->Running(3));
  EXPECT_TRUE(cycles_->List(3).empty());
}

TEST_F(PresetCyclesAlone, AChannelWithoutAListStartsNothing) {
  cycles_->Start(0, kServer.c_str(), 0, true);
  cycles_->Start(1, "", 2, true);
  cycles_->Start(kPanes, kServer.c_str(), 2, true);
  EXPECT_FALSE(cycles_->Running(0));
  EXPECT_FALSE(cycles_->Running(1));
  EXPECT_TRUE(Take().empty());
}

TEST_F(PresetCyclesAlone, AMovedChannelTakesItsCycleAndReArmsItUnderTheTarget) {
  cycles_->Start(3, kServer.c_str(), 2, true);
  cycles_->Step(3, true);  // preset 9 shows, its stay the bounded second
  Take();
  cycles_->Move(3, 5);
  EXPECT_EQ(Take(), (Log{"kill 1103", "set 1105 1000"}));
  EXPECT_FALSE(cycles_->Running(3));
  EXPECT_TRUE(cycles_->List(3).empty());
  EXPECT_EQ(cycles_->Timer(3), 0u);
  EXPECT_TRUE(cycles_->Running(5));
  EXPECT_EQ(cycles_->Timer(5), 1105u);
  cycles_->Step(5, true);
  EXPECT_EQ(Take(), (Log{"set 1105 86400000", "go 5 1"}));
  // A cycle that rests (its stream closed at start) moves without a timer.
  cycles_->Start(7, kServer.c_str(), 2, false);
  EXPECT_TRUE(cycles_->Running(7));
  cycles_->Move(7, 8);
  EXPECT_TRUE(Take().empty());
  EXPECT_TRUE(cycles_->Running(8));
  EXPECT_EQ(cycles_->Timer(8), 0u);
}

}  // namespace
}  // namespace shell
