// Panes and their device state: the state texts and the last-frame rule, a request closed
// before it was served, and a tree reload that keeps devices by identity.
#include <gtest/gtest.h>

#include "devices/lumo_device.h"
#include "devices/relay_device.h"
#include "h264_feeder.h"
#include "net_testing.h"
#include "shell_fixture.h"
#include "sim_process.h"
#include "app_language/language.h"
#include "simple_controls.h"
#include "skin_buttons.h"
#include "vx/code_page.h"
#include "vx/profile.h"
#include "stream_clips.h"

namespace shell::testing {
namespace {

using vx::ui::kPaneConnectState;

class ShellPanes : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    ASSERT_TRUE(sim.running());
    ASSERT_TRUE(
        sim.Steer(vx::sim::StreamOrder(devices::testing::ClipFolder() + "/stream.h264", 40, 1000)));
  }
  void Home(bool connect) {
    TestServer s;
    s.port = sim.Port();
    TestHome home;
    home.servers = {s};
    home.login_on_start = home.connect_on_start = connect;
    MakeHome(home);
  }
  vx::sim::PySimulator sim{"devsim.py"};
};

// A pane that loses its stream shows the channel's last picture while that is at most
// LastFrameTime (180 s) old, else the state's text.
TEST_F(ShellPanes, StateTextsFollowTheLastFrameRule) {
  Home(false);
  RunClient([&](CVexaImageClientDlg& dlg) {
    ASSERT_TRUE(Until([&] { return dlg.LoggedIn(); }));
    auto device = dlg.Tree().GetNodeDevice(dlg.Wall().Entry(0).node);
    ASSERT_TRUE(device);
    const struct {
      vx::u32 age_ms;
      long state;
      std::u16string text;
    } cases[] = {
        {0, -1, u"Connecting..."},           // no last picture: the text
        {100000, 1, u""},                    // 100 s old: the picture instead of the text
        {200000, 1, u"Connect failed!"},     // 200 s old: the text
        {100000, -1, u""},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.age_ms);
      {
        auto& ch = device->Channel(dlg.Wall().Entry(0).channel);
        vx::MutexGuard guard(ch.picture_lock);
        ch.last_frame_time = c.age_ms == 0 ? 0 : vx::SystemClock().Now() - c.age_ms;
      }
      dlg.Wall().Pane(0).VideoArea().SetText(u"before");
      dlg.SendMessage(kPaneConnectState, 0, c.state);
      EXPECT_EQ(dlg.Wall().Pane(0).VideoArea().GetText(), c.text);
      EXPECT_FALSE(dlg.Wall().Entry(0).open);
    }
    // A login state reaches every pane of the device that is not open.
    {
      auto& ch = device->Channel(dlg.Wall().Entry(1).channel);
      vx::MutexGuard guard(ch.picture_lock);
      ch.last_frame_time = 0;
    }
    dlg.SendMessage(devices::kMsgLoginState, device->Id(), -1);
    EXPECT_EQ(dlg.Wall().Pane(1).VideoArea().GetText(), u"logining...");
    // A state for a device that is gone changes nothing.
    dlg.SendMessage(devices::kMsgLoginState, device->Id() + 1000, 0);
    EXPECT_EQ(dlg.Wall().Pane(1).VideoArea().GetText(), u"logining...");
    dlg.close_without_asking = true;
    Close(dlg);
  });
}

// A pane closed while its show request waits for the login: the device never opens that
// channel, while the other pane's request is served.
// Every skin button carries the language file's text for it as its tool tip.
TEST_F(ShellPanes, EverySkinButtonHasItsToolTip) {
  Home(false);
  RunClient([&](CVexaImageClientDlg& dlg) {
    const std::pair<int, const char*> tips[] = {
        {701, "One screen"}, {702, "Four Screens"}, {703, "Nine Screens"}, {704, "Sixteen Screens"},
        {705, "Twenty-five Screens"}, {706, "Thirty-six Screens"}, {801, "Full Screen"},
        {802, "Screen style"}, {901, "Login"}, {902, "Logout server"}, {903, "Server param"},
        {904, "Connect Image"}, {905, "Disconnect Image"}, {906, "Snapshot"}, {907, "Record"},
        {908, "sound"}, {909, "Talkback"}, {910, "Clear Alarm"}, {950, "Previous page"},
        {951, "Cycle switch"}, {952, "Next page"}, {953, "Show Electronic Map"}, {954, "Edit Map"},
        {955, "Server group"}, {956, "Local para"}, {957, "View log"}, {958, "Local play"},
        {601, "Close"}, {602, "Minimize"}, {603, "About"}};
    for (const auto& [id, text] : tips) {
      SCOPED_TRACE(id);
      vx::ui::CRTBitmapButton* button = dlg.Button(id);
      ASSERT_TRUE(button);
      EXPECT_EQ(text, button->GetWidget()->toolTip().toStdString());
    }
    dlg.close_without_asking = true;
    Close(dlg);
  });
}

