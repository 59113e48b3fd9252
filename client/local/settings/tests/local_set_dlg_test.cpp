// The local settings dialog over a main window of a test: the general page's lists, the folder
// picker, and Apply running the modified pages only.
#include "local_set_dlg.h"

#include <gtest/gtest.h>

#include "client_base/lang_file.h"
#include "command_output.h"
#include "fake_main.h"
#include "process_events_until.h"
#include "sim_process.h"

#include <chrono>
#include "temp_folder.h"
#include "vx/code_page.h"
#include "vx/ui/common_controls.h"
#include "vx/ui/file_dialog.h"
#include "vx/file.h"
#include "vx/profile.h"

namespace local_settings {
namespace {

using namespace vx::ui;
using G = CLocalSetGenericDlg;
using vx::ui::testing::ProcessEventsUntil;

class LocalSetDlgTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    GlobalLangFile().Load(VX_ENGLISH_FILE);
    RegisterLocalSetTemplates();
  }
  void SetUp() override {
    main_ = std::make_unique<FakeMain>(dir_.Path() + "/");
    main_->settings.general.buffer_count = 7;
  }
  void Open() {
    dlg_ = std::make_unique<CLocalSetDlg>(*main_, nullptr);
    ASSERT_TRUE(dlg_->Create(nullptr));
    page_ = static_cast<G*>(dlg_->Pages().front().get());
  }
  void TearDown() override {
    vx::ui::testing::SetFolderDialogHook({});
    CDialog::SetMessageBoxHook({});
  }
  CComboBox* Combo(int id) { return static_cast<CComboBox*>(page_->GetDlgItem(id)); }
  bool ApplyEnabled() { return dlg_->GetDlgItem(kApplyButton)->IsWindowEnabled(); }
  void Click(CWnd& window, int id) { window.SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }

  vx::testing::TempFolder dir_;
  std::unique_ptr<FakeMain> main_;
  std::unique_ptr<CLocalSetDlg> dlg_;
  G* page_ = nullptr;
};

TEST_F(LocalSetDlgTest, UnlistedBufferCountShowsAutoAdjustAndApplies) {
  Open();
  EXPECT_EQ(Combo(G::kBuffer)->GetCurSel(), 0);
  EXPECT_EQ(Combo(G::kBuffer)->GetLBText(0), u"auto adjust");
  EXPECT_EQ(Combo(G::kReconnect)->GetLBText(5), u"unlimited times");
  EXPECT_FALSE(ApplyEnabled());
  // Nothing edited: Apply runs no page.
  ASSERT_TRUE(dlg_->ApplyPages());
  EXPECT_EQ(main_->calls, "");
  page_->CheckDlgButton(G::kConnectOnStart, BST_CHECKED);
  Click(*page_, G::kConnectOnStart);
  EXPECT_TRUE(ApplyEnabled());
  Click(*dlg_, kApplyButton);
  EXPECT_EQ(main_->calls, "ApplyBufferCount(-1);ApplyLocalSettings;ReloadLanguage;");
  EXPECT_FALSE(ApplyEnabled());
  EXPECT_EQ(main_->settings.general.connect_on_start, 1);
}

TEST_F(LocalSetDlgTest, BrowseReplacesTheLogFolderAndCancelKeepsIt) {
  Open();
  const std::u16string before = page_->GetDlgItemText(G::kLogPath);
  const std::u16string chosen = vx::Utf8ToWide(dir_.Path());
  vx::ui::testing::SetFolderDialogHook([](QFileDialog&, const std::u16string&) { return std::u16string(); });
  Click(*page_, G::kBrowse);
  EXPECT_EQ(page_->GetDlgItemText(G::kLogPath), before);
  EXPECT_FALSE(page_->Modified());
  vx::ui::testing::SetFolderDialogHook([&](QFileDialog&, const std::u16string&) { return chosen; });
  Click(*page_, G::kBrowse);
  EXPECT_EQ(page_->GetDlgItemText(G::kLogPath), chosen);
  EXPECT_TRUE(page_->Modified());
  EXPECT_TRUE(ApplyEnabled());
  ASSERT_TRUE(dlg_->ApplyPages());
  EXPECT_EQ(main_->settings.general.log_file_path, chosen + u"/");
}

