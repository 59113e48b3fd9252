// The main window's recorder and the left panel's disk values: the record disk the client last
// built a path on, its free space and percentage; manual recording into the record tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "client_base/ini_file.h"
#include "command_output.h"
#include "oracle_tool.h"
#include "recording/record_index.h"
#include "h264_feeder.h"
#include "left_dlg.h"
#include "net_testing.h"
#include "shell_fixture.h"
#include "sim_process.h"
#include "skin_buttons.h"
#include "stream_clips.h"
#include "vx/record_disks.h"

namespace shell::testing {
namespace {

TEST(ShellDiskTexts, FreeSpaceAndPercent) {
  const struct {
    vx::u64 free, total;
    std::u16string space, percent;
  } cases[] = {
      {1234567, 4938268, u"1,234,567 M", u"25.0%"},
      {999, 999, u"999 M", u"100.0%"},
      {0, 1000, u"0 M", u"0.0%"},
      {1000, 0, u"1,000 M", u""},  // no size: no percentage
      {123456789012, 123456789012, u"123,456,789,012 M", u"100.0%"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.free);
    EXPECT_EQ(FreeSpaceText(c.free), c.space);
    EXPECT_EQ(FreePercentText(c.free, c.total), c.percent);
  }
}

// D: and E: over folders of the program folder, their space as the test sets it.
class ShellRecorder : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    ASSERT_TRUE(sim.running());
    ASSERT_TRUE(
        sim.Steer(vx::sim::StreamOrder(devices::testing::ClipFolder() + "/stream.h264", 40, 1000)));
    for (char letter : {'D', 'E'}) std::filesystem::create_directories(Mount(letter));
    std::ofstream(folder_ + vx::kRecordDiskMapFile)
        << "[Disks]\nD=" << Mount('D') << "\nE=" << Mount('E') << "\n";
    vx::SetRecordDriveSpaceHookForTesting(
        [this](char letter, const std::string&, vx::u64& f, vx::u64& t) {
          std::lock_guard<std::mutex> guard(lock);
          f = space[letter].first << 20;
          t = space[letter].second << 20;
          return true;
        });
  }
  void TearDown() override {
    vx::SetRecordDriveSpaceHookForTesting({});
    ShellFixture::TearDown();
  }
  std::string Mount(char letter) const { return folder_ + "disk_" + letter; }
  void SetSpace(char letter, vx::u64 free_mb, vx::u64 total_mb) {
    std::lock_guard<std::mutex> guard(lock);
    space[letter] = {free_mb, total_mb};
  }
  void Home() {
    TestServer s;
    s.port = sim.Port();
    TestHome home;
    home.servers = {s};
    MakeHome(home);
    vx::ui::CIniFile ini((folder_ + "LocalSet.ini").c_str());
    ini.WriteString("DISKSET", "SelDisks", "DE");
  }
  std::u16string Value(CVexaImageClientDlg& dlg, int label) {
    dlg.LeftPanel()->RefreshDiskValues();
    return dlg.LeftPanel()->ValueText(label);
  }

  std::mutex lock;
  std::map<char, std::pair<vx::u64, vx::u64>> space{{'D', {1234567, 4938268}}, {'E', {999, 1000}}};
  vx::sim::PySimulator sim{"devsim.py"};
};

// The panel shows the disk the recorder chose, its free space in MB and the percentage; a
// recording that finds D: full moves to E:, and the panel follows.
TEST_F(ShellRecorder, TheDiskPanelFollowsTheRecordDisk) {
  Home();
  RunClient([&](CVexaImageClientDlg& dlg) {
    ASSERT_TRUE(Until([&] { return dlg.Wall().Entry(0).open; }));
    EXPECT_EQ(Value(dlg, 1352), u"D:");
    EXPECT_EQ(Value(dlg, 1353), u"1,234,567 M");
    EXPECT_EQ(Value(dlg, 1354), u"25.0%");
    EXPECT_EQ(Value(dlg, 1355), u"None");
    SetSpace('D', 999, 0);
    EXPECT_EQ(Value(dlg, 1353), u"999 M");
    EXPECT_EQ(Value(dlg, 1354), u"");  // no size read: left blank
    SetSpace('D', 100, 4000);  // below the 200 MB a recording needs
    dlg.SendMessage(vx::ui::kBitmapButtonUp, 907, 0);
    ASSERT_TRUE(Until([&] { return dlg.Disks()->CurrentDisk() == 'E'; }));
    EXPECT_EQ(Value(dlg, 1352), u"E:");
    EXPECT_EQ(Value(dlg, 1353), u"999 M");
    EXPECT_EQ(Value(dlg, 1354), u"99.9%");
    dlg.close_without_asking = true;
    Close(dlg);
  });
}

// The .asf files under a disk's record tree, in name order.
std::vector<std::string> IndexedNames(const std::string& folder) {
  std::vector<std::string> names;
  recording::ReadIndexEntries(folder, [&](const recording::RecordIndexEntry& e) {
    if (auto name = recording::EntryFileName(e)) names.push_back(*name);
  });
  return names;
}

