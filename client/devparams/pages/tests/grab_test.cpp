// The two pages as pictures, against the references in client/devparams/tests/reference
// (VX_UPDATE_REFERENCES=1 writes them).
#include <cstring>

#include "network_fixture.h"
#include "reference_grab.h"
#include "sheet_fixture.h"
#include "user_page.h"

namespace devparams::testing {
namespace {

// Compares four pages of the sheet with stored pictures. What could differ between runs is fixed
// first: the device's answers are steered, the wall clock is replaced and the timer is called by
// hand, and the upgrade report is handed straight to the page with no upgrade running. Pending
// events are processed before each grab so that the picture shows the finished state.
TEST_F(SheetFixture, GrabsOfTheSystemAndMaintenancePagesLookAsTheirReferences) {
  DeviceBlock b{};
  // Copies the 11 characters without a terminator; the zeroed block supplies it.
  std::memcpy(b.name, "Gate camera", 11);
  std::memcpy(b.serial, "VX-0001", 7);
  b.version1 = (1u << 16) | 2;
  b.version2 = (3u << 16) | 4;
  // Year, month and day are packed from the high half down: this is 5 December 2009.
  b.build_date = (2009u << 16) | (12u << 8) | 5;
  b.channel_count = 4;
  std::string hex;
  for (std::size_t i = 0; i < sizeof b; ++i) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", reinterpret_cast<const vx::u8*>(&b)[i]);
    hex += two;
  }
  // The block keys are parameter codes in decimal: 65658 is 0x1007A.
  ASSERT_TRUE(sim.Steer(R"({"cmd":"params","blocks":{"65658":")" + hex +
                        R"(","65758":"e00700000c000000070000000500000008000000090000000a000000"}})"));
  CVexaSetSystemDlg::SetWallClock([] { return vx::SystemTime{2010, 1, 5, 1, 2, 3, 4, 0}; });
  Show(device);
  CVexaSetSystemDlg& system = sheet->SystemPage();
  system.OnTimer(CVexaSetSystemDlg::kTimer);
  QApplication::processEvents();
  ExpectLikeReference(system, "system_page.png");
  // The clock is static and would otherwise stay frozen for later tests in the same process.
  CVexaSetSystemDlg::SetWallClock(nullptr);

  sheet->PageBar().SelectPage(sheet->PageBar().GetPageCount() - 1);
  CVexaSetMaintenanceDlg& maintenance = sheet->MaintenancePage();
  UpgradeReport r;
  r.phase = 1;
  r.has_item = true;
  r.item = "FILE 02";
  r.item_percent = 40;
  r.total_percent = 70;
  maintenance.OnUpgradeProgress(r);
  QApplication::processEvents();
  ExpectLikeReference(maintenance, "maintenance_page.png");
}

TEST_F(NetworkFixture, GrabsOfTheNetworkAndUserPagesLookAsTheirReferences) {
  Profile("full");
  OpenNetwork(device);
  OpenTab(vx::ui::GetLangText(369));  // WIFI, in the grab's language; the keys masked
  QApplication::processEvents();
  ExpectLikeReference(Net(), "network_page_wifi.png");
  sheet->PageBar().SelectPage(2);
  QApplication::processEvents();
  ExpectLikeReference(sheet->Page(2), "user_page.png");
}

}  // namespace
}  // namespace devparams::testing
