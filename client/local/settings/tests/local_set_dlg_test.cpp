// The local settings dialog over a main window of a test: the general page's lists, the folder
// picker, and Apply running the modified pages only.
#include "local_set_dlg.h"

#include <gtest/gtest.h>

#include "client_base/lang_file.h"
#include "command_output.h"
#include "fake_main.h"
#include "fake_sound_backend.h"
#include "grab_window.h"
#include "process_events_until.h"
#include "sim_process.h"

#include <QByteArray>
#include <QHash>
#include <QListWidget>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include "temp_folder.h"
#include "ui_resources/client_resources.h"
#include "vx/resource.h"
#include "vx/code_page.h"
#include "vx/ui/common_controls.h"
#include "vx/ui/file_dialog.h"
#include "page_helpers.h"
#include "vx/file.h"
#include "vx/profile.h"
#include "vx/record_disks.h"

namespace local_settings {
namespace {

using namespace vx::ui;
using G = CLocalSetGenericDlg;
using vx::ui::testing::ProcessEventsUntil;

// Each test gets a fresh folder and main window, but no dialog until it calls Open(). Servers,
// profile keys and settings that the pages should show must therefore be put in place first.
class LocalSetDlgTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    GlobalLangFile().Load(vx::ui::testing::GrabLanguageFile(VX_ENGLISH_FILE).c_str());
    // The skin the program draws its controls with, from the built-in copy.
    static vx::testing::TempFolder skin_home;
    // The folder is static so that it outlives this function: VEXA_HOME goes on naming it in the
    // tests that set no home of their own.
    setenv("VEXA_HOME", skin_home.Path().c_str(), 1);
    vx::RegisterResources(ClientResources());
    RegisterLocalSetTemplates();
    CLocalSetAlarmDlg::SetSoundBackendForTesting(&Sound());
  }
  static void TearDownTestSuite() { CLocalSetAlarmDlg::SetSoundBackendForTesting(nullptr); }
  // The alarm page plays here, never on the sound device.
  static vx::FakeSoundBackend& Sound() {
    // Made on the first call and kept until the process ends, so the pointer handed to the alarm
    // page stays valid for the whole suite.
    static vx::FakeSoundBackend backend;
    return backend;
  }
  // 7 is not one of the listed buffer counts. The general page therefore opens on entry 0, and
  // saving that page calls ApplyBufferCount(-1), which several tests below expect.
  void SetUp() override {
    main_ = std::make_unique<FakeMain>(dir_.Path() + "/");
    main_->settings.general.buffer_count = 7;
  }
  // Creates the dialog without a modal loop and takes the first page as the general one. A second
  // call in the same test replaces the earlier dialog, and page_ then points into the new one.
  void Open() {
    dlg_ = std::make_unique<CLocalSetDlg>(*main_, nullptr);
    ASSERT_TRUE(dlg_->Create(nullptr));
    page_ = static_cast<G*>(dlg_->Pages().front().get());
  }
  // The hooks are static and often capture a test's locals by reference. Left in place, they would
  // be called by the next test with references to variables that no longer exist. The modal hook
  // is not among them, so a test that sets it must clear it.
  void TearDown() override {
    vx::ui::testing::SetFolderDialogHook({});
    vx::ui::testing::SetFileDialogHook({});
    CDialog::SetMessageBoxHook({});
  }
  // Finds a page by its class instead of its tab position, and gives null when the dialog has no
  // such page.
  template <class Page>
  Page* PageOf() {
    for (const auto& p : dlg_->Pages())
      if (auto* page = dynamic_cast<Page*>(p.get())) return page;
    return nullptr;
  }
  CComboBox* Combo(int id) { return static_cast<CComboBox*>(page_->GetDlgItem(id)); }
  bool ApplyEnabled() { return dlg_->GetDlgItem(kApplyButton)->IsWindowEnabled(); }
  // Sends the notification only and does not flip a check box. A test sets the box with
  // CheckDlgButton first and then calls this, so that the page sees the new state.
  void Click(CWnd& window, int id) { window.SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
  // The tab clicked, the dialog shown.
  void ShowTab(int index) {
    dlg_->ShowWindow(SW_SHOW);
    CRect tab;
    ASSERT_TRUE(dlg_->Sheet().GetItemRect(index, &tab));
    // A real mouse press in the middle of the tab, so the sheet changes pages the way it does for
    // a user.
    QTest::mouseClick(dlg_->Sheet().GetWidget(), Qt::LeftButton, {}, QPoint((tab.left + tab.right) / 2, (tab.top + tab.bottom) / 2));
  }

  // Members are destroyed from the last to the first: the dialog goes before the main window it
  // was built on, and the folder with their files goes last.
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
  // Falling back to "auto adjust" for the stored 7 does not count as an edit, so opening the
  // dialog leaves Apply disabled.
  EXPECT_FALSE(ApplyEnabled());
  // Nothing edited: Apply runs no page.
  ASSERT_TRUE(dlg_->ApplyPages());
  EXPECT_EQ(main_->calls, "");
  page_->CheckDlgButton(G::kConnectOnStart, BST_CHECKED);
  Click(*page_, G::kConnectOnStart);
  EXPECT_TRUE(ApplyEnabled());
  Click(*dlg_, kApplyButton);
  // The buffer count is handed over as -1, the value of the shown entry, although only the check
  // box was edited: a modified page applies all its fields.
  EXPECT_EQ(main_->calls, "ApplyBufferCount(-1);ApplyLocalSettings;ReloadLanguage;");
  EXPECT_FALSE(ApplyEnabled());
  EXPECT_EQ(main_->settings.general.connect_on_start, 1);
}

// The last-frame seconds: the spin's up arrow adds one without a limit, its down arrow takes one
// away but never below 1; field and spin follow "Show the last frame".
TEST_F(LocalSetDlgTest, LastFrameSpinStepsByOneAndNeverBelowOne) {
  Open();
  auto* spin = dynamic_cast<CSpinButtonCtrl*>(page_->GetDlgItem(G::kLastFrameSpin));
  ASSERT_NE(spin, nullptr);
  EXPECT_TRUE(spin->IsWindowEnabled());
  page_->SetDlgItemText(G::kLastFrameTime, u"2");
  // Starting from 2: down gives 1, down again stays at 1, up gives 2 and up again gives 3, the
  // number saved below.
  for (auto [up, want] : {std::pair{false, u"1"}, std::pair{false, u"1"}, std::pair{true, u"2"}, std::pair{true, u"3"}}) {
    spin->Step(up);
    EXPECT_EQ(page_->GetDlgItemText(G::kLastFrameTime), want) << up;
  }
  // The steps alone mark the page as modified; the test sends no change notification for the
  // field.
  EXPECT_TRUE(page_->Modified());
  page_->CheckDlgButton(G::kShowLastFrame, BST_UNCHECKED);
  Click(*page_, G::kShowLastFrame);
  EXPECT_FALSE(spin->IsWindowEnabled());
  EXPECT_FALSE(page_->GetDlgItem(G::kLastFrameTime)->IsWindowEnabled());
  // Greyed does not mean dropped: the 3 in the disabled field is saved along with the cleared
  // check box.
  ASSERT_TRUE(dlg_->ApplyPages());
  EXPECT_EQ(main_->settings.general.last_frame_time, 3);
  EXPECT_EQ(main_->settings.general.show_last_frame, 0);
}

TEST_F(LocalSetDlgTest, BrowseReplacesTheLogFolderAndCancelKeepsIt) {
  Open();
  const std::u16string before = page_->GetDlgItemText(G::kLogPath);
  const std::u16string chosen = vx::Utf8ToWide(dir_.Path());
  std::filesystem::create_directories(vx::WideToUtf8(before));  // the log writes there
  std::u16string started;
  // An empty string from the hook stands for Cancel. The start folder is kept to be compared after
  // the click.
  vx::ui::testing::SetFolderDialogHook([&](QFileDialog&, const std::u16string& start) {
    started = start;
    return std::u16string();
  });
  Click(*page_, G::kBrowse);
  // equivalent() compares the folders themselves, so a closing slash or another spelling of the
  // path does not matter. It needs them to exist, which is why the log folder is created above.
  EXPECT_TRUE(std::filesystem::equivalent(vx::WideToUtf8(started), vx::WideToUtf8(before)))
      << vx::WideToUtf8(started) << ": the picker starts at the log folder";
  EXPECT_EQ(page_->GetDlgItemText(G::kLogPath), before);
  EXPECT_FALSE(page_->Modified());
  vx::ui::testing::SetFolderDialogHook([&](QFileDialog&, const std::u16string&) { return chosen; });
  Click(*page_, G::kBrowse);
  EXPECT_EQ(page_->GetDlgItemText(G::kLogPath), chosen);
  EXPECT_TRUE(page_->Modified());
  EXPECT_TRUE(ApplyEnabled());
  ASSERT_TRUE(dlg_->ApplyPages());
  // The field shows the folder as picked; the closing slash is added when the page is applied.
  EXPECT_EQ(main_->settings.general.log_file_path, chosen + u"/");
}

TEST_F(LocalSetDlgTest, ALogFolderTooLongIsRefusedWithItsMessage) {
  Open();
  std::u16string shown;
  CDialog::SetMessageBoxHook([&](const std::u16string& text, const std::u16string&, UINT) {
    shown = text;
    return IDOK;
  });
  // One slash and 300 letters make 301 bytes, well past the 259 that a log folder may have.
  page_->SetDlgItemText(G::kLogPath, u"/" + std::u16string(300, u'l'));
  // A click on some other control marks the page as modified. Apply passes over unmodified pages,
  // so the folder would otherwise never be checked.
  Click(*page_, G::kShowSnapshot);
  EXPECT_FALSE(dlg_->ApplyPages());
  EXPECT_EQ(shown, u"General: unvalid input");
  // The folder is checked before anything reaches the main window, so a refusal leaves no call
  // behind, and Apply stays enabled for another try.
  EXPECT_EQ(main_->calls, "");
  EXPECT_TRUE(ApplyEnabled());
}

TEST_F(LocalSetDlgTest, AlarmPageShowsItsRowsAndRefusesAShortMailInterval) {
  using A = CLocalSetAlarmDlg;
  // The stored 8 is below the smallest interval allowed. The page shows 10 in its place, as
  // checked for each round of the loop.
  ASSERT_TRUE(vx::WriteProfileString(main_->file.Path(), "ALARMSET", "Email interval", "8"));
  // The rows follow the channels of S2, the larger device here, and not the sum: 1 + 2 channels
  // give 2 rows. 16 channels give 4, as there are no more rows than that.
  for (auto [channels, rows] : {std::pair{2, 2}, std::pair{16, 4}}) {
    main_->tree.Clear();
    main_->AddServer("S1", 1);
    main_->AddServer("S2", channels);
    Open();
    auto* alarm = PageOf<A>();
    EXPECT_EQ(alarm->SoundRows(), rows);
    // The play buttons show the skin's sound icon.
    const QImage* icon = static_cast<CButton*>(alarm->GetDlgItem(A::kPlayButtons[0]))->GetIcon();
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->size(), QSize(16, 16));
    EXPECT_FALSE(vx::ui::LoadSkinIcon(A::kPlayIcon).isNull());
    EXPECT_EQ(*icon, SmallSkinIcon(A::kPlayIcon));
    // isHidden() tells whether the control itself was hidden, so the check holds even while the
    // dialog is not on the screen.
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(!alarm->GetDlgItem(A::kSoundPath + i)->GetWidget()->isHidden(), i < rows) << channels << " " << i;
    EXPECT_EQ(alarm->GetDlgItemText(A::kEmailInterval), u"10");
  }
  auto* alarm = PageOf<A>();
  std::u16string shown;
  CDialog::SetMessageBoxHook([&](const std::u16string& text, const std::u16string&, UINT) {
    shown = text;
    return IDOK;
  });
  // The whole file is read before and after the refused Apply, so a change to any key would show,
  // not just one to the interval.
  std::string before;
  vx::ReadWholeFile(main_->file.Path(), before);
  alarm->SetDlgItemText(A::kEmailInterval, u"5");
  alarm->SendMessage(WM_COMMAND, MAKEWPARAM(A::kEmailInterval, EN_CHANGE), 0);
  EXPECT_FALSE(dlg_->ApplyPages());
  EXPECT_EQ(shown, u"Alarm: unvalid input");
  // The refusal puts 10 back into the field and leaves the page modified. The next Apply then
  // passes without another edit and writes 10 over the stored 8.
  EXPECT_EQ(alarm->GetDlgItemText(A::kEmailInterval), u"10");
  std::string after;
  vx::ReadWholeFile(main_->file.Path(), after);
  EXPECT_EQ(after, before);
  EXPECT_TRUE(alarm->Modified());
  ASSERT_TRUE(dlg_->ApplyPages());
  // Both calls come from the second Apply; the refused one made none.
  EXPECT_EQ(main_->calls, "ApplyLocalSettings;ApplyPrerecordToDevices;");
  EXPECT_EQ(vx::ReadProfileInt(main_->file.Path(), "ALARMSET", "Email interval", 0), 10);
}