// Record on and off by hand, and again with a logout in the middle: each file lies in
// D:/VexaFile/<day>/devsim/CH_01/record, ffprobe reads its video packets, and its folder's Index lists it.
TEST_F(ShellRecorder, ManualRecordingWritesIndexedFilesAlsoWhenLoggedOutMidway) {
  const bool ffprobe = std::system("command -v ffprobe > /dev/null 2>&1") == 0;
  VX_NEED_ORACLE(ffprobe, "ffprobe");
  Home();
  RunClient([&](CVexaImageClientDlg& dlg) {
    ASSERT_TRUE(Until([&] { return dlg.Wall().Entry(0).open; }));
    auto device = dlg.Tree().GetNodeDevice(dlg.Wall().Entry(0).node);
    for (int round = 0; round < 2; ++round) {
      dlg.SendMessage(vx::ui::kBitmapButtonUp, 907, 0);
      // The recording runs once its display is added, after its file opened.
      ASSERT_TRUE(Until([&] { return Recording(*device, 0) && !dlg.Recorder()->CurrentFile(*device, 0).empty(); }));
      const std::string file = dlg.Recorder()->CurrentFile(*device, 0);
      EXPECT_EQ(dlg.GetPaneState(0, 1), 1);  // manual
      ASSERT_TRUE(Until([&] { return SizeOf(file) > 40000; }));
      if (round == 0) {
        dlg.SendMessage(vx::ui::kBitmapButtonUp, 907, 0);
        EXPECT_FALSE(Recording(*device, 0));
        EXPECT_EQ(dlg.GetPaneState(0, 1), 0);
      } else {
        dlg.SendMessage(vx::ui::kBitmapButtonUp, 902, 0);  // the device goes while it records
      }
    }
    dlg.close_without_asking = true;
    Close(dlg);
  });
  const auto files = RecordFiles(Mount('D'));
  ASSERT_EQ(files.size(), 2u);
  EXPECT_TRUE(RecordFiles(Mount('E')).empty());
  const std::filesystem::path folder = std::filesystem::path(files[0]).parent_path();
  EXPECT_EQ(folder.filename(), "record");
  EXPECT_EQ(folder.parent_path().filename(), "CH_01");
  EXPECT_EQ(folder.parent_path().parent_path().filename(), "devsim");
  EXPECT_EQ(folder.parent_path().parent_path().parent_path().parent_path().filename(), "VexaFile");
  const auto names = IndexedNames(folder.string());
  for (const auto& f : files) {
    SCOPED_TRACE(f);
    // The device's H.264 under its own FourCC, every packet readable.
    const std::string probe = vx::testing::CommandOutputIfOk(
        "ffprobe -v error -select_streams v -count_packets -show_entries "
        "stream=codec_tag_string,width,height,nb_read_packets -of csv=p=0 '" + f + "'");
    EXPECT_EQ(probe.substr(0, std::min<std::size_t>(probe.size(), 13)), "HISI,352,288,");
    EXPECT_GT(std::atoi(probe.c_str() + std::min<std::size_t>(probe.size(), 13)), 10) << probe;
    EXPECT_EQ(std::count(names.begin(), names.end(), std::filesystem::path(f).filename().string()), 1);
  }
}

// Stopping the manual reason while the alarm reason holds keeps the file growing; the record
// writer's WM_USER+2021 stops only a channel without any reason left.
TEST_F(ShellRecorder, OtherReasonsKeepARecordingAndAlarmOverStopsOnlyOneWithoutReasons) {
  Home();
  RunClient([&](CVexaImageClientDlg& dlg) {
    ASSERT_TRUE(Until([&] { return dlg.Wall().Entry(0).open; }));
    auto device = dlg.Tree().GetNodeDevice(dlg.Wall().Entry(0).node);
    auto& ch = device->Channel(0);
    auto set = [&](bool manual, bool alarm) {
      vx::MutexGuard guard(ch.display_lock);
      ch.current.manual = manual;
      ch.current.alarm = alarm;
    };
    dlg.SendMessage(vx::ui::kBitmapButtonUp, 907, 0);
    // The recording runs once its display is added, after its file opened.
    ASSERT_TRUE(Until([&] { return Recording(*device, 0) && !dlg.Recorder()->CurrentFile(*device, 0).empty(); }));
    const std::string file = dlg.Recorder()->CurrentFile(*device, 0);
    set(true, true);
    dlg.Recorder()->SetAlarmStart(*device, 0);  // the alarm's time: its recording runs on
    dlg.SendMessage(vx::ui::kBitmapButtonUp, 907, 0);  // manual off, the alarm reason stays
    EXPECT_TRUE(Recording(*device, 0));
    EXPECT_EQ(dlg.GetPaneState(0, 1), 2);
    const auto size = SizeOf(file);
    ASSERT_TRUE(Until([&] { return SizeOf(file) > size + 20000; }));
    const vx::ui::UINT over = recording::kMsgAlarmRecordOver;
    dlg.SendMessage(over, device->Id(), 0);  // the alarm reason is still set
    EXPECT_TRUE(Recording(*device, 0));
    set(true, false);
    dlg.SendMessage(over, device->Id(), 0);  // manual
    EXPECT_TRUE(Recording(*device, 0));
    dlg.SendMessage(over, device->Id() + 1000, 0);  // a device that is gone
    dlg.SendMessage(over, device->Id(), 99);         // no such channel
    set(false, false);
    EXPECT_TRUE(Recording(*device, 0));
    dlg.SendMessage(over, device->Id(), 0);
    EXPECT_FALSE(Recording(*device, 0));
    EXPECT_EQ(dlg.Recorder()->CurrentFile(*device, 0), "");
    dlg.close_without_asking = true;
    Close(dlg);
  });
  EXPECT_EQ(RecordFiles(Mount('D')).size(), 1u);
}

}  // namespace
}  // namespace shell::testing
