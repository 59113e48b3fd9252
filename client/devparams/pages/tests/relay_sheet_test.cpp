// The device sheet over a device reached through this client's relay service: the relayed
// device asks for its family's sheet, whose pages read the device behind the relay; an operator
// without the device-settings right is refused by the relay, and the page says so.
#include <QTest>

#include "devices/relay_device.h"
#include "lumo_network_page.h"
#include "lumo_set_dlg.h"
#include "lumo_wifi_tab.h"
#include "recording_window.h"
#include "relay_gate.h"
#include "sheet_fixture.h"
#include "temp_folder.h"
#include "vx/code_page.h"

namespace devparams::testing {
namespace {

using S = CVexaSetSystemDlg;

class RelayedSheet : public SheetFixture {
 protected:
  void SetUp() override {
    SheetFixture::SetUp();
    ASSERT_NE(relay_lib, nullptr);
    std::string why;
    ASSERT_TRUE(gate.Start(folder.Path() + "/", vx::u16(sim.Port()), main.id(), &why)) << why;
  }
  void TearDown() override {
    SheetFixture::TearDown();
    gate.Stop();
  }
  // A relay client of "Gate" logged in as the operator; null when the login failed.
  std::shared_ptr<devices::CRelayDevice> Relayed(const char16_t* user, int type = 2) {
    auto d = std::make_shared<devices::CRelayDevice>(*relay_lib, host, u"Gate", u"127.0.0.1",
                                                     gate.settings.port, false, type);
    if (d->Login(user, u"look") != 0) return nullptr;
    return d;
  }
  std::size_t DeviceBlockReads() { return sim.LogWith({"\"param_get\"", "\"type\":65658"}).size(); }

  const devices::VexaNetBinding* relay_lib = devices::BindRelayHubClient(VX_RELAY_SDK_PATH);
  vx::VirtualClock clock{1000};
  devices::testing::RecordingHost device_host{vx::SystemClock()};
  vx::testing::RecordingWindow main;
  vx::testing::TempFolder folder{"relayed_sheet"};
  devices::testing::RelayGate gate{device_host, {lib, relay_lib, nullptr}, clock};
};

TEST_F(RelayedSheet, ARelayedDeviceOpensTheDeviceSheetOverTheDeviceBehindTheRelay) {
  Show(device);
  const auto direct_titles = Titles();
  const std::u16string direct_name = sheet->SystemPage().GetDlgItemText(S::kName);
  ASSERT_FALSE(direct_name.empty());

  // The relayed record's type picks the sheet: the device family's, or the camera's.
  for (auto [type, want] : {std::pair{2, devices::SettingsSheet::kDeviceFamily},
                            std::pair{3, devices::SettingsSheet::kCamera}}) {
    auto d = Relayed(u"settings", type);
    ASSERT_TRUE(d) << type;
    d->ShowSettingsSheet();
    ASSERT_FALSE(host.sheets.empty());
    EXPECT_EQ(host.sheets.back().device, d.get());
    EXPECT_EQ(host.sheets.back().sheet, want) << type;
  }

  auto relayed = Relayed(u"settings");
  ASSERT_TRUE(relayed);
  const std::size_t reads = DeviceBlockReads();
  Show(relayed);
  EXPECT_EQ(Titles(), direct_titles);
  EXPECT_EQ(sheet->SystemPage().GetDlgItemText(S::kName), direct_name);
  EXPECT_GT(DeviceBlockReads(), reads) << "the page read the device behind the relay";
  EXPECT_TRUE(sheet->SystemPage().GetDlgItem(S::kApplyInfo)->IsWindowEnabled());
  EXPECT_EQ(sheet->SystemPage().StatusText().find(u"The device did not send"), std::u16string::npos)
      << vx::WideToUtf8(sheet->SystemPage().StatusText());
  relayed.reset();
}

TEST_F(RelayedSheet, AnOperatorWithoutTheDeviceSettingsRightIsRefusedByTheRelayAndTheSheetSaysSo) {
  auto relayed = Relayed(u"live");
  ASSERT_TRUE(relayed);
  const std::size_t reads = DeviceBlockReads();
  Show(relayed);
  const std::u16string status = sheet->SystemPage().StatusText();
  EXPECT_NE(status.find(u"The device did not send the device information ("), std::u16string::npos) << vx::WideToUtf8(status);
  EXPECT_EQ(sheet->SystemPage().GetDlgItemText(S::kName), u"");
  EXPECT_FALSE(sheet->SystemPage().GetDlgItem(S::kApplyInfo)->IsWindowEnabled());
  Click(sheet->SystemPage(), S::kApplyInfo);
  EXPECT_EQ(DeviceBlockReads(), reads) << "nothing reached the device";
  EXPECT_TRUE(Sets(0x10079).empty());
  relayed.reset();
}

// A relayed camera gets the camera sheet, whose Wi-Fi tab has no Scan: the relayed device's
// handle is not the camera library's, so nothing is asked of the library or the relay.
TEST_F(RelayedSheet, ARelayedCamerasWifiTabHasNoScan) {
  RegisterCameraSheetTemplates();
  CLumoSetDlg cameras(nullptr, [] {});
  ASSERT_TRUE(cameras.CreatePage(nullptr));
  cameras.ShowWindow(vx::ui::SW_HIDE);
  auto relayed = Relayed(u"settings", 3);
  ASSERT_TRUE(relayed);
  cameras.ShowForDevice(relayed, false);
  cameras.PageBar().SelectPage(CLumoSetDlg::kNetwork);
  auto& net = *cameras.NetworkPage();
  vx::ui::CRect r;
  ASSERT_TRUE(net.Tabs().GetItemRect(CLumoSetNetworkDlg::kTabWifi, &r));
  QTest::mouseClick(net.Tabs().GetWidget(), Qt::LeftButton, {}, QPoint(r.CenterPoint().x, r.CenterPoint().y));
  QApplication::processEvents();
  auto& wifi = static_cast<CLumoSetNetWifiDlg&>(net.Tab(CLumoSetNetworkDlg::kTabWifi));
  ASSERT_TRUE(wifi.IsWindowVisible());
  EXPECT_FALSE(wifi.GetDlgItem(CLumoSetNetWifiDlg::kScan)->IsWindowVisible());
  EXPECT_FALSE(wifi.GetDlgItem(CLumoSetNetWifiDlg::kScanList)->IsWindowVisible());
  wifi.StartScan();
  EXPECT_TRUE(sim.LogWith({"\"type\":4118"}).empty());
  cameras.OnCancel();
  relayed.reset();
}

}  // namespace
}  // namespace devparams::testing