TEST_F(LocalSetDlgTest, ScheduleRowsInUseAndModifiedPagesInTabOrder) {
  using S = CLocalSetScheRecDlg;
  main_->AddServer("S2", 2);
  Open();
  auto* schedule = PageOf<S>();
  ASSERT_EQ(schedule->List().GetItemCount(), 2);
  EXPECT_EQ(schedule->List().GetItemText(1, 2), u"2");
  // Row 1 unticked but 08:00: in use. Row 2 all off and 00:00: not written.
  schedule->List().SelectItem(0);
  // Only the hour and minute show up in the record: this time becomes the start of the first range
  // in the second row, "08:00-00:00".
  schedule->Time(1, 0).SetTime(vx::SystemTime{2007, 1, 1, 1, 8, 0, 0, 0});
  // Setup stores the fields for the selected camera, so it has to be pressed before the selection
  // moves to the next one.
  Click(*schedule, S::kSetup);
  schedule->List().SelectItem(1);
  EXPECT_EQ(schedule->Model().Selected(), 1);
  Click(*schedule, S::kSetup);
  EXPECT_TRUE(ApplyEnabled());
  // The alarm page edited too; the general page not.
  auto* alarm = PageOf<CLocalSetAlarmDlg>();
  alarm->CheckDlgButton(CLocalSetAlarmDlg::kPopupDialog, BST_CHECKED);
  Click(*alarm, CLocalSetAlarmDlg::kPopupDialog);
  ASSERT_TRUE(dlg_->ApplyPages());
  // The schedule page reports before the alarm page, and no ApplyBufferCount appears because the
  // general page was not edited.
  EXPECT_EQ(main_->calls, "ReloadScheduleRec;ApplyLocalSettings;ApplyPrerecordToDevices;");
  // A Python script reads the store back, so the check does not depend on the C++ code that wrote
  // it.
  const std::string out = vx::testing::CommandOutputIfOk(
      "python3 " VX_STORE_READER " schedule " + main_->stores->PathOf(devices::kScheduleRecFile));
  // Position 2 is right behind the opening "[{", so this has to be the first record of the output.
  // Its in_use is 1 although both rows shown are unticked: the 08:00 is enough.
  EXPECT_EQ(out.find("\"in_use\": 1, \"id\": \"S2\", \"channel\": 0, \"rows\": [[0, \"00:00-00:00\", "
                     "\"00:00-00:00\"], [0, \"08:00-00:00\""),
            2u)
      << out;
  // Setup was pressed for the second camera as well, but with nothing ticked and no time set it
  // gets no record.
  EXPECT_EQ(out.find("\"channel\": 1"), std::string::npos) << out;
  EXPECT_EQ(main_->settings.alarm.popup_dialog, 1);
}