// In each other built-in language the tips are the chosen file's texts, read in its code page:
// the file's own words replace the English ones for the buttons of the window and the pane bar,
// and the texts nobody wrote are the built-in file's own (Chinese in the Chinese files).
struct TipLanguage {
  const char* lang_id;
  const char* file;
  int code_page;
  std::u16string one_screen, connect, close, flip;
  std::u16string four_screens, local_play, mirror;  // as built in
};

void PrintTo(const TipLanguage& l, std::ostream* os) { *os << l.lang_id; }

class ShellTips : public ShellPanes, public ::testing::WithParamInterface<TipLanguage> {};

TEST_P(ShellTips, EverySkinButtonTakesItsTipFromTheChosenLanguageFile) {
  const TipLanguage& l = GetParam();
  Home(false);
  const std::string settings = folder_ + "LocalSet.ini";
  ASSERT_TRUE(vx::WriteProfileString(settings, "Language", "LangID", l.lang_id));
  const std::string file = app_language::SelectLanguage(folder_).path;
  ASSERT_EQ(folder_ + "Language/" + l.file, file);
  for (const auto& [id, text] : {std::pair<const char*, std::u16string>{"148", l.one_screen},
                                 {"161", l.connect}, {"147", l.close}, {"461", l.flip}}) {
    const auto bytes = vx::EncodeText(text, l.code_page);
    ASSERT_TRUE(bytes);
    ASSERT_TRUE(vx::WriteProfileString(file, "StringTable", id, *bytes));
  }
  app_language::SelectLanguage(folder_);
  RunClient([&](CVexaImageClientDlg& dlg) {
    const std::pair<int, std::u16string> tips[] = {
        {701, l.one_screen}, {904, l.connect}, {601, l.close}, {702, l.four_screens}, {958, l.local_play}};
    const auto& tools = dlg.Tips()->Tools();
    for (const auto& [id, text] : tips) {
      SCOPED_TRACE(id);
      ASSERT_TRUE(tools.count(dlg.Button(id)->GetSafeHwnd()));
      EXPECT_EQ(text, tools.at(dlg.Button(id)->GetSafeHwnd()).text);
      EXPECT_EQ(QString::fromStdU16String(text), dlg.Button(id)->GetWidget()->toolTip());
    }
    vx::ui::CPaneBarDlg* bar = dlg.Wall().Pane(0).PaneBar();
    ASSERT_TRUE(bar);
    EXPECT_EQ(l.flip, bar->Tips()->Tools().at(bar->FlipButton()->GetSafeHwnd()).text);
    EXPECT_EQ(l.mirror, bar->Tips()->Tools().at(bar->MirrorButton()->GetSafeHwnd()).text);
    dlg.close_without_asking = true;
    Close(dlg);
  });
}

INSTANTIATE_TEST_SUITE_P(
    BuiltInLanguages, ShellTips,
    ::testing::Values(TipLanguage{"0x0804", "Multi_ch.ini", 936, u"\u5355\u753b\u9762", u"\u8fde\u63a5\u56fe\u50cf",
                                  u"\u5173\u95ed", u"\u7ffb\u8f6c", u"\u56db\u753b\u9762", u"\u672c\u5730\u56de\u653e",
                                  u"\u955c\u50cf"},
                      TipLanguage{"0x0404", "Multi_ch(TW).ini", 950, u"\u55ae\u756b\u9762", u"\u9023\u63a5\u5f71\u50cf",
                                  u"\u95dc\u9589", u"\u7ffb\u8f49", u"\u56db\u756b\u9762", u"\u672c\u5730\u56de\u653e",
                                  u"\u93e1\u50cf"},
                      TipLanguage{"0x0412", "Multi_kor.ini", 949, u"\ud55c \ud654\uba74", u"\uc601\uc0c1 \uc5f0\uacb0",
                                  u"\ub2eb\uae30", u"\ub4a4\uc9d1\uae30", u"Four Screens", u"Local play", u"Mirror"}),
    [](const ::testing::TestParamInfo<TipLanguage>& info) { return std::string(info.param.lang_id).substr(2); });

