// The sheet from the wall: the client registers it, "Server param" opens it on the selected
// pane's device with its pages and the device's notice, and closing the client lets it go.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include "devparams/device_sheet.h"
#include "lumo_set_dlg.h"
#include "lumo_system_page.h"
#include "net_testing.h"
#include "shell_fixture.h"
#include "sim_process.h"
#include "skin_buttons.h"
#include "system_page.h"
#include "vexa_set_dlg.h"

namespace shell::testing {
namespace {

class SheetFromTheWall : public ShellFixture {
 protected:
  void TearDown() override {
    app_windows::Windows() = {};
    ShellFixture::TearDown();
  }
  // The client's home with the one server, the sheets registered, nothing logged in at start.
  void MakeHomeOf(const TestServer& server) {
    devparams::RegisterSettingsSheets();
    TestHome home;
    home.servers = {server};
    home.login_on_start = home.connect_on_start = false;
    MakeHome(home);
  }
  // Once the operator is in, logs the first pane's device in, marked unsaved, and presses
  // Server param; null when either login did not come.
  std::shared_ptr<devices::CDevice> ServerParam(CVexaImageClientDlg& dlg) {
    if (!Until([&] { return dlg.LoggedIn(); })) return nullptr;
    auto device = dlg.Tree().GetNodeDevice(dlg.Wall().Entry(0).node);
    if (!device) return nullptr;
    device->unsaved_parameters.store(1);
    dlg.SendMessage(vx::ui::kBitmapButtonUp, 901, 0);  // Login
    if (!Until([&] { return device->LoggedIn() && dlg.Button(903)->IsWindowEnabled(); }))
      return nullptr;
    dlg.SendMessage(vx::ui::kBitmapButtonUp, 903, 0);
    return device;
  }
  // The device's settings window as the sheet it must be, already shown; null otherwise.
  template <class Sheet>
  static Sheet* ShownSheet(const devices::CDevice& device) {
    auto* sheet = dynamic_cast<Sheet*>(vx::ui::CWnd::FromHandle(device.settings_window));
    EXPECT_TRUE(sheet && sheet->IsWindowVisible());
    return sheet;
  }
  // Cancel hides the sheet; then the device goes and the client closes without asking.
  void CancelThenClose(vx::ui::CWnd& sheet, std::shared_ptr<devices::CDevice>& device,
                       CVexaImageClientDlg& dlg) {
    sheet.SendMessage(vx::ui::WM_COMMAND, vx::ui::MAKEWPARAM(vx::ui::IDCANCEL, vx::ui::BN_CLICKED), 0);
    EXPECT_FALSE(sheet.IsWindowVisible());
    device.reset();
    dlg.close_without_asking = true;
    Close(dlg);
  }
  // Logs the simulator's device in from the wall, opens its sheet and hands both to body.
  template <class Body>
  void WithDevicesSheet(Body body) {
    ASSERT_TRUE(sim.running());
    TestServer s;
    s.port = sim.Port();
    MakeHomeOf(s);
    RunClient([&](CVexaImageClientDlg& dlg) {
      auto device = ServerParam(dlg);
      ASSERT_TRUE(device);
      auto* sheet = ShownSheet<devparams::CVexaSetDlg>(*device);
      ASSERT_NE(sheet, nullptr);
      body(dlg, device, sheet);
    });
  }
  bool Traced(const std::string& step) {
    for (const std::string& line : TraceLines())
      if (line == step) return true;
    return false;
  }
  vx::sim::PySimulator sim{"devsim.py"};
};

TEST_F(SheetFromTheWall, ServerParamOpensTheDevicesSheetWithItsPagesAndNotice) {
  WithDevicesSheet([&](CVexaImageClientDlg& dlg, std::shared_ptr<devices::CDevice>& device,
                       devparams::CVexaSetDlg* sheet) {
    EXPECT_EQ(sheet->PageBar().GetPageCount(), 15);
    EXPECT_EQ(sheet->SystemPage().GetDlgItemText(devparams::CVexaSetSystemDlg::kName), u"devsim");
    EXPECT_TRUE(sheet->IsModified());
    // Closing the sheet forgets the main window's settings device.
    CancelThenClose(*sheet, device, dlg);
  });
  EXPECT_TRUE(Traced("main.settings_sheets"));
  EXPECT_TRUE(Traced("sheets.release"));
}

// The sheet as the operator sees it over the wall, in the client's own skin: the page bar with
// every page's button, the NETWORK page as the device answered, the notice and the buttons.
TEST_F(SheetFromTheWall, AGrabOfTheDevicesSheetOverTheWall) {
  WithDevicesSheet([&](CVexaImageClientDlg& dlg, std::shared_ptr<devices::CDevice>& device,
                       devparams::CVexaSetDlg* sheet) {
    // Every page's button lies whole inside the bar (in the skin, fifteen are taller than the
    // template), the notice and the sheet's buttons below it.
    vx::ui::CPageBar& bar = sheet->PageBar();
    ASSERT_EQ(bar.GetPageCount(), 15);
    for (int i = 0; i < bar.GetPageCount(); ++i)
      EXPECT_TRUE(bar.GetWidget()->rect().contains(bar.Button(i)->GetWidget()->geometry())) << i;
    for (int id : {int(devparams::kNotice), int(devparams::kSaveButton), int(vx::ui::IDCANCEL)}) {
      const QRect r = sheet->GetDlgItem(id)->GetWidget()->geometry();
      EXPECT_GE(r.top(), bar.GetWidget()->geometry().bottom()) << id;
      EXPECT_TRUE(sheet->GetWidget()->rect().contains(r)) << id;
    }
    bar.SelectPage(1);
    QApplication::processEvents();
    const QImage shot = GrabWindow(sheet->FrameWidget(), "settings_sheet");
    EXPECT_EQ(shot.size(), sheet->FrameWidget()->size());
    CancelThenClose(*sheet, device, dlg);
  });
}

// A camera's "Server param" reaches the camera sheet through the same host call; its notice
// stays unchanged whatever the camera object's flag, and the client's close lets it go.
TEST_F(SheetFromTheWall, ServerParamOpensTheCameraSheetOnACamera) {
  vx::sim::PySimulator camera_sim{"camera_sim.py"};
  ASSERT_TRUE(camera_sim.running());
  ASSERT_TRUE(
      camera_sim.Steer(R"({"cmd": "store", "values": {"id": "CAM-WALL", "alias": "yard"}})"));
  TestServer s;
  s.name = "yard";
  s.port = camera_sim.Port();
  s.channels = 1;
  s.device_kind = 3;
  MakeHomeOf(s);
  RunClient([&](CVexaImageClientDlg& dlg) {
    auto device = ServerParam(dlg);
    ASSERT_TRUE(device);
    auto* sheet = ShownSheet<devparams::CLumoSetDlg>(*device);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->PageBar().GetPageCount(), int(devparams::CLumoSetDlg::kPages));
    EXPECT_EQ(sheet->Page(devparams::CLumoSetDlg::kSystem)
                  .GetDlgItemText(devparams::CLumoSetSystemDlg::kSerial),
              u"CAM-WALL");
    EXPECT_FALSE(sheet->IsModified());
    EXPECT_EQ(sheet->NoticeText(), u"No changes need to save.");
    CancelThenClose(*sheet, device, dlg);
  });
  EXPECT_TRUE(Traced("sheets.release"));
}

}  // namespace
}  // namespace shell::testing