TEST_F(LocalSetDlgTest, EmailCopyWithoutSelectionAndASecondPressOnAStalledServer) {
  using E = CLocalSetEmailDlg;
  main_->AddServer("S1", 1);
  main_->AddServer("S2", 1);
  Open();
  auto* email = PageOf<E>();
  ASSERT_EQ(email->List().GetItemCount(), 2);
  EXPECT_EQ(email->GetDlgItemText(E::kPassword), u"");
  // With no row selected there is no source to copy from, so Copy neither marks the page as
  // modified nor puts the typed server into a device's record.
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
  // The simulator reports the port it listens on, so the field is filled in only after it is known
  // to be running.
  email->SetDlgItemText(E::kPort, vx::Utf8ToWide(std::to_string(peer.Port())));
  // The peer sends its greeting as clear text, so the connection has to be a plain one.
  static_cast<CComboBox*>(email->GetDlgItem(E::kSecurity))->SetCurSel(devices::kMailPlain);
  Click(*email, E::kTestSend);
  EXPECT_EQ(email->GetDlgItemText(E::kTestSend), u"stop sending");
  ASSERT_TRUE(ProcessEventsUntil([&] { return email->GetDlgItemText(E::kStatus) == u"Connecting..."; }, 10000));
  // Waits until the peer has accepted the connection. The second press then meets a client that is
  // waiting for an answer, not one that is still connecting.
  ASSERT_FALSE(peer.WaitForLog({"\"event\": \"accepted\""}, 1, 10000).empty());
  const auto pressed = std::chrono::steady_clock::now();
  Click(*email, E::kTestSend);
  // The 5 seconds only limit the wait. The real demand is the next line: the stop takes effect
  // within a second and does not sit out a network timeout.
  ASSERT_TRUE(ProcessEventsUntil([&] { return email->GetDlgItemText(E::kStatus) == u"stopped by user!"; }, 5000));
  EXPECT_LT(std::chrono::steady_clock::now() - pressed, std::chrono::seconds(1));
  EXPECT_EQ(email->GetDlgItemText(E::kTestSend), u"test sending");
  EXPECT_FALSE(email->Testing());
}

// A key of LocalSet.ini as Python's configparser reads it.
std::string IniValue(const std::string& path, const char* section, const char* key) {
  // optionxform = str keeps the case of the keys, latin-1 can decode any byte, and end='' leaves
  // no newline to strip before comparing. The key is quoted because names such as "Email interval"
  // hold a space; path and section are not, so they must have none.
  return vx::testing::CommandOutputIfOk(std::string("python3 -c \"import configparser,sys; c = configparser.RawConfigParser(); "
                                                    "c.optionxform = str; c.read(sys.argv[1], encoding='latin-1'); "
                                                    "print(c.get(sys.argv[2], sys.argv[3]), end='')\" ") +
                                        path + " " + section + " '" + key + "'");
}

QPoint Centre(const CRect& r) { return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2); }