TEST_F(ShellPanes, APaneClosedWhileItsRequestWaitsNeverReachesTheDevice) {
  Home(false);
  ASSERT_TRUE(sim.Steer(R"({"cmd":"set","login_status":1})"));
  RunClient([&](CVexaImageClientDlg& dlg) {
    ASSERT_TRUE(Until([&] { return dlg.LoggedIn(); }));
    dlg.Live().Connect(0);
    dlg.Live().Connect(1);
    ASSERT_FALSE(sim.WaitForLog({"\"login\""}, 1, 10000).empty());
    dlg.Live().Close(0);
    ASSERT_TRUE(sim.Steer(R"({"cmd":"set","login_status":0})"));
    ASSERT_TRUE(Until([&] { return dlg.Wall().Entry(1).open; }));
    EXPECT_FALSE(dlg.Wall().Entry(0).open);
    dlg.close_without_asking = true;
    Close(dlg);
  });
  const auto requests = sim.LogWith({"stream_request"});
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(vx::sim::JsonInt(requests[0], "channel"), 1);
}

// A pane asked to connect again while its first request still waits (a layout change does
// that) keeps that request: once the device serves it the pane opens and its text clears.
TEST_F(ShellPanes, APaneAskedAgainWhileItsRequestWaitsOpensWhenItIsServed) {
  Home(false);
  ASSERT_TRUE(sim.Steer(R"({"cmd":"set","login_status":1})"));
  RunClient([&](CVexaImageClientDlg& dlg) {
    ASSERT_TRUE(Until([&] { return dlg.LoggedIn(); }));
    dlg.Live().Connect(0);
    ASSERT_FALSE(sim.WaitForLog({"\"login\""}, 1, 10000).empty());
    dlg.Live().Connect(0);
    ASSERT_TRUE(sim.Steer(R"({"cmd":"set","login_status":0})"));
    // The device's next connect pass comes 2 s after the refused login.
    EXPECT_TRUE(Until([&] { return dlg.Wall().Entry(0).open; }));
    EXPECT_EQ(dlg.Wall().Pane(0).VideoArea().GetText(), u"");
    dlg.close_without_asking = true;
    Close(dlg);
  });
  EXPECT_EQ(sim.LogWith({"stream_request"}).size(), 1u);
}

// "Logout server" on a pane: every pane of that device loses its stream and text, the device
// object goes, the panes keep their channels; a later connect makes a new device.
TEST_F(ShellPanes, LogoutClearsThePanesOfTheDeviceAndDeletesIt) {
  Home(true);
  RunClient([&](CVexaImageClientDlg& dlg) {
    ASSERT_TRUE(Until([&] { return dlg.Wall().Entry(0).open && dlg.Wall().Entry(3).open; }));
    std::weak_ptr<devices::CDevice> old = dlg.Wall().Entry(0).node->side.device;
    dlg.SendMessage(vx::ui::kBitmapButtonUp, 902, 0);
    EXPECT_TRUE(old.expired());
    for (int i = 0; i < 4; ++i) {
      EXPECT_FALSE(dlg.Wall().Entry(i).open);
      EXPECT_TRUE(dlg.Wall().Entry(i).Assigned());
      EXPECT_EQ(dlg.Wall().Pane(i).VideoArea().GetText(), u"");
      EXPECT_FALSE(dlg.Wall().Entry(i).node->side.device);
    }
    ASSERT_FALSE(sim.WaitForLog({"\"logout\""}, 1, 10000).empty());
    dlg.SendMessage(vx::ui::kBitmapButtonUp, 904, 0);
    ASSERT_TRUE(Until([&] { return dlg.Wall().Entry(0).open; }));
    dlg.close_without_asking = true;
    Close(dlg);
  });
}