TEST_F(LocalSetDlgTest, ALogFolderTooLongIsRefusedWithItsMessage) {
  Open();
  std::u16string shown;
  CDialog::SetMessageBoxHook([&](const std::u16string& text, const std::u16string&, UINT) {
    shown = text;
    return IDOK;
  });
  page_->SetDlgItemText(G::kLogPath, u"/" + std::u16string(300, u'l'));
  Click(*page_, G::kShowSnapshot);
  EXPECT_FALSE(dlg_->ApplyPages());
  EXPECT_EQ(shown, u"unvalid input");
  EXPECT_EQ(main_->calls, "");
  EXPECT_TRUE(ApplyEnabled());
}

TEST_F(LocalSetDlgTest, AlarmPageShowsItsRowsAndRefusesAShortMailInterval) {
  using A = CLocalSetAlarmDlg;
  ASSERT_TRUE(vx::WriteProfileString(main_->file.Path(), "ALARMSET", "Email interval", "8"));
  for (auto [channels, rows] : {std::pair{2, 2}, std::pair{16, 4}}) {
    main_->tree.Clear();
    main_->AddServer("S1", 1);
    main_->AddServer("S2", channels);
    Open();
    auto* alarm = static_cast<A*>(dlg_->Pages()[2].get());
    EXPECT_EQ(alarm->SoundRows(), rows);
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(!alarm->GetDlgItem(A::kSoundPath + i)->GetWidget()->isHidden(), i < rows) << channels << " " << i;
    EXPECT_EQ(alarm->GetDlgItemText(A::kEmailInterval), u"10");
  }
  auto* alarm = static_cast<A*>(dlg_->Pages()[2].get());
  std::u16string shown;
  CDialog::SetMessageBoxHook([&](const std::u16string& text, const std::u16string&, UINT) {
    shown = text;
    return IDOK;
  });
  std::string before;
  vx::ReadWholeFile(main_->file.Path(), before);
  alarm->SetDlgItemText(A::kEmailInterval, u"5");
  alarm->SendMessage(WM_COMMAND, MAKEWPARAM(A::kEmailInterval, EN_CHANGE), 0);
  EXPECT_FALSE(dlg_->ApplyPages());
  EXPECT_EQ(shown, u"unvalid input");
  EXPECT_EQ(alarm->GetDlgItemText(A::kEmailInterval), u"10");
  std::string after;
  vx::ReadWholeFile(main_->file.Path(), after);
  EXPECT_EQ(after, before);
  EXPECT_TRUE(alarm->Modified());
  ASSERT_TRUE(dlg_->ApplyPages());
  EXPECT_EQ(main_->calls, "ApplyLocalSettings;ApplyPrerecordToDevices;");
  EXPECT_EQ(vx::ReadProfileInt(main_->file.Path(), "ALARMSET", "Email interval", 0), 10);
}