TEST_F(LocalSetDlgTest, RecordPageTicksGiveTheirLettersAndTheTimerRefreshesShownNumbers) {
  using R = CLocalSetRecDlg;
  vx::testing::TempFolder home, c, d, e;
  const char* saved = std::getenv("VEXA_HOME");
  const std::string old = saved ? saved : "";
  setenv("VEXA_HOME", home.Path().c_str(), 1);
  std::ofstream(home.File(vx::kRecordDiskMapFile))
      << "[Disks]\nC=" << c.Path() << "\nD=" << d.Path() << "\nE=" << e.Path() << "\n";
  // Atomic, so that the hook may read it on another thread than the one that changes it here.
  std::atomic<vx::u64> c_free{300ull << 20};
  vx::SetRecordDriveSpaceHookForTesting([&](char letter, const std::string&, vx::u64& f, vx::u64& t) {
    f = letter == 'C' ? c_free.load() : 10ull << 20;
    t = 1200ull << 20;
    return true;
  });
  // Written before Open(), so that the page starts with C ticked and D and E clear.
  ASSERT_TRUE(vx::WriteProfileString(main_->file.Path(), "DISKSET", "SelDisks", "C"));
  Open();
  auto* record = PageOf<R>();
  ASSERT_EQ(record->Disks().GetItemCount(), 3);
  // Each disk row shows the skin's drive icon.
  ASSERT_NE(record->Disks().GetImageList(LVSIL_SMALL), nullptr);
  EXPECT_EQ(record->Disks().GetImageList(LVSIL_SMALL)->GetImageCount(), 1);
  // Images of different formats compare as unequal in Qt even when they look the same, so both are
  // brought to one format first.
  EXPECT_EQ(record->Disks().GetImageList(LVSIL_SMALL)->Image(0).convertToFormat(QImage::Format_ARGB32),
            SmallSkinIcon(R::kDiskIcon).convertToFormat(QImage::Format_ARGB32));
  EXPECT_TRUE(record->Disks().GetCheck(0));
  // Ticking C from the stored letters while the list is filled is not an edit.
  EXPECT_FALSE(record->Modified());
  // 300 of 1200 MB is 25 percent.
  EXPECT_EQ(record->Disks().GetItemText(0, 1), u"25%");
  EXPECT_EQ(record->Disks().GetItemText(0, 2), u"300M");
  EXPECT_EQ(record->Disks().GetItemText(0, 3), u"1200M");
  // The user's ticks: C off, D and E on.
  ShowTab(3);
  ASSERT_EQ(dlg_->Sheet().ShownPage(), record);
  // Each click flips one box: C goes off, D and E go on. The letters are saved in row order, hence
  // "DE" further down.
  for (int row : {0, 1, 2})
    QTest::mouseClick(record->Disks().GetWidget(), Qt::LeftButton, {}, Centre(record->Disks().CheckBoxRect(row)));
  EXPECT_TRUE(record->Modified());
  EXPECT_TRUE(ApplyEnabled());
  // Timer 100 refreshes the numbers of the shown page only.
  c_free = 600ull << 20;
  // The message is sent by hand, so the test does not wait for the timer's interval.
  dlg_->Sheet().ShownPage()->SendMessage(WM_TIMER, R::kRefreshTimer, 0);
  EXPECT_EQ(record->Disks().GetItemText(0, 2), u"600M");
  ShowTab(0);
  c_free = 900ull << 20;
  // The record page is hidden now, so its timer message changes nothing: the text stays at 600M
  // although the drive reports 900.
  record->SendMessage(WM_TIMER, R::kRefreshTimer, 0);
  EXPECT_EQ(record->Disks().GetItemText(0, 2), u"600M");
  ASSERT_TRUE(dlg_->ApplyPages());
  EXPECT_EQ(main_->calls, "ApplyLocalSettings;");
  EXPECT_EQ(IniValue(main_->file.Path(), "DISKSET", "SelDisks"), "DE");
  EXPECT_EQ(main_->settings.record.sel_disks, "DE");
  // The hook refers to c_free, a local of this test, so it must be gone before the test returns.
  vx::SetRecordDriveSpaceHookForTesting({});
  if (saved) setenv("VEXA_HOME", old.c_str(), 1);
  else unsetenv("VEXA_HOME");
}

TEST_F(LocalSetDlgTest, ForwardingRowsAsPythonWritesThemAndTheServicesRestartOnAChange) {
  using T = CLocalSetTransDlg;
  using V = CLocalSetVaultServerDlg;
  main_->AddServer("S1", 2);
  main_->AddServer("S2", 1);
  Open();
  auto* trans = PageOf<T>();
  // One row for each camera: two of S1 and one of S2. The first is selected on opening, which is
  // why the check boxes start enabled.
  ASSERT_EQ(trans->Channels().GetItemCount(), 3);
  EXPECT_EQ(trans->Channels().GetSelectedItem(), 0);
  EXPECT_TRUE(trans->GetDlgItem(T::kAllowLive)->IsWindowEnabled());
  EXPECT_EQ(static_cast<CComboBox*>(trans->GetDlgItem(T::kAddress))->GetLBText(0), u"Any(0.0.0.0)");
  // Copy to the cameras of the device without a selected row: nothing.
  trans->Channels().SelectItem(-1);
  EXPECT_FALSE(trans->GetDlgItem(T::kAllowLive)->IsWindowEnabled());
  static_cast<CComboBox*>(trans->GetDlgItem(T::kTarget))->SetCurSel(1);
  trans->CheckDlgButton(T::kAllowLive, BST_CHECKED);
  Click(*trans, T::kCopy);
  EXPECT_FALSE(trans->Modified());
  // Row 2 (S1's second camera) may be watched; then S1's cameras copy it, S2's stays off.
  trans->Channels().SelectItem(1);
  trans->CheckDlgButton(T::kAllowLive, BST_CHECKED);
  trans->CheckDlgButton(T::kAllowParams, BST_UNCHECKED);
  // Setup gives the ticks to the selected camera, and Copy then takes them to the other camera of
  // S1. Both need the row selected above.
  Click(*trans, T::kSetup);
  Click(*trans, T::kCopy);
  EXPECT_TRUE(trans->Modified());
  // The port changes: the relay restarts with it.
  trans->SetDlgItemText(T::kPort, u"5123");
  // Setting the text from code is followed by the change notification that typing would send, so
  // that the page counts as modified.
  trans->SendMessage(WM_COMMAND, MAKEWPARAM(T::kPort, EN_CHANGE), 0);
  auto* vault = PageOf<V>();
  vault->SetDlgItemText(V::kPort, u"6000");  // as it was: no restart
  vault->SendMessage(WM_COMMAND, MAKEWPARAM(V::kPort, EN_CHANGE), 0);
  ASSERT_TRUE(dlg_->ApplyPages());
  // The number passed on tells whether a value that needs a restart has changed: 1 for the new
  // relay port, 0 for the other page, which was edited but still holds its old port.
  EXPECT_EQ(main_->calls, "ApplyLocalSettings;ReloadTransSet(1);ApplyLocalSettings;ApplyVaultServerSet(0);");
  EXPECT_EQ(IniValue(main_->file.Path(), "TRANSSET", "RelayHubPort"), "5123");
  EXPECT_EQ(IniValue(main_->file.Path(), "TRANSSET", "RelayHubIp"), "0.0.0.0");
  EXPECT_EQ(IniValue(main_->file.Path(), "TRANSSET", "TransMultiIp"), "234.5.6.7");
  // Builds the expected file: a name padded with zeros to 32 bytes, three little-endian 32-bit
  // numbers and 32 zero bytes, 76 in all. Two such records cover S1's cameras 0 and 1, with 0 for
  // the cleared box and 1 for the ticked one. S2's camera has no record.
  const std::string want = vx::testing::CommandOutputIfOk(
      "python3 -c \"import struct,sys; sys.stdout.write(b''.join(struct.pack('<32sIII32x', s, c, 0, 1) "
      "for s, c in ((b'S1', 0), (b'S1', 1))).hex())\"");
  const std::string got = vx::testing::CommandOutputIfOk(
      "python3 -c \"import sys; print(open(sys.argv[1], 'rb').read().hex(), end='')\" " +
      main_->stores->PathOf(devices::kTransSetFile));
  // Two empty outputs would compare as equal, so the expected bytes must be there before they are
  // compared.
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(got, want);
}

