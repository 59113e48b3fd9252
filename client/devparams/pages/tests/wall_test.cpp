// The sheet from the wall: the client registers it, "Server param" opens it on the selected
// pane's device with its pages and the device's notice, and closing the client lets it go.
#include <gtest/gtest.h>

#include "devparams/device_sheet.h"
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
    shell_windows::Windows() = {};
    ShellFixture::TearDown();
  }
  vx::testing::ScaledWaits scale{0.05};
  vx::sim::PySimulator sim{"devsim.py"};
};

TEST_F(SheetFromTheWall, ServerParamOpensTheDevicesSheetWithItsPagesAndNotice) {
  ASSERT_TRUE(sim.running());
  devparams::RegisterSettingsSheets();
  TestServer s;
  s.port = sim.Port();
  TestHome home;
  home.servers = {s};
  home.login_on_start = home.connect_on_start = false;
  MakeHome(home);
  RunClient([&](CVexaImageClientDlg& dlg) {
    ASSERT_TRUE(Until([&] { return dlg.LoggedIn(); }));
    auto device = dlg.GetNodeDevice(dlg.Entry(0).node);
    ASSERT_TRUE(device);
    device->unsaved_parameters.store(1);
    dlg.SendMessage(vx::ui::kBitmapButtonUp, 901, 0);  // Login
    ASSERT_TRUE(Until([&] { return device->LoggedIn() && dlg.Button(903)->IsWindowEnabled(); }));
    dlg.SendMessage(vx::ui::kBitmapButtonUp, 903, 0);
    auto* sheet = dynamic_cast<devparams::CVexaSetDlg*>(vx::ui::CWnd::FromHandle(device->settings_window));
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->IsWindowVisible());
    EXPECT_EQ(sheet->PageBar().GetPageCount(), 15);
    EXPECT_EQ(sheet->SystemPage().GetDlgItemText(devparams::CVexaSetSystemDlg::kName), u"devsim");
    EXPECT_TRUE(sheet->IsModified());
    // Closing the sheet forgets the main window's settings device.
    sheet->SendMessage(vx::ui::WM_COMMAND, vx::ui::MAKEWPARAM(vx::ui::IDCANCEL, vx::ui::BN_CLICKED), 0);
    EXPECT_FALSE(sheet->IsWindowVisible());
    device.reset();
    dlg.close_without_asking = true;
    Close(dlg);
  });
  bool made = false, released = false;
  for (const std::string& line : TraceLines()) {
    made |= line == "main.settings_sheets";
    released |= line == "sheets.release";
  }
  EXPECT_TRUE(made);
  EXPECT_TRUE(released);
}

}  // namespace
}  // namespace shell::testing
