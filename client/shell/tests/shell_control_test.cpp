// The control panel at work: each PTZ button's commands and the alarm outputs as the device
// simulator logs them, the buttons that suit each kind of device, and the rights that enable
// them.
#include <gtest/gtest.h>

#include <QTest>

#include "control_dlg.h"
#include "net_testing.h"
#include "shell_fixture.h"
#include "sim_process.h"
#include "skin_buttons.h"
#include "sliders.h"

namespace shell::testing {
namespace {

using vx::ui::CRTBitmapButton;

constexpr long long kPtzParam = 0x10122, kOutputParam = 0x10051;

// (command, value) of each PTZ set the simulator logged.
std::vector<std::pair<vx::u32, vx::u32>> PtzSets(const vx::sim::PySimulator& sim) {
  std::vector<std::pair<vx::u32, vx::u32>> sets;
  for (const std::string& line : sim.LogWith({"\"param_set\"", "\"type\":" + std::to_string(kPtzParam)})) {
    const std::string data = vx::sim::FromHex(vx::sim::JsonString(line, "data"));
    if (data.size() != 8) continue;
    vx::u32 v[2];
    std::memcpy(v, data.data(), 8);
    sets.emplace_back(v[0], v[1]);
  }
  return sets;
}

class ShellControl : public ShellFixture {
 protected:
  // One single-channel server per simulator, pane i showing server i's camera.
  void Home(std::vector<devices::UserRight> rights = {}) {
    TestHome home;
    for (auto& sim : sims) {
      TestServer s;
      s.name = "dev" + std::to_string(home.servers.size());
      s.port = sim->Port();
      s.channels = 1;
      home.servers.push_back(s);
    }
    home.login_on_start = home.connect_on_start = false;
    home.panes_filled = int(sims.size());
    home.rights = std::move(rights);
    MakeHome(home);
  }
  void AddSim(const std::string& settings) {
    sims.push_back(std::make_unique<vx::sim::PySimulator>("devsim.py"));
    ASSERT_TRUE(sims.back()->running());
    ASSERT_TRUE(sims.back()->Steer(R"({"cmd":"set",)" + settings + "}"));
  }
  // Logs every pane's device in (Page control: Login) and shows the Control page.
  void LogInAll(CVexaImageClientDlg& dlg) {
    ASSERT_TRUE(Until([&] { return dlg.LoggedIn(); }));
    dlg.SendMessage(vx::ui::WM_COMMAND, 32848, 0);
    for (std::size_t i = 0; i < sims.size(); ++i)
      ASSERT_TRUE(Until([&] {
        auto d = dlg.Tree().DeviceOf(dlg.Wall().Entry(int(i)).node);
        return d && d->LoggedIn();
      }));
    vx::ui::CRect tab;
    ASSERT_TRUE(dlg.LeftTabs().GetItemRect(1, &tab));
    QTest::mouseClick(dlg.LeftTabs().GetWidget(), Qt::LeftButton, {}, QPoint(tab.CenterPoint().x, tab.CenterPoint().y));
    ASSERT_TRUE(Until([&] { return dlg.ControlPage().IsWindowVisible(); }, 5000));
    // The selected pane's login notice reaches the panel.
    ASSERT_TRUE(Until([&] { return dlg.ControlPage().ShownKind() != -2 && dlg.ControlPage().ShownKind() != -1; }, 10000));
  }
  void Select(CVexaImageClientDlg& dlg, int pane) {
    dlg.SendMessage(vx::ui::kPaneClick, reinterpret_cast<vx::ui::WPARAM>(&dlg.Wall().Pane(pane)), 1);
  }
  CRTBitmapButton& Button(CVexaImageClientDlg& dlg, int id) { return *dlg.ControlPage().Button(id); }
  void Click(CVexaImageClientDlg& dlg, int id) {
    QWidget* w = Button(dlg, id).GetWidget();
    QTest::mousePress(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
    QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
  }
  bool Shown(CVexaImageClientDlg& dlg, int id) { return Button(dlg, id).IsWindowVisible(); }

  std::vector<std::unique_ptr<vx::sim::PySimulator>> sims;
};

TEST_F(ShellControl, PtzButtonsSendTheirCommandsToTheSelectedPanesDevice) {
  AddSim(R"("device_type":3,"rs485":1)");
  Home();
  const vx::sim::PySimulator& sim = *sims[0];
  std::vector<std::pair<vx::u32, vx::u32>> expected;
  RunClient([&](CVexaImageClientDlg& dlg) {
    LogInAll(dlg);
    // Nothing without a node (pane 1 is empty).
    Select(dlg, 1);
    Click(dlg, 923);
    Click(dlg, 932);
    Select(dlg, 0);
    EXPECT_EQ(dlg.ControlPage().Speed(), 8);
    Click(dlg, 923);  // Up at the slider's first speed
    expected.insert(expected.end(), {{0, 8}, {1, 0}});
    dlg.ControlPage().SetSpeed(3);
    Click(dlg, 923);
    expected.insert(expected.end(), {{0, 3}, {1, 0}});
    const std::pair<int, std::pair<vx::u32, vx::u32>> plain[] = {
        {924, {2, 3}}, {921, {4, 5}}, {922, {6, 7}}, {932, {10, 11}}, {933, {12, 13}},
        {934, {14, 15}}, {935, {16, 17}}, {936, {18, 19}}, {937, {20, 21}}};
    for (const auto& [id, commands] : plain) {
      Click(dlg, id);
      const bool speed = id >= 921 && id <= 924;
      expected.insert(expected.end(), {{commands.first, speed ? 3u : 0u}, {commands.second, 0}});
    }
    // Brush pressed twice: on, then off; Auto and Light toggle the same way.
    Click(dlg, 928);
    Click(dlg, 928);
    expected.insert(expected.end(), {{24, 0}, {25, 0}});
    Click(dlg, 925);
    Click(dlg, 929);
    expected.insert(expected.end(), {{8, 0}, {22, 0}});
    dlg.ControlPage().SetDlgItemText(CControlDlg::kPresetEdit, u"17");
    Click(dlg, 926);
    Click(dlg, 927);
    expected.insert(expected.end(), {{30, 17}, {31, 17}});
    EXPECT_FALSE(sim.WaitForLog({"\"param_set\"", "\"type\":" + std::to_string(kPtzParam)}, expected.size(), 20000).empty());
    dlg.close_without_asking = true;
    Close(dlg);
  });
  EXPECT_EQ(PtzSets(sim), expected);
}

TEST_F(ShellControl, OutputButtonsFollowTheMaskAndReachTheDevice) {
  AddSim(R"("device_type":3,"alarm_outputs":4,"output_mask":2)");
  Home();
  const vx::sim::PySimulator& sim = *sims[0];
  RunClient([&](CVexaImageClientDlg& dlg) {
    LogInAll(dlg);
    // The mask read at login: output 2 (913) on.
    ASSERT_TRUE(Until([&] { return Button(dlg, 913).GetCheck(); }, 10000));
    EXPECT_FALSE(Button(dlg, 912).GetCheck());
    Click(dlg, 912);  // on
    Click(dlg, 913);  // off
    Click(dlg, 915);  // on
    const auto sets = sim.WaitForLog({"\"param_set\"", "\"type\":" + std::to_string(kOutputParam)}, 3, 20000);
    ASSERT_EQ(sets.size(), 3u);
    const std::pair<int, std::string> want[] = {{0, "01000000"}, {1, "00000000"}, {3, "01000000"}};
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(vx::sim::JsonInt(sets[i], "channel"), want[i].first);
      EXPECT_EQ(vx::sim::JsonString(sets[i], "data"), want[i].second);
    }
    // The checks follow the sets since the login.
    dlg.ControlPage().RefreshStates();
    EXPECT_EQ(dlg.Control().SelectedOutputs(), 0b1001u);
    const bool checks[] = {true, false, false, true};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(bool(Button(dlg, 912 + i).GetCheck()), checks[i]) << i;
    dlg.close_without_asking = true;
    Close(dlg);
  });
}

// A device that never answers an alarm-output set (up to its 10 s reply time): the button
// returns while the set is still on its way, later buttons queue behind it, and the close
// waits for the device's thread without holding the window.
TEST_F(ShellControl, ASilentDeviceNeverHoldsTheWindow) {
  AddSim(R"("device_type":3,"alarm_outputs":4,"param_silent":[)" + std::to_string(kOutputParam) + "]");
  Home();
  const vx::sim::PySimulator& sim = *sims[0];
  RunClient([&](CVexaImageClientDlg& dlg) {
    LogInAll(dlg);
    auto device = dlg.Tree().DeviceOf(dlg.Wall().Entry(0).node);
    ASSERT_TRUE(device);
    ASSERT_TRUE(Until([&] { return device->QueuedRequests() == 0; }, 10000));  // the login's
    Click(dlg, 912);
    // Still waiting for the device: the request is queued until its round trip ends.
    EXPECT_EQ(device->QueuedRequests(), 1u);
    ASSERT_TRUE(Until([&] {
      return !sim.LogWith({"\"param_set\"", "\"type\":" + std::to_string(kOutputParam)}).empty();
    }, 20000));
    Click(dlg, 923);
    Click(dlg, 913);
    EXPECT_EQ(device->QueuedRequests(), 4u);  // the set on its way, the PTZ press and release, 913
    EXPECT_TRUE(sim.LogWith({"\"param_set\"", "\"type\":" + std::to_string(kPtzParam)}).empty());
    dlg.close_without_asking = true;
    Close(dlg);
  });
  const std::vector<std::string> trace = TraceLines();
  EXPECT_NE(std::find(trace.begin(), trace.end(), "devices.delete"), trace.end());
}

TEST_F(ShellControl, ButtonsShownFollowTheDeviceKindPortsAndOutputs) {
  AddSim(R"("device_type":3,"alarm_outputs":2,"rs485":2)");  // kind 0
  AddSim(R"("device_type":5,"alarm_outputs":0,"rs485":0)");  // kind 1 without PTZ
  AddSim(R"("device_type":4,"alarm_outputs":1,"rs485":1)");  // kind 2 with PTZ
  Home();
  RunClient([&](CVexaImageClientDlg& dlg) {
    LogInAll(dlg);
    const std::vector<int> all = {912, 913, 914, 915, 926, 927, 921, 922, 923, 924, 925, 936, 937,
                                  932, 933, 934, 935, 928, 929, 940, 941};
    auto shown = [&] {
      std::vector<int> ids;
      for (int id : all)
        if (Shown(dlg, id)) ids.push_back(id);
      return ids;
    };
    const struct {
      int pane, kind;
      std::vector<int> ids;
      bool slider;
    } cases[] = {
        {0, 0, {912, 913, 926, 927, 921, 922, 923, 924, 925, 936, 937, 932, 933, 934, 935, 928, 929, 940, 941}, true},
        {1, 1, {921, 922, 923, 924, 925}, false},
        {2, 2, {912, 926, 927, 921, 922, 923, 924, 925, 936, 937, 932, 933, 934, 935, 928, 929, 940, 941}, true},
        {3, -1, {}, false},  // an empty pane
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.pane);
      Select(dlg, c.pane);
      EXPECT_EQ(dlg.ControlPage().ShownKind(), c.kind);
      EXPECT_EQ(shown(), c.ids);
      EXPECT_EQ(dlg.ControlPage().SpeedSlider()->IsWindowVisible(), c.slider);
      EXPECT_EQ(dlg.ControlPage().GetDlgItem(CControlDlg::kPresetEdit)->IsWindowVisible(), c.slider);
    }
    dlg.close_without_asking = true;
    Close(dlg);
  });
}

// The PTZ right enables the PTZ buttons, the output right the outputs.
TEST_F(ShellControl, RightsEnablePtzAndOutputs) {
  AddSim(R"("device_type":3,"alarm_outputs":4)");
  Home({devices::UserRight::kLogInToDevices, devices::UserRight::kPtzControl});
  RunClient([&](CVexaImageClientDlg& dlg) {
    LogInAll(dlg);
    EXPECT_TRUE(Button(dlg, 923).IsWindowEnabled());
    for (int id = 912; id <= 915; ++id) EXPECT_FALSE(Button(dlg, id).IsWindowEnabled()) << id;
    Click(dlg, 912);
    dlg.close_without_asking = true;
    Close(dlg);
  });
  EXPECT_TRUE(sims[0]->LogWith({"\"param_set\"", "\"type\":" + std::to_string(kOutputParam)}).empty());
}

// The panel of a PTZ device (kind 0) and of a kind 1 device without PTZ as the window system
// draws them: every shown button shows its own face at its place.
TEST_F(ShellControl, GrabsOfThePanelShowTheButtonsOfEachKind) {
  AddSim(R"("device_type":3,"alarm_outputs":2,"rs485":1)");
  AddSim(R"("device_type":5,"alarm_outputs":0,"rs485":0)");
  Home();
  RunClient([&](CVexaImageClientDlg& dlg) {
    LogInAll(dlg);
    QImage shots[2];
    for (int pane = 0; pane < 2; ++pane) {
      SCOPED_TRACE(pane);
      Select(dlg, pane);
      ASSERT_EQ(dlg.ControlPage().ShownKind(), pane);
      QWidget* page = dlg.ControlPage().GetWidget();
      shots[pane] = GrabWindow(page, "control_kind" + std::to_string(pane));
      ASSERT_EQ(shots[pane].size(), page->size());
      int shown = 0;
      for (int id = 912; id <= 941; ++id)
        if (CRTBitmapButton* b = dlg.ControlPage().Button(id); b && b->IsWindowVisible()) {
          ++shown;
          EXPECT_TRUE(ShowsWidget(shots[pane], page, b->GetWidget())) << id;
        }
      EXPECT_EQ(shown, pane == 0 ? 19 : 5);
    }
    EXPECT_NE(shots[0], shots[1]);
    dlg.close_without_asking = true;
    Close(dlg);
  });
}

}  // namespace
}  // namespace shell::testing
