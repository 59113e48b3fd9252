// The channel menus and the left panel: the items enabled for each state of a pane and each kind
// of tree node under the operator's rights, a command acting on the pane it was opened for, the
// tree and the wall selecting each other, the server address box, and the window menu.
#include <gtest/gtest.h>

#include <QMenu>
#include <QTest>
#include <cstring>
#include <set>

#include "client_base/ini_file.h"
#include "client_base/lang_file.h"
#include "main_dlg_parts.h"
#include "simple_controls.h"
#include "skin_loaders.h"
#include "group_dlg.h"
#include "net_testing.h"
#include "popup_menu.h"
#include "shell_fixture.h"
#include "sim_process.h"
#include "vx/code_page.h"
#include "skin_buttons.h"

namespace shell::testing {
namespace {

using vx::ui::MenuItem;

// The enabled commands of a menu as shown, and the text of each command.
struct Shown {
  std::set<vx::u32> enabled, checked;
  std::map<vx::u32, std::string> texts;
};
void Collect(QMenu& menu, Shown& out) {
  for (QAction* a : menu.actions()) {
    if (a->menu()) {
      Collect(*a->menu(), out);
    } else if (!a->isSeparator()) {
      if (a->isEnabled()) out.enabled.insert(a->data().toUInt());
      if (a->isChecked()) out.checked.insert(a->data().toUInt());
      out.texts[a->data().toUInt()] = a->text().toStdString();
    }
  }
}

class ShellMenus : public ShellFixture {
 protected:
  void TearDown() override {
    vx::ui::SetPopupMenuHook(nullptr);
    ShellFixture::TearDown();
  }
  void Home(std::vector<devices::UserRight> rights = {}) {
    TestServer s;
    s.port = sim.Port();
    s.channels = 3;
    TestHome home;
    home.servers = {s};
    home.login_on_start = home.connect_on_start = false;
    home.panes_filled = 2;
    home.rights = std::move(rights);
    MakeHome(home);
  }
  // Opens the pane's menu; the hook notes what it shows and chooses `choose`.
  Shown PaneMenu(CVexaImageClientDlg& dlg, int pane, vx::u32 choose = 0) {
    Shown shown;
    vx::ui::SetPopupMenuHook([&](QMenu& menu) {
      Collect(menu, shown);
      return choose;
    });
    dlg.SendMessage(vx::ui::kPaneRClick, reinterpret_cast<vx::ui::WPARAM>(&dlg.Wall().Pane(pane)), 0);
    return shown;
  }
  Shown TreeMenu(CVexaImageClientDlg& dlg, Node* node, vx::u32 choose = 0) {
    Shown shown;
    vx::ui::SetPopupMenuHook([&](QMenu& menu) {
      Collect(menu, shown);
      return choose;
    });
    dlg.ShowTreeMenu(node, {0, 0});
    return shown;
  }
  vx::sim::PySimulator sim{"devsim.py"};
};

using Ids = std::set<vx::u32>;
const Ids kScreens = {32777, 32778, 32779, 32780, 32781, 32782};
const Ids kPage = {32843, 32844, 32845, 32846, 32847, 32848, 32849};
Ids Join(std::initializer_list<Ids> parts) {
  Ids all;
  for (const Ids& p : parts) all.insert(p.begin(), p.end());
  return all;
}

TEST_F(ShellMenus, PaneMenuItemsFollowThePaneAndTheRights) {
  ASSERT_TRUE(sim.running());
  ASSERT_TRUE(sim.Steer(R"({"cmd":"set","login_mode":"hang"})"));
  Home();
  RunClient([&](CVexaImageClientDlg& dlg) {
    ASSERT_TRUE(Until([&] { return dlg.LoggedIn(); }));
    // An empty pane: cycle assign, full screen, the layouts, the page commands (no group setup
    // or remote files: their windows are not registered).
    EXPECT_EQ(PaneMenu(dlg, 2).enabled, Join({{32775, 32776}, kScreens, kPage}));
    EXPECT_EQ(dlg.Wall().Selected(), 2);
    // A camera whose server has no device yet.
    EXPECT_EQ(PaneMenu(dlg, 0).enabled, Join({{32775, 32776, 32841, 32783, 32785, 32788}, kScreens, kPage}));
    // Logging in: Login reads "Cancel login". The hung login keeps its designed time here, so
    // it is still under way however slowly a loaded machine opens the menu.
    vx::ScaleDesignedWaitsForTesting(1.0);
    dlg.SendMessage(vx::ui::kBitmapButtonUp, 901, 0);
    auto device = dlg.Tree().DeviceOf(dlg.Wall().Entry(0).node);
    ASSERT_TRUE(device);
    ASSERT_TRUE(Until([&] { return device->LoginInProgress(); }));
    // Button 901 turns into Cancel login, picture and tip; an empty pane makes it Login again.
    auto tip = [&] { return dlg.Tips()->Tools().at(dlg.Button(901)->GetSafeHwnd()).text; };
    ASSERT_TRUE(Until([&] { return dlg.Button(901)->BitmapId() == 403; }));
    EXPECT_EQ(tip(), u"Cancel login");
    PaneMenu(dlg, 2);
    EXPECT_EQ(dlg.Button(901)->BitmapId(), 191u);
    EXPECT_EQ(tip(), u"Login");
    Shown logging = PaneMenu(dlg, 0);
    EXPECT_EQ(dlg.Button(901)->BitmapId(), 403u);
    EXPECT_EQ(tip(), u"Cancel login");
    EXPECT_TRUE(logging.enabled.count(32788));
    EXPECT_EQ(logging.texts[32788], "Cancel login");
    // Choosing it cancels the login.
    PaneMenu(dlg, 0, 32788);
    ASSERT_TRUE(Until([&] { return !dlg.Tree().DeviceOf(dlg.Wall().Entry(0).node); }));
    vx::ScaleDesignedWaitsForTesting(0.05);
    ASSERT_TRUE(sim.Steer(R"({"cmd":"set","login_mode":"answer"})"));
    dlg.SendMessage(vx::ui::kBitmapButtonUp, 901, 0);
    ASSERT_TRUE(Until([&] {
      auto d = dlg.Tree().DeviceOf(dlg.Wall().Entry(0).node);
      return d && d->LoggedIn();
    }));
    // Logged in, the channel watched for alarms (its default): Logout and UnCheck Alarm.
    EXPECT_EQ(PaneMenu(dlg, 0).enabled, Join({{32775, 32776, 32841, 32783, 32785, 32789, 32791}, kScreens, kPage}));
    // Uncheck Alarm, then Check Alarm is offered.
    PaneMenu(dlg, 0, 32791);
    EXPECT_EQ(dlg.Tree().DeviceOf(dlg.Wall().Entry(0).node)->Channel(dlg.Wall().Entry(0).channel).alarm_watch.load(), 0);
    EXPECT_TRUE(PaneMenu(dlg, 0).enabled.count(32792));
    // A layout from the menu is stored.
    PaneMenu(dlg, 0, 32778);
    EXPECT_EQ(dlg.Wall().Count(), 4);
    dlg.close_without_asking = true;
    Close(dlg);
  });
}

// Page control's record and capture need their rights like the single-pane items.
const Ids kUnguardedPage = {32843, 32844, 32848, 32849};

// While a cycle runs, button 901 keeps its picture and tip whatever the login does.
TEST_F(ShellMenus, ACycleLeavesTheLoginButtonAsItIs) {
  ASSERT_TRUE(sim.running());
  ASSERT_TRUE(sim.Steer(R"({"cmd":"set","login_mode":"hang"})"));
  Home();
  RunClient([&](CVexaImageClientDlg& dlg) {
    ASSERT_TRUE(Until([&] { return dlg.LoggedIn(); }));
    devices::CyclePage page{};
    page.one = 1;
    page.encoding = 1;
    page.name[0] = u'P';
    page.pane_count = 4;
    page.dwell_seconds = 600;
    std::memcpy(page.panes[0].server_id, ServerId(0).data(), 32);
    ASSERT_TRUE(dlg.Stores().WriteCyclePages({page}));
    dlg.LoadCycleSets();
    EXPECT_EQ(dlg.Button(901)->BitmapId(), 191u);
    vx::ScaleDesignedWaitsForTesting(1.0);  // the hung login stays under way
    dlg.Cycles().Start();
    ASSERT_TRUE(dlg.Cycles().Cycling());
    auto device = dlg.Tree().DeviceOf(dlg.Wall().Entry(0).node);
    ASSERT_TRUE(device);
    ASSERT_TRUE(Until([&] { return device->LoginInProgress(); }));
    dlg.UpdateButtonsForPane(0);
    EXPECT_EQ(dlg.Button(901)->BitmapId(), 191u);
    dlg.Cycles().Stop();
    ASSERT_TRUE(device->LoginInProgress());
    dlg.UpdateButtonsForPane(0);
    EXPECT_EQ(dlg.Button(901)->BitmapId(), 403u);
    vx::ScaleDesignedWaitsForTesting(0.05);
    dlg.close_without_asking = true;
    Close(dlg);
  });
}

TEST_F(ShellMenus, WithoutRightsOnlyTheUnguardedItemsStay) {
  ASSERT_TRUE(sim.running());
  Home({devices::UserRight::kSwitchCycles});  // one right that no item needs
  RunClient([&](CVexaImageClientDlg& dlg) {
    ASSERT_TRUE(Until([&] { return dlg.LoggedIn(); }));
    EXPECT_EQ(PaneMenu(dlg, 0).enabled, Join({{32776}, kScreens, kUnguardedPage}));
    EXPECT_EQ(TreeMenu(dlg, dlg.Wall().Entry(0).node).enabled, kUnguardedPage);
    dlg.close_without_asking = true;
    Close(dlg);
  });
}

// The pane menu checks Full Screen while the wall fills the screen, and the current layout.
TEST_F(ShellMenus, PaneMenuChecksFullScreenAndTheLayout) {
  ASSERT_TRUE(sim.running());
  Home();
  RunClient([&](CVexaImageClientDlg& dlg) {
    ASSERT_TRUE(Until([&] { return dlg.LoggedIn(); }));
    EXPECT_EQ(PaneMenu(dlg, 0).checked, (Ids{32778}));  // ImageCount 4
    const vx::u32 commands[] = {32777, 32778, 32779, 32780, 32781, 32782};
    for (vx::u32 layout : commands) {
      PaneMenu(dlg, 0, layout);
      EXPECT_EQ(PaneMenu(dlg, 0).checked, (Ids{layout}));
    }
    dlg.Wall().SetFullScreen(true);
    EXPECT_EQ(PaneMenu(dlg, 0).checked, (Ids{32776, 32782}));
    PaneMenu(dlg, 0, 32776);
    EXPECT_FALSE(dlg.Wall().FullScreen());
    EXPECT_EQ(PaneMenu(dlg, 0).checked, (Ids{32782}));
    dlg.close_without_asking = true;
    Close(dlg);
  });
}

TEST_F(ShellMenus, TreeMenuFollowsTheNodesKind) {
  ASSERT_TRUE(sim.running());
  Home();
  RunClient([&](CVexaImageClientDlg& dlg) {
    ASSERT_TRUE(Until([&] { return dlg.LoggedIn(); }));
    Node* camera = dlg.Wall().Entry(0).node;
    Node* server = dlg.Tree().ServerNodeOf(camera);
    Node* group = server->parent;
    Node* unshown = dlg.Tree().FindChannelNode(ServerId(0).c_str(), 2);
    ASSERT_TRUE(group && unshown);
    // No cycle assign, full screen or layouts in the tree.
    EXPECT_EQ(TreeMenu(dlg, nullptr).enabled, kPage);
    EXPECT_EQ(TreeMenu(dlg, group).enabled, kPage);
    EXPECT_EQ(TreeMenu(dlg, server).enabled, Join({{32788}, kPage}));
    EXPECT_EQ(TreeMenu(dlg, camera).enabled, Join({{32841, 32785, 32783}, kPage}));
    EXPECT_EQ(TreeMenu(dlg, unshown).enabled, Join({{32785}, kPage}));
    EXPECT_FALSE(TreeMenu(dlg, nullptr).texts.count(32775));
    dlg.close_without_asking = true;
    Close(dlg);
  });
}

// A pane emptied while its menu is open: the command chosen does nothing.
TEST_F(ShellMenus, ACommandActsOnlyOnThePaneItWasOpenedFor) {
  ASSERT_TRUE(sim.running());
  Home();
  RunClient([&](CVexaImageClientDlg& dlg) {
    ASSERT_TRUE(Until([&] { return dlg.LoggedIn(); }));
    vx::ui::SetPopupMenuHook([&](QMenu&) -> vx::u32 {
      const_cast<PaneEntry&>(dlg.Wall().Entry(0)) = PaneEntry{};  // the pane loses its camera meanwhile
      return 32788;
    });
    dlg.SendMessage(vx::ui::kPaneRClick, reinterpret_cast<vx::ui::WPARAM>(&dlg.Wall().Pane(0)), 0);
    EXPECT_FALSE(dlg.Tree().DeviceOf(dlg.Tree().FindChannelNode(ServerId(0).c_str(), 0)));
    dlg.close_without_asking = true;
    Close(dlg);
  });
  EXPECT_TRUE(sim.LogWith({"\"login\""}).empty());
}

TEST_F(ShellMenus, TreeAndWallSelectEachOtherAndTheAddressBoxRelabels) {
  ASSERT_TRUE(sim.running());
  Home();
  RunClient([&](CVexaImageClientDlg& dlg) {
    ASSERT_TRUE(Until([&] { return dlg.LoggedIn(); }));
    // A missing ShowServerIp reads 1 and is written at once.
    EXPECT_EQ(vx::ui::CIniFile((folder_ + "LocalSet.ini").c_str()).ReadInt("DISPLAY", "ShowServerIp", -1), 1);
    CGroupDlg& page = dlg.GroupPage();
    Node* second = dlg.Wall().Entry(1).node;
    // Selecting a shown camera in the tree selects its pane, once.
    page.tree.SelectItem(dlg.Tree().ItemOfNode(second));
    EXPECT_EQ(dlg.Wall().Selected(), 1);
    // A click on a pane selects its node.
    QWidget* pane0 = dlg.Wall().Pane(0).VideoArea().GetWidget();
    QTest::mouseClick(pane0, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(dlg.Wall().Selected(), 0);
    EXPECT_EQ(page.tree.GetSelectedItem(), dlg.Tree().ItemOfNode(dlg.Wall().Entry(0).node));
    // The box relabels the servers and writes the key.
    vx::ui::HTREEITEM server = dlg.Tree().ItemOfNode(dlg.Tree().ServerNodeOf(second));
    const std::string address = "devsim(127.0.0.1:" + std::to_string(sim.Port()) + ")";
    EXPECT_EQ(vx::WideToUtf8(page.tree.GetItemText(server)), address);
    QWidget* box = page.GetDlgItem(CGroupDlg::kShowAddress)->GetWidget();
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
    EXPECT_EQ(vx::WideToUtf8(page.tree.GetItemText(server)), "devsim");
    EXPECT_EQ(vx::ui::CIniFile((folder_ + "LocalSet.ini").c_str()).ReadInt("DISPLAY", "ShowServerIp", -1), 0);
    dlg.close_without_asking = true;
    Close(dlg);
  });
}

// The window menu's texts come from the language file; the about box shows the program's icon
// (its grab is one of the shell's pictures).
TEST_F(ShellMenus, WindowMenuHasNoMoveSizeOrMaximiseAndOpensAboutWhoseGrabShowsTheIcon) {
  ASSERT_TRUE(sim.running());
  Home();
  // The icon's opaque pixels that the about box shows as they are.
  double icon_match = -1;
  play_other_ = [&](vx::ui::CRTDialog& about) -> intptr_t {
    vx::ui::CWnd* place = about.GetDlgItem(kAboutIcon);
    if (!place) return vx::ui::IDCANCEL;
    const QImage shot = GrabWindow(about.GetWidget(), "about_box");
    const QImage icon = vx::ui::LoadSkinIcon(kProgramIcon).scaled(kIconSize, kIconSize).convertToFormat(QImage::Format_ARGB32);
    const QPoint at = place->GetWidget()->mapTo(about.GetWidget(), QPoint(0, 0));
    int opaque = 0, same = 0;
    for (int y = 0; y < icon.height(); ++y)
      for (int x = 0; x < icon.width(); ++x) {
        const QRgb p = icon.pixel(x, y);
        if (qAlpha(p) != 255) continue;
        ++opaque;
        same += (shot.pixel(at.x() + x, at.y() + y) & 0xFFFFFF) == (p & 0xFFFFFF);
      }
    icon_match = opaque ? double(same) / opaque : 0;
    return vx::ui::IDOK;
  };
  RunClient([&](CVexaImageClientDlg& dlg) {
    ASSERT_TRUE(Until([&] { return dlg.LoggedIn(); }));
    Shown shown;
    vx::ui::SetPopupMenuHook([&](QMenu& menu) -> vx::u32 {
      Collect(menu, shown);
      return 16;
    });
    vx::ui::GlobalLangFile().SetValue("StringTable", "990", "Restaurar");
    dlg.ShowWindowMenu({10, 10});
    vx::ui::GlobalLangFile().SetValue("StringTable", "990", "Restore");
    EXPECT_EQ(shown.enabled, (Ids{0xF120, 0xF020, 0xF060, 16}));
    EXPECT_EQ(shown.texts[0xF120], "Restaurar");
    // The session's language: the grab check runs this test in English and in Chinese.
    EXPECT_EQ(shown.texts[16], vx::WideToUtf8(vx::ui::GetLangText(101)));
    ASSERT_TRUE(Until([&] { return !other_dialogs_.empty(); }, 10000));
    EXPECT_EQ(other_dialogs_, (std::vector<std::string>{"IDD_ABOUTBOX"}));
    EXPECT_GT(icon_match, 0.95);
    dlg.close_without_asking = true;
    Close(dlg);
  });
}

}  // namespace
}  // namespace shell::testing
