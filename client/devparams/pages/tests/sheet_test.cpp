// The sheet: its pages by the device's kind, ports and answers; the unsaved notice and the save;
// closing; a device deleted under the open sheet.
#include "sheet_fixture.h"
#include "video_page.h"
#include "vx/ui/system.h"

namespace devparams::testing {
namespace {

using vx::ui::BST_CHECKED;

const std::vector<std::u16string> kAllPages = {
    u"DEVICE", u"NETWORK", u"USER", u"AUDIO&&VIDEO", u"VIDEO OVERLAY", u"MOTION DETECTION",
    u"video lost alarm", u"DIGITAL INPUT", u"DIGITAL OUTPUT", u"STORAGE", u"RECORDING OPTIONS",
    u"SCHEDULED RECORDING", u"SCHEDULED SNAPSHOT", u"TERMINAL SETTINGS", u"MAINTENANCE"};

std::vector<std::u16string> Without(std::vector<std::u16string> all, std::vector<std::u16string> gone) {
  std::erase_if(all, [&](const std::u16string& t) { return std::find(gone.begin(), gone.end(), t) != gone.end(); });
  return all;
}

TEST_F(SheetFixture, PagesFollowTheDevicesKindPortsAndAnswersAndKeepTheirPlaces) {
  struct Case {
    const char* order;
    std::vector<std::u16string> gone;
  } cases[] = {
      {R"({"cmd":"set","device_type":3,"rs232":1,"rs485":2,"param_result":{}})", {}},
      {R"({"cmd":"set","device_type":5,"rs232":0,"rs485":0,"param_result":{"20107":1}})",
       {u"video lost alarm", u"STORAGE", u"RECORDING OPTIONS", u"SCHEDULED RECORDING", u"TERMINAL SETTINGS"}},
      {R"({"cmd":"set","device_type":4,"rs232":0,"rs485":1,"param_result":{"66047":5}})",
       {u"video lost alarm", u"SCHEDULED SNAPSHOT"}},
      {R"({"cmd":"set","device_type":0,"rs232":0,"rs485":0,"param_result":{}})", {u"TERMINAL SETTINGS"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.order);
    ASSERT_TRUE(sim.Steer(c.order));
    auto d = Connect();
    ASSERT_TRUE(d);
    Show(d);
    EXPECT_EQ(Titles(), Without(kAllPages, c.gone));
    EXPECT_EQ(sheet->PageBar().GetCurrentPageId(), 146u);
  }
  // A device that cannot answer: no information, no storage, no snapshot schedule.
  auto offline = std::make_shared<devices::CVexaDevice>(*lib, host, u"off", u"127.0.0.1", vx::u16(1), false);
  Show(offline);
  EXPECT_EQ(Titles(), Without(kAllPages, {u"STORAGE", u"RECORDING OPTIONS", u"SCHEDULED RECORDING",
                                          u"SCHEDULED SNAPSHOT", u"TERMINAL SETTINGS"}));
  EXPECT_EQ(sheet->SystemPage().GetDlgItemText(CVexaSetSystemDlg::kName), u"");
}

TEST_F(SheetFixture, TheNoticeFollowsWritesPerDeviceAndASaveClearsItOnlyWhenTheDeviceSaved) {
  Show(device);
  EXPECT_EQ(sheet->NoticeText(), u"No changes need to save.");
  CVexaSetSystemDlg& system = sheet->SystemPage();
  system.SetDlgItemText(CVexaSetSystemDlg::kName, u"renamed");
  Click(system, CVexaSetSystemDlg::kApplyInfo);
  EXPECT_EQ(sheet->NoticeText().substr(0, 20), u"Some parameters are ");
  EXPECT_EQ(sheet->NoticeColour(), vx::ui::RGB(255, 0, 0));
  EXPECT_EQ(device->unsaved_parameters.load(), 1);

  auto other = Connect();
  Show(other);
  EXPECT_EQ(sheet->NoticeText(), u"No changes need to save.");
  Show(device);
  EXPECT_EQ(sheet->NoticeText().substr(0, 20), u"Some parameters are ");

  // A refused save keeps the notice and says why, once.
  ASSERT_TRUE(sim.Steer(R"({"cmd":"params","faults":{"0x100F1":{"kind":"refuse","code":3}}})"));
  Click(*sheet, kSaveButton);
  EXPECT_TRUE(sheet->IsModified());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find(u"Not saved"), std::u16string::npos);

  // Rebooted unsaved: the old name comes back.
  ASSERT_TRUE(sim.Steer(R"({"cmd":"params","faults":{"0x100F1":null}})"));
  sheet->PageBar().SelectPage(sheet->PageBar().GetPageCount() - 1);
  const std::size_t drops = Drops();
  Click(sheet->MaintenancePage(), CVexaSetMaintenanceDlg::kReboot);
  ASSERT_TRUE(WaitForDrops(drops + 1));
  auto again = Connect();
  ASSERT_TRUE(again);
  Show(again);
  EXPECT_EQ(system.GetDlgItemText(CVexaSetSystemDlg::kName), u"devsim");

  // Saved, then rebooted: the new name stays.
  system.SetDlgItemText(CVexaSetSystemDlg::kName, u"renamed");
  Click(system, CVexaSetSystemDlg::kApplyInfo);
  Click(*sheet, kSaveButton);
  EXPECT_FALSE(sheet->IsModified());
  EXPECT_EQ(sheet->NoticeText(), u"No changes need to save.");
  sheet->PageBar().SelectPage(sheet->PageBar().GetPageCount() - 1);
  Click(sheet->MaintenancePage(), CVexaSetMaintenanceDlg::kReboot);
  ASSERT_TRUE(WaitForDrops(drops + 2));
  auto rebooted = Connect();
  ASSERT_TRUE(rebooted);
  Show(rebooted);
  EXPECT_EQ(system.GetDlgItemText(CVexaSetSystemDlg::kName), u"renamed");
}

TEST_F(SheetFixture, TheFirstPageIsReadOnceAPageAndClosingForgetsTheSettingsDevice) {
  Show(device);
  EXPECT_EQ(sheet->SystemPage().LoadCount(), 1);
  sheet->PageBar().SelectPage(1);
  Click(*sheet, vx::ui::IDCANCEL);
  EXPECT_FALSE(sheet->IsWindowVisible());
  EXPECT_EQ(forgotten, 1);
  Show(device);
  EXPECT_EQ(sheet->SystemPage().LoadCount(), 2);
}

// The sheet opens centred (its parent, the main window, covers the screen; here it has none)
// and later where the operator left it.
TEST_F(SheetFixture, TheSheetOpensCentredAndThenWhereItWasLeft) {
  Show(device);
  ASSERT_TRUE(sheet->IsWindowVisible());
  vx::ui::CRect r;
  sheet->GetWindowRect(&r);
  const int sw = vx::ui::GetSystemMetrics(vx::ui::SM_CXSCREEN), sh = vx::ui::GetSystemMetrics(vx::ui::SM_CYSCREEN);
  ASSERT_LT(r.Width(), sw);
  ASSERT_LT(r.Height(), sh);
  EXPECT_NEAR(r.left, (sw - r.Width()) / 2, 1);
  EXPECT_NEAR(r.top, (sh - r.Height()) / 2, 1);
  sheet->MoveWindow(10, 20, r.Width(), r.Height());
  Click(*sheet, vx::ui::IDCANCEL);
  Show(device);
  sheet->GetWindowRect(&r);
  EXPECT_EQ(r.TopLeft(), vx::ui::CPoint(10, 20));
}

// A language switch re-titles the page bar, re-sets the notice by the modified flag and gives
// the sheet's and the pages' controls and lists the new texts; English comes back the same way.
TEST_F(SheetFixture, ALanguageSwitchRetitlesThePagesTheNoticeAndTheControls) {
  Show(device);
  sheet->SetModified(vx::ui::TRUE);
  auto& video = static_cast<CVexaSetVideoDlg&>(sheet->Page(3));
  auto& modes = *static_cast<vx::ui::CComboBox*>(video.GetDlgItem(CVexaSetVideoDlg::kRateMode));
  ASSERT_EQ(modes.GetLBText(0), u"CBR");
  auto& lang = vx::ui::GlobalLangFile();
  lang.SetValue("StringTable", "102", "APPAREIL");
  lang.SetValue("StringTable", "435", "Parametres changes, non enregistres.");
  lang.SetValue("StringTable", "290", "Debit constant");
  lang.SetValue("IDD_VEXASET_DLG", "IDD_VEXASET_DLG_2", "Fermer");
  vx::ui::CRTDialog::ApplyLanguageToAll();
  EXPECT_EQ(Titles()[0], u"APPAREIL");
  EXPECT_EQ(Titles()[1], u"NETWORK");
  EXPECT_EQ(sheet->NoticeText(), u"Parametres changes, non enregistres.");
  EXPECT_EQ(sheet->GetDlgItemText(vx::ui::IDCANCEL), u"Fermer");
  EXPECT_EQ(modes.GetLBText(0), u"Debit constant");

  lang.Load(VX_ENGLISH_FILE);
  vx::ui::CRTDialog::ApplyLanguageToAll();
  EXPECT_EQ(Titles(), kAllPages);
  EXPECT_EQ(sheet->NoticeText().substr(0, 20), u"Some parameters are ");
  EXPECT_EQ(sheet->GetDlgItemText(vx::ui::IDCANCEL), u"Close");
  EXPECT_EQ(modes.GetLBText(0), u"CBR");
}

// A device that is deleted or starts reconnecting while it is the main window's settings device
// closes its open sheet itself: the sheet hides and forgets the settings device.
TEST_F(SheetFixture, TheSheetClosesItselfWhenItsDeviceGoesOrReconnects) {
  host.sheet_window = sheet->GetSafeHwnd();
  for (bool deleted : {false, true}) {
    SCOPED_TRACE(deleted ? "deleted" : "reconnecting");
    auto d = Connect();
    ASSERT_TRUE(d);
    host.settings_device = d.get();
    ASSERT_EQ(d->ShowSettingsSheet(), 0);
    EXPECT_EQ(d->settings_window, sheet->GetSafeHwnd());
    Show(d);
    ASSERT_TRUE(sheet->IsWindowVisible());
    const int before = forgotten;
    if (deleted) {
      d.reset();
      host.settings_device = nullptr;
    } else {
      d->SetLogin(u"admin", u"another password");
      EXPECT_EQ(d->settings_window, 0u);
    }
    EXPECT_TRUE(Until([&] { return !sheet->IsWindowVisible(); }, 10000));
    EXPECT_EQ(forgotten, before + 1);
  }
}

TEST_F(SheetFixture, ADeviceDeletedUnderTheOpenSheetLeavesItNothingToSend) {
  Show(device);
  const std::size_t sets = sim.LogWith({"\"event\":\"param_set\""}).size();
  device.reset();
  CVexaSetSystemDlg& system = sheet->SystemPage();
  Click(system, CVexaSetSystemDlg::kApplyInfo);
  Click(system, CVexaSetSystemDlg::kApplyTime);
  Click(*sheet, kSaveButton);
  // A late close posted by the device finds the sheet and closes it; nothing is sent.
  sheet->PostMessage(vx::ui::WM_SYSCOMMAND, 0xF060, 0);
  EXPECT_TRUE(Until([&] { return !sheet->IsWindowVisible(); }, 10000));
  EXPECT_EQ(sim.LogWith({"\"event\":\"param_set\""}).size(), sets);
  EXPECT_TRUE(boxes.empty());
}

}  // namespace
}  // namespace devparams::testing