// A language chosen earlier is the one the general page shows when opened again, and an Apply
// of another field keeps it.
TEST_F(LocalSetDlgTest, ReopenSelectsTheStoredLanguageAndApplyKeepsIt) {
  // The same folder that SetUp gave to the main window, so LocalSet.ini below is the file the new
  // one starts from.
  const std::string folder = dir_.Path() + "/";
  ASSERT_EQ(::mkdir((folder + "Language").c_str(), 0700), 0);
  ASSERT_TRUE(vx::WriteProfileString(folder + "Language/Multi_eng.ini", "Language", "Language", "English"));
  ASSERT_TRUE(vx::WriteProfileString(folder + "Language/Multi_eng.ini", "Language", "LangID", "0x0409"));
  ASSERT_TRUE(vx::WriteProfileString(folder + "Language/Multi_ch.ini", "Language", "Language", "Chinese"));
  ASSERT_TRUE(vx::WriteProfileString(folder + "Language/Multi_ch.ini", "Language", "LangID", "0x0804"));
  ASSERT_TRUE(vx::WriteProfileString(folder + "LocalSet.ini", "LANGUAGE", "LangID", "0x0804"));
  // The new main window has to be made after the keys are written, so that it starts with the
  // stored language. No dialog is open yet that could still refer to the old one.
  main_ = std::make_unique<FakeMain>(folder);  // the client started again over that file
  Open();
  CComboBox* languages = Combo(G::kLanguage);
  ASSERT_EQ(languages->GetCount(), 3);
  // Without a selection the index would be -1, which is no entry to ask for its data. The test
  // stops here in that case.
  ASSERT_GE(languages->GetCurSel(), 0);
  EXPECT_EQ(languages->GetItemData(languages->GetCurSel()), 0x0804u);
  page_->CheckDlgButton(G::kConnectOnStart, BST_CHECKED);
  Click(*page_, G::kConnectOnStart);
  ASSERT_TRUE(dlg_->ApplyPages());
  // The identifier stays in its hexadecimal form with the leading zero, not as the decimal 2052.
  EXPECT_EQ(IniValue(main_->file.Path(), "LANGUAGE", "LangID"), "0x0804");
  EXPECT_EQ(main_->settings.lang_id, 0x0804);
}

// A page whose file cannot be written says so once; OK leaves the dialog open with the edit,
// and the channels are not given a buffer count the file does not hold.
TEST_F(LocalSetDlgTest, APageThatCannotSaveSaysSoOnceAndOKKeepsTheDialogOpen) {
  // Read-only: the settings can still be loaded, but saving the page fails.
  ASSERT_EQ(::chmod(main_->file.Path().c_str(), 0400), 0);
  std::vector<std::u16string> shown;
  CDialog::SetMessageBoxHook([&](const std::u16string& text, const std::u16string&, UINT) {
    shown.push_back(text);
    return IDOK;
  });
  // Open() is not used here because DoModal creates the dialog itself. Its pages are therefore
  // fetched inside the hook.
  dlg_ = std::make_unique<CLocalSetDlg>(*main_, nullptr);
  bool open_after_ok = false;
  // Takes the place of the modal loop: it presses the buttons as a user would, and the number it
  // returns becomes the result of DoModal.
  CDialog::SetModalHook([&](CDialog& d) -> intptr_t {
    page_ = static_cast<G*>(dlg_->Pages().front().get());
    page_->CheckDlgButton(G::kConnectOnStart, BST_CHECKED);
    Click(*page_, G::kConnectOnStart);
    Click(d, IDOK);
    // Only noted here, because the second OK below closes the dialog. The value is checked once
    // DoModal has returned.
    open_after_ok = d.IsCreated();
    EXPECT_TRUE(page_->Modified());
    EXPECT_EQ(page_->IsDlgButtonChecked(G::kConnectOnStart), UINT(BST_CHECKED));
    EXPECT_TRUE(ApplyEnabled());
    // Writable again: the same OK saves the kept edit and closes.
    EXPECT_EQ(::chmod(main_->file.Path().c_str(), 0600), 0);
    Click(d, IDOK);
    // The result tells whether the second OK closed the dialog: IDCANCEL would mean that it was
    // still open.
    return d.IsCreated() ? IDCANCEL : IDOK;
  });
  const intptr_t result = dlg_->DoModal();
  // TearDown does not clear this hook, and it refers to locals of this test.
  CDialog::SetModalHook({});
  EXPECT_TRUE(open_after_ok);
  // One message for two presses of OK: the first failed and said so, the second saved in silence.
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], u"General: not saved (the file or store could not be written); its changes are kept");
  EXPECT_EQ(result, IDOK);
  // Each call appears once. The failed save made none, so the main window never got values that
  // the file does not hold.
  EXPECT_EQ(main_->calls, "ApplyBufferCount(-1);ApplyLocalSettings;ReloadLanguage;");
  EXPECT_EQ(IniValue(main_->file.Path(), "GENERAL", "ConnectOnStart"), "1");
}