// A close refused at the quit dialog, then the window's end: the panes let go of the tree's
// nodes before the nodes go, so a pane bar painted while the devices are deleted reads none.
TEST_F(ShellPanes, AWindowEndedAfterARefusedCloseRepaintsNoFreedNode) {
  Home(true);
  RunClient([&](CVexaImageClientDlg& dlg) {
    ASSERT_TRUE(Until([&] { return dlg.Wall().Entry(0).open && dlg.Wall().Entry(3).open; }));
    dlg.close_without_asking = false;
    login_tries_.clear();  // the quit dialog's Cancel
    Close(dlg);
    ASSERT_TRUE(dlg.LoggedIn());
    ASSERT_TRUE(dlg.Wall().Entry(0).Assigned());
    // Repaints wait for the events pumped while the devices go.
    for (int i = 0; i < dlg.Wall().Count(); ++i) dlg.Wall().Pane(i).Invalidate();
  });
}

// The tree item of a camera node of the first server.
vx::ui::HTREEITEM CameraItem(CVexaImageClientDlg& dlg, int channel) {
  for (Node* n : dlg.Tree().Nodes())
    if (n->record.kind == devices::kKindChannel && n->record.channel == channel) return dlg.Tree().ItemOfNode(n);
  return 0;
}

// A double-click on an item of the tree control, as the mouse gives it.
void DoubleClick(vx::ui::CRTTreeCtrl& tree, vx::ui::HTREEITEM item) {
  ASSERT_NE(item, 0u);
  tree.EnsureVisible(item);
  vx::ui::CRect rect;
  ASSERT_TRUE(tree.GetItemRect(item, &rect, vx::ui::TRUE));
  const vx::ui::LPARAM at = vx::ui::MAKELPARAM(rect.left + 2, (rect.top + rect.bottom) / 2);
  tree.SendMessage(vx::ui::WM_LBUTTONDOWN, vx::ui::MK_LBUTTON, at);
  tree.SendMessage(vx::ui::WM_LBUTTONUP, 0, at);
  tree.SendMessage(vx::ui::WM_LBUTTONDBLCLK, vx::ui::MK_LBUTTON, at);
}

// A double-click on a camera of the tree: shown in a pane, that pane is selected; else it goes
// into the selected pane, which connects.
TEST_F(ShellPanes, ADoubleClickOnACameraAssignsAndConnectsTheSelectedPane) {
  TestServer s;
  s.port = sim.Port();
  TestHome home;
  home.servers = {s};
  home.panes_filled = 1;
  MakeHome(home);
  RunClient([&](CVexaImageClientDlg& dlg) {
    ASSERT_TRUE(Until([&] { return dlg.Wall().Entry(0).open; }));
    vx::ui::CRTTreeCtrl& tree = *dlg.DeviceTreeCtrl();
    dlg.SendMessage(vx::ui::kPaneClick, reinterpret_cast<vx::ui::WPARAM>(&dlg.Wall().Pane(1)), 0);
    DoubleClick(tree, CameraItem(dlg, 2));
    EXPECT_EQ(dlg.Wall().Entry(1).channel, 2);
    ASSERT_TRUE(Until([&] { return dlg.Wall().Entry(1).open; }));
    DoubleClick(tree, CameraItem(dlg, 0));
    EXPECT_EQ(dlg.Wall().Selected(), 0);
    EXPECT_FALSE(dlg.Wall().Entry(2).Assigned());
    dlg.close_without_asking = true;
    Close(dlg);
  });
}

// A camera dropped from the tree onto pane 2 goes into that pane, which connects; a server
// node or a point outside the wall changes nothing.
TEST_F(ShellPanes, ACameraDroppedOnAPaneIsAssignedAndConnected) {
  TestServer s;
  s.port = sim.Port();
  TestHome home;
  home.servers = {s};
  home.panes_filled = 1;
  MakeHome(home);
  RunClient([&](CVexaImageClientDlg& dlg) {
    ASSERT_TRUE(Until([&] { return dlg.Wall().Entry(0).open; }));
    vx::ui::CRTTreeCtrl& tree = *dlg.DeviceTreeCtrl();
    const vx::ui::HTREEITEM camera = CameraItem(dlg, 3);
    ASSERT_NE(camera, 0u);
    const vx::ui::LPARAM node = tree.GetItemData(camera);
    EXPECT_TRUE(dlg.IsCameraNode(node));
    const vx::ui::LPARAM server = tree.GetItemData(tree.GetParentItem(camera));
    EXPECT_FALSE(dlg.IsCameraNode(server));
    EXPECT_FALSE(dlg.IsCameraNode(0));
    EXPECT_EQ(dlg.WallWindow(), &dlg);

    vx::ui::CRect pane;
    dlg.Wall().Pane(2).GetWindowRect(&pane);
    dlg.ScreenToClient(&pane);
    const vx::ui::CPoint centre((pane.left + pane.right) / 2, (pane.top + pane.bottom) / 2);
    dlg.DropNodeOnPane(centre, server);
    dlg.DropNodeOnPane(vx::ui::CPoint(-50, -50), node);
    EXPECT_FALSE(dlg.Wall().Entry(2).Assigned());
    EXPECT_EQ(dlg.Wall().Selected(), 0);

    dlg.DropNodeOnPane(centre, node);
    EXPECT_EQ(dlg.Wall().Selected(), 2);
    ASSERT_TRUE(dlg.Wall().Entry(2).Assigned());
    EXPECT_EQ(dlg.Wall().Entry(2).channel, 3);
    ASSERT_TRUE(Until([&] { return dlg.Wall().Entry(2).open; }));
    EXPECT_TRUE(dlg.Wall().Entry(0).open);
    dlg.close_without_asking = true;
    Close(dlg);
  });
}