TEST_F(LocalSetDlgTest, ScheduleRowsInUseAndModifiedPagesInTabOrder) {
  using S = CLocalSetScheRecDlg;
  main_->AddServer("S2", 2);
  Open();
  auto* schedule = static_cast<S*>(dlg_->Pages()[1].get());
  ASSERT_EQ(schedule->List().GetItemCount(), 2);
  EXPECT_EQ(schedule->List().GetItemText(1, 2), u"2");
  // Row 1 unticked but 08:00: in use. Row 2 all off and 00:00: not written.
  schedule->List().SelectItem(0);
  schedule->Time(1, 0).SetTime(vx::SystemTime{2007, 1, 1, 1, 8, 0, 0, 0});
  Click(*schedule, S::kSetup);
  schedule->List().SelectItem(1);
  EXPECT_EQ(schedule->Model().Selected(), 1);
  Click(*schedule, S::kSetup);
  EXPECT_TRUE(ApplyEnabled());
  // The alarm page edited too; the general page not.
  auto* alarm = dlg_->Pages()[2].get();
  alarm->CheckDlgButton(CLocalSetAlarmDlg::kPopupDialog, BST_CHECKED);
  Click(*alarm, CLocalSetAlarmDlg::kPopupDialog);
  ASSERT_TRUE(dlg_->ApplyPages());
  EXPECT_EQ(main_->calls, "ReloadScheduleRec;ApplyLocalSettings;ApplyPrerecordToDevices;");
  const std::string out = vx::testing::CommandOutputIfOk(
      "python3 " VX_STORE_READER " schedule " + main_->stores->PathOf(devices::kScheduleRecFile));
  EXPECT_EQ(out.find("\"in_use\": 1, \"id\": \"S2\", \"channel\": 0, \"rows\": [[0, \"00:00-00:00\", "
                     "\"00:00-00:00\"], [0, \"08:00-00:00\""),
            2u)
      << out;
  EXPECT_EQ(out.find("\"channel\": 1"), std::string::npos) << out;
  EXPECT_EQ(main_->settings.alarm.popup_dialog, 1);
}

TEST_F(LocalSetDlgTest, EmailCopyWithoutSelectionAndASecondPressOnAStalledServer) {
  using E = CLocalSetEmailDlg;
  main_->AddServer("S1", 1);
  main_->AddServer("S2", 1);
  Open();
  auto* email = static_cast<E*>(dlg_->Pages()[3].get());
  ASSERT_EQ(email->List().GetItemCount(), 2);
  EXPECT_EQ(email->GetDlgItemText(E::kPassword), u"");
  email->List().SelectItem(-1);
  static_cast<CComboBox*>(email->GetDlgItem(E::kTarget))->SetCurSel(1);
  email->SetDlgItemText(E::kSmtpServer, u"mail.example");
  Click(*email, E::kCopy);
  EXPECT_FALSE(email->Modified());
  EXPECT_EQ(devices::FieldText(email->Model().Rows()[0].record.smtp_server, 32), u"");

  // A server that greets and then answers nothing; the second press stops the test at once.
  vx::sim::PySimulator peer("smtp_peer.py", {"--mode", "raw", "--script", R"({"greeting": "220 stalled\r\n", "answers": []})"});
  ASSERT_TRUE(peer.running());
  email->SetDlgItemText(E::kSmtpServer, u"127.0.0.1");
  email->SetDlgItemText(E::kPort, vx::Utf8ToWide(std::to_string(peer.Port())));
  static_cast<CComboBox*>(email->GetDlgItem(E::kSecurity))->SetCurSel(devices::kMailPlain);
  Click(*email, E::kTestSend);
  EXPECT_EQ(email->GetDlgItemText(E::kTestSend), u"stop sending");
  ASSERT_TRUE(ProcessEventsUntil([&] { return email->GetDlgItemText(E::kStatus) == u"Connecting..."; }, 10000));
  ASSERT_FALSE(peer.WaitForLog({"\"event\": \"accepted\""}, 1, 10000).empty());
  const auto pressed = std::chrono::steady_clock::now();
  Click(*email, E::kTestSend);
  ASSERT_TRUE(ProcessEventsUntil([&] { return email->GetDlgItemText(E::kStatus) == u"stopped by user!"; }, 5000));
  EXPECT_LT(std::chrono::steady_clock::now() - pressed, std::chrono::seconds(1));
  EXPECT_EQ(email->GetDlgItemText(E::kTestSend), u"test sending");
  EXPECT_FALSE(email->Testing());
}

}  // namespace
}  // namespace local_settings