// A page that refuses stops only itself: the later pages are saved, and the one message names
// the page that refused.
TEST_F(LocalSetDlgTest, ARefusingPageIsNamedAndTheLaterPagesAreStillSaved) {
  Open();
  std::vector<std::u16string> shown;
  CDialog::SetMessageBoxHook([&](const std::u16string& text, const std::u16string&, UINT) {
    shown.push_back(text);
    return IDOK;
  });
  auto* alarm = PageOf<CLocalSetAlarmDlg>();
  // 5 is below the limit of 10, so the alarm page refuses, while the port typed below is a valid
  // edit on a later page.
  alarm->SetDlgItemText(CLocalSetAlarmDlg::kEmailInterval, u"5");
  alarm->SendMessage(WM_COMMAND, MAKEWPARAM(CLocalSetAlarmDlg::kEmailInterval, EN_CHANGE), 0);
  auto* vault = PageOf<CLocalSetVaultServerDlg>();
  vault->SetDlgItemText(CLocalSetVaultServerDlg::kPort, u"6100");
  vault->SendMessage(WM_COMMAND, MAKEWPARAM(CLocalSetVaultServerDlg::kPort, EN_CHANGE), 0);
  EXPECT_FALSE(dlg_->ApplyPages());
  EXPECT_EQ(shown, std::vector<std::u16string>{u"Alarm: unvalid input"});
  // Nothing from the refused alarm page is in the list, as ApplyPrerecordToDevices is missing. The
  // 1 stands for the changed port.
  EXPECT_EQ(main_->calls, "ApplyLocalSettings;ApplyVaultServerSet(1);");
  EXPECT_EQ(IniValue(main_->file.Path(), "VAULTSERVERSET", "VaultServerPort"), "6100");
  // Apply stays enabled because the alarm page still holds an edit that was not saved.
  EXPECT_TRUE(ApplyEnabled());
}

// The two service pages open on what the services run with, not on a file changed since.
TEST_F(LocalSetDlgTest, ServicePagesShowTheRunningValues) {
  main_->settings.trans.max_user_count = 9;
  main_->settings.vault.vault_server_port = 6200;
  // The file now says 3 and 7000 while the settings in memory say 9 and 6200, so the texts below
  // show which of the two a page reads.
  ASSERT_TRUE(vx::WriteProfileString(main_->file.Path(), "TRANSSET", "MaxUserCount", "3"));
  ASSERT_TRUE(vx::WriteProfileString(main_->file.Path(), "VAULTSERVERSET", "VaultServerPort", "7000"));
  Open();
  EXPECT_EQ(PageOf<CLocalSetTransDlg>()->GetDlgItemText(CLocalSetTransDlg::kMaxUsers), u"9");
  EXPECT_EQ(PageOf<CLocalSetVaultServerDlg>()->GetDlgItemText(CLocalSetVaultServerDlg::kPort), u"6200");
}

// "bmp" greys the quality field with its label and range; "jpg" brings them back.
TEST_F(LocalSetDlgTest, QualityFieldAndItsLabelFollowTheSnapshotType) {
  Open();
  // "bmp" comes twice, so that greying is also checked after the fields have been enabled again.
  for (auto [radio, enabled] : {std::pair{int(G::kBmp), false}, std::pair{int(G::kJpg), true}, std::pair{int(G::kBmp), false}}) {
    // Both radio buttons are set by hand, since the notification sent by Click does not clear the
    // other one.
    page_->CheckDlgButton(G::kBmp, radio == G::kBmp ? BST_CHECKED : BST_UNCHECKED);
    page_->CheckDlgButton(G::kJpg, radio == G::kJpg ? BST_CHECKED : BST_UNCHECKED);
    Click(*page_, radio);
    for (int id : {int(G::kQuality), int(G::kQualityLabel), int(G::kQualityRange)})
      EXPECT_EQ(page_->GetDlgItem(id)->IsWindowEnabled(), enabled) << radio << " " << id;
  }
}

TEST_F(LocalSetDlgTest, AlarmSoundBrowsedForAndPlayedOnce) {
  using A = CLocalSetAlarmDlg;
  const std::string wav = dir_.File("ring.wav");
  // Writes one second of silence: 16000 bytes at 2 bytes a sample are 8000 samples, played at 8000
  // a second.
  ASSERT_EQ(std::system(("python3 -c \"import wave,sys; w = wave.open(sys.argv[1], 'wb'); w.setnchannels(1); "
                         "w.setsampwidth(2); w.setframerate(8000); w.writeframes(bytes(16000)); w.close()\" " + wav).c_str()), 0);
  // Two channels give two sound rows, and the test works on the second one, index 1.
  main_->AddServer("S1", 2);
  Open();
  auto* alarm = PageOf<A>();
  const std::u16string before = alarm->GetDlgItemText(A::kSoundPath + 1);
  // Returning false stands for Cancel: the path must stay, and the page must not count as
  // modified.
  vx::ui::testing::SetFileDialogHook([](CFileDialogWnd&) { return false; });
  Click(*alarm, A::kSoundBrowse + 1);
  EXPECT_EQ(alarm->GetDlgItemText(A::kSoundPath + 1), before);
  EXPECT_FALSE(alarm->Modified());
  // Reports the file as the current one, the way a click in the list does, and then accepts the
  // dialog.
  vx::ui::testing::SetFileDialogHook([&](CFileDialogWnd& w) {
    w.CurrentChanged(QString::fromStdString(wav));
    return true;
  });
  Click(*alarm, A::kSoundBrowse + 1);
  EXPECT_EQ(alarm->GetDlgItemText(A::kSoundPath + 1), vx::Utf8ToWide(wav));
  EXPECT_TRUE(alarm->Modified());
  // Browsing again starts with the row's file, in its folder.
  QString shown_folder, shown_file;
  // Looks at what the dialog starts with and cancels it, so the row keeps the path chosen before.
  vx::ui::testing::SetFileDialogHook([&](CFileDialogWnd& w) {
    shown_folder = w.directory().absolutePath();
    shown_file = w.selectedFiles().value(0);
    return false;
  });
  Click(*alarm, A::kSoundBrowse + 1);
  EXPECT_EQ(shown_folder.toStdString(), std::filesystem::path(wav).parent_path().string());
  EXPECT_EQ(shown_file.toStdString(), wav);
  EXPECT_EQ(alarm->GetDlgItemText(A::kSoundPath + 1), vx::Utf8ToWide(wav)) << "Cancel keeps the path";
  ASSERT_NE(alarm->Sound(), nullptr);
  Click(*alarm, A::kPlayButtons[1]);
  ASSERT_NE(alarm->Sound()->ring(), nullptr);
  EXPECT_TRUE(alarm->Sound()->ring()->IsPlaying());
  // Once, not looping: the ring stops at its end.
  Sound().Advance(16000);
  EXPECT_FALSE(alarm->Sound()->ring()->IsPlaying());
  // Play on an empty row stops what plays and plays nothing.
  Click(*alarm, A::kPlayButtons[1]);
  // Playing again first makes sure that the silence below comes from the press on the empty row,
  // and not from a ring that had ended already.
  EXPECT_TRUE(alarm->Sound()->ring()->IsPlaying());
  alarm->SetDlgItemText(A::kSoundPath, u"");
  Click(*alarm, A::kPlayButtons[0]);
  // Either no ring at all or one that is not playing counts as silence.
  EXPECT_FALSE(alarm->Sound()->ring() && alarm->Sound()->ring()->IsPlaying());
  ASSERT_TRUE(dlg_->ApplyPages());
  EXPECT_EQ(main_->settings.alarm.sound_files[1], vx::Utf8ToWide(wav));
}