// Each server gets the adapter of its kind: the device family's, a camera's, a relayed one's.
TEST_F(ShellPanes, EachServerNodeGetsTheDeviceOfItsAdapter) {
  TestHome home;
  TestServer family, camera, relayed;
  family.name = "family", camera.name = "camera", relayed.name = "relayed";
  family.port = camera.port = relayed.port = sim.Port();
  camera.device_kind = 3;
  relayed.via_relay = true;
  home.servers = {family, camera, relayed};
  home.login_on_start = home.connect_on_start = false;
  home.panes_filled = 0;
  MakeHome(home);
  RunClient([&](CVexaImageClientDlg& dlg) {
    ASSERT_TRUE(Until([&] { return dlg.LoggedIn(); }));
    auto device_of = [&](const char16_t* name) {
      Node* server = dlg.Tree().FindServerNodeByName(name);
      return server ? dlg.Tree().GetNodeDevice(server) : nullptr;
    };
    auto f = device_of(u"family"), c = device_of(u"camera"), r = device_of(u"relayed");
    ASSERT_TRUE(f && c && r);
    EXPECT_TRUE(dynamic_cast<devices::CVexaDevice*>(f.get()));
    EXPECT_FALSE(dynamic_cast<devices::CRelayDevice*>(f.get()));
    EXPECT_TRUE(dynamic_cast<devices::CLumoDevice*>(c.get()));
    EXPECT_TRUE(dynamic_cast<devices::CRelayDevice*>(r.get()));
    dlg.close_without_asking = true;
    Close(dlg);
  });
}

// Reloading the tree keeps a device whose server is the same; an edited address retires it.
TEST_F(ShellPanes, ATreeReloadKeepsDevicesByIdentity) {
  Home(false);
  RunClient([&](CVexaImageClientDlg& dlg) {
    ASSERT_TRUE(Until([&] { return dlg.LoggedIn(); }));
    auto device = dlg.Tree().GetNodeDevice(dlg.Wall().Entry(0).node);
    ASSERT_TRUE(device);
    dlg.ReloadDeviceTree();
    Node* camera = dlg.Tree().FindChannelNode(ServerId(0).c_str(), 0);
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera->side.device, device);
    EXPECT_EQ(dlg.Wall().Entry(0).node, camera);
    EXPECT_EQ(device->server_item.load(), dlg.Tree().ServerNodeOf(camera)->item);

    auto records = dlg.Stores().ReadServers().records;
    for (auto& r : records)
      if (r.kind == devices::kKindServer) devices::SetFieldText(r.address, 32, u"127.0.0.2");
    ASSERT_TRUE(dlg.Stores().WriteServers(records));
    std::weak_ptr<devices::CDevice> old = device;
    device.reset();
    dlg.ReloadDeviceTree();
    EXPECT_TRUE(old.expired()) << "the changed server's device is deleted";
    camera = dlg.Tree().FindChannelNode(ServerId(0).c_str(), 0);
    ASSERT_TRUE(camera);
    EXPECT_FALSE(camera->side.device);
    EXPECT_EQ(dlg.Wall().Entry(0).node, camera);  // the pane points at the new node
    dlg.close_without_asking = true;
    Close(dlg);
  });
}

}  // namespace
}  // namespace shell::testing