TEST_F(LocalSetDlgTest, CancelAfterApplyKeepsWhatWasApplied) {
  Open();
  page_->CheckDlgButton(G::kConnectOnStart, BST_CHECKED);
  Click(*page_, G::kConnectOnStart);
  Click(*dlg_, kApplyButton);
  const std::string applied = IniValue(main_->file.Path(), "GENERAL", "ConnectOnStart");
  EXPECT_EQ(applied, "1");
  page_->CheckDlgButton(G::kShowSnapshot, BST_CHECKED);
  Click(*page_, G::kShowSnapshot);
  // Cleared so that the empty string below speaks for Cancel alone, without the calls of the Apply
  // before it.
  main_->calls.clear();
  Click(*dlg_, IDCANCEL);
  EXPECT_EQ(main_->calls, "");
  EXPECT_EQ(IniValue(main_->file.Path(), "GENERAL", "ConnectOnStart"), "1");
  EXPECT_EQ(main_->settings.general.connect_on_start, 1);
  // The second edit was never applied, so it is lost with the dialog, while the first stays both
  // in the file and in the settings.
  EXPECT_EQ(main_->settings.general.show_snapshot, 0);
}

TEST_F(LocalSetDlgTest, UsersPageRightsFollowTheirRulesAndApplyWaitsForTheAdministratorsPassword) {
  using U = CLocalSetUserDlg;
  // Set before Open(), so that the page is built for an administrator.
  main_->administrator = true;
  std::u16string shown;
  CDialog::SetMessageBoxHook([&](const std::u16string& text, const std::u16string&, UINT) {
    shown = text;
    return IDOK;
  });
  Open();
  auto* users = PageOf<U>();
  ShowTab(1);
  ASSERT_EQ(dlg_->Sheet().ShownPage(), users);
  // An empty store: "admin", every right ticked and disabled, not deletable.
  ASSERT_EQ(users->Accounts().GetItemCount(), 1);
  EXPECT_EQ(users->Accounts().GetItemText(0, 0), u"admin");
  ASSERT_NE(users->Accounts().GetImageList(LVSIL_SMALL), nullptr);
  EXPECT_FALSE(vx::ui::LoadSkinIcon(U::kUserIcon).isNull());
  EXPECT_EQ(users->Accounts().GetImageList(LVSIL_SMALL)->Image(0).convertToFormat(QImage::Format_ARGB32),
            SmallSkinIcon(U::kUserIcon).convertToFormat(QImage::Format_ARGB32));
  for (int n = 0; n < devices::kRightCount; ++n) {
    EXPECT_EQ(users->Rights().GetCheck(n), BST_CHECKED) << n;
    EXPECT_FALSE(users->Rights().IsEnabled(n)) << n;
  }
  EXPECT_FALSE(users->GetDlgItem(U::kDelete)->IsWindowEnabled());
  users->SetDlgItemText(U::kName, u"op");
  users->SetDlgItemText(U::kPassword, u"p1");
  users->SetDlgItemText(U::kConfirm, u"p1");
  Click(*users, U::kAdd);
  // Add selects the new account and empties the password field, so the name and ticks that follow
  // belong to "op", row 1.
  ASSERT_EQ(users->Accounts().GetItemCount(), 2);
  EXPECT_EQ(users->Accounts().GetSelectedItem(), 1);
  EXPECT_EQ(users->GetDlgItemText(U::kPassword), u"");
  EXPECT_TRUE(ApplyEnabled());
  // The new account took the rights shown (the administrator's: all). The user's ticks:
  // "login device" off clears and closes 8 and 10 and clears 1; on, it opens 8 and 10 again;
  // every tick is stored at once.
  QWidget* view = static_cast<QListWidget*>(users->Rights().GetWidget())->viewport();
  // A list's items get their mouse events through its viewport, so the presses are sent there and
  // not to the list widget.
  auto tick = [&](int bit) { QTest::mouseClick(view, Qt::LeftButton, {}, Centre(users->Rights().CheckBoxRect(bit))); };
  EXPECT_TRUE(users->Rights().IsEnabled(8));
  tick(6);
  // One click on right 6 clears four ticks: its own and those of 8, 10 and 1.
  for (int bit : {8, 10, 1, 6}) EXPECT_EQ(users->Rights().GetCheck(bit), BST_UNCHECKED) << bit;
  EXPECT_FALSE(users->Rights().IsEnabled(8));
  EXPECT_FALSE(users->Rights().IsEnabled(10));
  tick(8);  // closed: no change
  EXPECT_EQ(users->Rights().GetCheck(8), BST_UNCHECKED);
  // Ticking 6 again only opens 8 and 10. It does not bring back the ticks of 8, 10 or 1, as the
  // stored rights show at the end.
  tick(6);
  EXPECT_TRUE(users->Rights().IsEnabled(8));
  tick(3);
  // A duplicate name is refused with 231.
  users->SetDlgItemText(U::kName, u"admin");
  Click(*users, U::kAdd);
  EXPECT_EQ(shown, u"the user already exists!");
  // The administrator has no password yet: Apply stops with 118 and shows that account.
  shown.clear();
  EXPECT_FALSE(dlg_->ApplyPages());
  EXPECT_EQ(shown, u"User: Password can't be empty!");
  EXPECT_EQ(users->Accounts().GetSelectedItem(), 0);
  // The refusal holds back the whole page: "op" is complete, but no file is written until the
  // administrator's password is there too.
  EXPECT_FALSE(vx::FileExists(main_->stores->PathOf(devices::kUsersFile)));
  users->SetDlgItemText(U::kPassword, u"secret-1");
  users->SetDlgItemText(U::kConfirm, u"secret-1");
  // The refused Apply left row 0 selected, so Edit gives the typed password to "admin".
  Click(*users, U::kEdit);
  ASSERT_TRUE(dlg_->ApplyPages());
  const std::string out = vx::testing::CommandOutputIfOk(
      "python3 " VX_STORE_READER " users " + main_->stores->PathOf(devices::kUsersFile));
  // "op" started with all the rights, then lost 1, 8 and 10 through right 6, and 3 by its own
  // click. From 0 to 16 that leaves the thirteen listed. The administrator's record has level 1
  // and an empty list.
  EXPECT_EQ(out, "[{\"user\": \"admin\", \"level\": 1, \"rights\": [], \"encoding\": 1}, "
                 "{\"user\": \"op\", \"level\": 0, \"rights\": [0, 2, 4, 5, 6, 7, 9, 11, 12, 13, 14, 15, 16], "
                 "\"encoding\": 1}]\n");
}

TEST_F(LocalSetDlgTest, AnOperatorChangesOnlyHisOwnPasswordOnTheUsersPage) {
  using U = CLocalSetUserDlg;
  {
    // Fills the store through the model itself, acting as the administrator. "admin" gets its
    // password first, because Apply refuses an administrator without one. The model is gone before
    // the dialog opens the store.
    UsersModel seed(*main_->stores, {u"admin", true});
    seed.Load();
    seed.password = seed.confirm = u"a1";
    ASSERT_EQ(seed.Edit(), 0);
    seed.name = u"op";
    seed.password = seed.confirm = u"o1";
    ASSERT_EQ(seed.Add(), 0);
    ASSERT_EQ(seed.Apply(), 0);
  }
  Open();
  auto* users = PageOf<U>();
  ASSERT_EQ(users->Accounts().GetItemCount(), 2);
  // Row 0 is the administrator, where everything is closed. Row 1 is the operator's own account:
  // password and Edit are open, while the name, Add, Delete and the rights stay closed.
  struct Case {
    int account;
    bool name, edit, remove;
  } cases[] = {{0, false, false, false}, {1, false, true, false}};
  for (const Case& c : cases) {
    users->Accounts().SelectItem(c.account);
    EXPECT_EQ(users->GetDlgItem(U::kName)->IsWindowEnabled(), c.name) << c.account;
    EXPECT_EQ(users->GetDlgItem(U::kAdd)->IsWindowEnabled(), c.name) << c.account;
    EXPECT_EQ(users->GetDlgItem(U::kEdit)->IsWindowEnabled(), c.edit) << c.account;
    EXPECT_EQ(users->GetDlgItem(U::kPassword)->IsWindowEnabled(), c.edit) << c.account;
    EXPECT_EQ(users->GetDlgItem(U::kDelete)->IsWindowEnabled(), c.remove) << c.account;
    EXPECT_EQ(users->GetDlgItemText(U::kPassword), u"") << c.account;
    for (int n = 0; n < devices::kRightCount; ++n) EXPECT_FALSE(users->Rights().IsEnabled(n)) << n;
  }
}

// The eight pages as the window system draws them: each grab shows its page's own controls (the
// Xvfb check compares them with the offscreen ones).
// Every tab lies whole inside the sheet, rows below rows, and the page starts below the last row.
TEST_F(LocalSetDlgTest, EveryTabLiesWholeInsideTheSheet) {
  Open();
  dlg_->ShowWindow(SW_SHOW);
  CTabSheet& sheet = dlg_->Sheet();
  ASSERT_EQ(8, sheet.GetItemCount());
  CRect client, tab, page;
  sheet.GetClientRect(&client);
  int lowest = 0;
  for (int i = 0; i < sheet.GetItemCount(); ++i) {
    ASSERT_TRUE(sheet.GetItemRect(i, &tab));
    // The tab must end at least two pixels before the sheet's right edge; touching the edge is not
    // enough.
    EXPECT_LE(tab.right, client.right - 2) << vx::WideToUtf8(sheet.GetItemText(i));
    EXPECT_GE(tab.left, client.left) << i;
    lowest = std::max(lowest, int(tab.bottom));
  }
  sheet.ShownPage()->GetWindowRect(&page);
  // GetWindowRect gives screen coordinates, while the tab rectangles count from the sheet's
  // corner. Without this conversion the two could not be compared.
  sheet.ScreenToClient(&page);
  EXPECT_GT(page.top, lowest);
}

TEST_F(LocalSetDlgTest, GrabsOfTheEightPages) {
  vx::testing::TempFolder home;
  const char* saved = std::getenv("VEXA_HOME");
  const std::string old = saved ? saved : "";
  setenv("VEXA_HOME", home.Path().c_str(), 1);
  // One mapped drive with the fixed space below, so the record page does not depend on the disks
  // of the machine.
  std::ofstream(home.File(vx::kRecordDiskMapFile)) << "[Disks]\nC=/\n";
  vx::SetRecordDriveSpaceHookForTesting([](char, const std::string&, vx::u64& f, vx::u64& t) {
    f = 300ull << 20, t = 1200ull << 20;
    return true;
  });
  // Paths that do not name the test's folder: the two runs compared have their own.
  ASSERT_TRUE(vx::WriteProfileString(main_->file.Path(), "GENERAL", "LogFilePath", "/srv/vexa/Log/"));
  for (const char* key : {"SoundFile1", "SoundFile2"})
    ASSERT_TRUE(vx::WriteProfileString(main_->file.Path(), "ALARMSET", key, "/srv/vexa/alert.wav"));
  main_->AddServer("S1", 2);
  Open();
  // A fixed size, so that the pictures of separate runs can be laid over each other.
  dlg_->MoveWindow(0, 0, 560, 430);
  ASSERT_EQ(dlg_->Sheet().GetItemCount(), 8);
  std::vector<std::uintptr_t> pictures;
  for (int i = 0; i < 8; ++i) {
    ShowTab(i);
    ASSERT_EQ(dlg_->Sheet().ShownPage(), dlg_->Pages()[std::size_t(i)].get()) << i;
    const QImage shot = vx::ui::testing::GrabWindow(dlg_->GetWidget(), "local_set_" + std::to_string(i + 1));
    EXPECT_EQ(dlg_->GetWidget()->size(), shot.size());
    // Each page draws something of its own: no two grabs are alike.
    const std::uintptr_t key = std::uintptr_t(qHash(QByteArray(reinterpret_cast<const char*>(shot.constBits()), shot.sizeInBytes())));
    EXPECT_EQ(std::find(pictures.begin(), pictures.end(), key), pictures.end()) << i;
    pictures.push_back(key);
  }
  // Put back by hand, since TearDown clears only the dialog and message hooks.
  vx::SetRecordDriveSpaceHookForTesting({});
  if (saved) setenv("VEXA_HOME", old.c_str(), 1);
  else unsetenv("VEXA_HOME");
}

}  // namespace
}  // namespace local_settings
