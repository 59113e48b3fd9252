// The remote files window over a scripted device: a search shown in the list, a held search
// that leaves the window's thread running, and the record server's fields kept in LocalSet.ini.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "client_base/lang_file.h"
#include "devices/stores.h"
#include "grab_window.h"
#include "popup_menu.h"
#include "process_events_until.h"
#include "remote_play_dlg.h"
#include "servers_dlg.h"
#include "settings/local_settings.h"
#include "skin_home.h"
#include "skin_loaders.h"
#include "stub_main_window.h"
#include "temp_folder.h"
#include "test_device.h"
#include "ui_resources/client_resources.h"
#include "vx/clock.h"

namespace local_files {
namespace {

using namespace vx::ui;
using devices::testing::ScriptedFile;
using devices::testing::TestDevice;
using vx::ui::testing::ProcessEventsUntil;

// The main window as the remote files window sees it: one server "dvr" of a scripted device.
class FakeMain final : public app_windows::testing::StubMainWindow {
 public:
  FakeMain(const std::string& folder)
      : stores(folder, std::make_shared<devices::SecretBox>(devices::SecretKey{3})), file(folder, &stores) {
    // Both records are zeroed first, so the names and ids that are not set here are empty.
    devices::ServerRecord group{}, server{};
    group.kind = devices::kKindGroup;
    server.kind = devices::kKindServer;
    devices::SetFieldText(server.name, 18, u"dvr");
    devices::SetFieldText(server.user, 18, u"admin");
    // The inner Add runs first and gives the group's node, under which the server is placed; node
    // keeps the server, which Open hands to the dialog.
    node = tree.Add(tree.Add(nullptr, group), server);
    stores.SetLogSink([](const std::string&) {});
  }
  app_windows::Node* FindServerNodeByName(const std::u16string& name) override {
    return name == u"dvr" ? node : nullptr;
  }
  // Whichever node is asked for, the one scripted device is returned. It is shared, so a test can
  // hold its calls and read them back while the window uses it.
  std::shared_ptr<devices::CDevice> GetNodeDevice(app_windows::Node*) override { return device; }
  const settings::LocalSettingsFile* SettingsFile() override { return &file; }
  devices::ClientStores* Stores() override { return &stores; }

  // The order of the members matters: the host refers to the clock, the device to the host, and
  // the settings file further down to stores.
  vx::VirtualClock clock;
  devices::testing::RecordingHost host{clock};
  std::shared_ptr<TestDevice> device = std::make_shared<TestDevice>(host, false, u"dvr");
  devices::ServerTree tree;
  app_windows::Node* node = nullptr;
  devices::ClientStores stores;
  settings::LocalSettingsFile file;
};

class RemotePlayDlgTest : public ::testing::Test {
 protected:
  static inline std::filesystem::path home_;
  static void SetUpTestSuite() {
    home_ = vx::ui::testing::MakeSkinHome("client/local/files");
    vx::RegisterResources(vx::ui::ClientResources());  // the built-in skin, as the client has it
    GlobalLangFile().Load(vx::ui::testing::GrabLanguageFile(VX_ENGLISH_FILE).c_str());
    RegisterRemotePlayTemplate();
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(home_); }
  void SetUp() override { main = std::make_unique<FakeMain>(folder.Path() + "/"); }
  void TearDown() override {
    // The dialog refers to *main, so it is destroyed here, before the fixture's members go. It is
    // null in tests that never call Open.
    if (dialog) dialog->DestroyWindow();
    dialog.reset();
  }
  void Open() {
    dialog = std::make_unique<CRemotePlayDlg>(*main);
    // The server is set before Create, so its name is there to be shown when the window first
    // appears.
    dialog->SetServer(main->node);
    ASSERT_TRUE(dialog->Create(nullptr));
    dialog->ShowWindow(SW_SHOW);
    QApplication::processEvents();
  }
  // SendMessage returns after the click has been handled, so what the handler changes directly can
  // be checked on the next line; results from the device need ProcessEventsUntil.
  void Click(int id) { dialog->SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
  std::u16string Status() { return dialog->GetDlgItemText(CRemotePlayDlg::kStatus); }
  bool Enabled(int id) { return dialog->GetDlgItem(id)->IsWindowEnabled(); }

  vx::testing::TempFolder folder;
  std::unique_ptr<FakeMain> main;
  std::unique_ptr<CRemotePlayDlg> dialog;
};

TEST_F(RemotePlayDlgTest, ASearchFillsTheListAndItsColumns) {
  // A row holds channel, name, size in bytes and length in milliseconds: 1572864 bytes are 1.5 MB
  // and 3723500 ms are 1 h 2 min 3.5 s. The second length, 100 hours, checks that hours are not
  // wrapped at a day.
  main->device->remote_files = {{0, "/hdd/CH01/08_00_00.asf", 1572864, 3723500},
                                {0, "/hdd/CH01/09_00_00.asf", 3u << 20, 360000000}};
  Open();
  EXPECT_EQ(u"dvr", dialog->GetDlgItemText(CRemotePlayDlg::kServerName));
  EXPECT_FALSE(Enabled(CRemotePlayDlg::kServerIp));  // until the record server is ticked
  EXPECT_FALSE(Enabled(CRemotePlayDlg::kPlay));
  Click(CRemotePlayDlg::kSearch);
  // Compared with text 138 of the loaded language file and not with English words, so the test
  // holds in another language too.
  ASSERT_TRUE(ProcessEventsUntil([&] { return Status() == vx::ui::GetLangText(138); }, 30000));
  CListCtrl& list = dialog->Files();
  ASSERT_EQ(2, list.GetItemCount());
  EXPECT_EQ(u"/hdd/CH01/08_00_00.asf", list.GetItemText(0, 0));
  EXPECT_EQ(u"1.50", list.GetItemText(0, 1));
  EXPECT_EQ(u"01:02:03", list.GetItemText(0, 2));
  EXPECT_EQ(u"100:00:00", list.GetItemText(1, 2));
  // Enter does not close the window.
  dialog->SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  EXPECT_TRUE(dialog->IsWindowVisible());
  // Another channel empties the list.
  Click(CRemotePlayDlg::kChannel1 + 1);
  EXPECT_EQ(0, list.GetItemCount());
}

TEST_F(RemotePlayDlgTest, AHeldSearchLeavesTheWindowRunning) {
  Open();
  // Set before the click, or the search could be past this call by the time the hold is in place.
  main->device->HoldNextCall("ServerFindFile");
  Click(CRemotePlayDlg::kSearch);
  // From here the search is known to be inside the device's call, so the checks below describe a
  // search under way and not one that has already ended.
  ASSERT_TRUE(main->device->WaitHeld());
  EXPECT_EQ(u"searching......", Status());
  EXPECT_FALSE(Enabled(CRemotePlayDlg::kSearch));
  // A timer of the window's thread fires while the device holds the search.
  bool fired = false;
  // The timer fires only if the event loop turns, so a search that blocked the window's thread
  // would leave fired false.
  QTimer::singleShot(50, [&] { fired = true; });
  EXPECT_TRUE(ProcessEventsUntil([&] { return fired; }, 30000));
  // The held call must be let go before the wait, since the search cannot finish while the device
  // keeps it.
  main->device->ReleaseHeld();
  ASSERT_TRUE(ProcessEventsUntil([&] { return Status() == vx::ui::GetLangText(138); }, 30000));
  EXPECT_TRUE(Enabled(CRemotePlayDlg::kSearch));
}

TEST_F(RemotePlayDlgTest, GrabWhileARowsMenuPlaysTheFile) {
  main->device->remote_files = {{0, "/hdd/CH01/08_00_00.asf", 1572864, 3723500}};
  Open();
  Click(CRemotePlayDlg::kSearch);
  ASSERT_TRUE(ProcessEventsUntil([&] { return Status() == vx::ui::GetLangText(138); }, 30000));
  std::vector<std::u16string> shown;
  // The hook answers in place of a user: it notes the items' texts and returns the command to run,
  // here play. The default item is added last with a prefix, so one comparison covers the items,
  // their order and the default.
  SetPopupMenuHook([&](QMenu& menu) {
    for (QAction* action : menu.actions()) shown.push_back(action->text().toStdU16String());
    if (menu.defaultAction()) shown.push_back(u"default " + menu.defaultAction()->text().toStdU16String());
    return u32(CRemotePlayDlg::kMenuPlay);
  });
  // The right click selects the row it hits, then offers its menu.
  CListCtrl& list = dialog->Files();
  // Half a row's height is added so that the click lands inside the first row and not on its edge;
  // the selection checked below confirms which row was hit.
  QTest::mouseClick(list.GetWidget(), Qt::RightButton, {}, QPoint(10, 20 + list.RowHeight() / 2));
  // Cleared at once, because the hook captures shown by reference and must not outlive this test.
  SetPopupMenuHook(nullptr);
  // The menu's words in the loaded language (English unless a grab check chose another).
  const std::u16string play = GetMenuLangText(MenuItem::Command(CRemotePlayDlg::kMenuPlay, u"play"), "IDR_REMOTEFILE_MENU", "01");
  const std::u16string download =
      GetMenuLangText(MenuItem::Command(CRemotePlayDlg::kMenuDownload, u"download"), "IDR_REMOTEFILE_MENU", "02");
  // Three texts are expected from a menu of two items, as the hook adds the default one again.
  EXPECT_EQ((std::vector<std::u16string>{play, download, u"default " + play}), shown);
  EXPECT_EQ(0, list.GetSelectedItem());
  ASSERT_TRUE(ProcessEventsUntil([&] { return dialog->Session().View().playing; }, 30000));
  EXPECT_TRUE(main->device->WaitCall("PlayFileByName"));
  // The buttons' skin icons follow the playback.
  EXPECT_FALSE(LoadSkinIcon(CRemotePlayDlg::kIconPause).isNull());
  // The play button doubles as pause, so it carries the pause icon while a file plays and gets the
  // play icon back after Stop.
  EXPECT_EQ(u32(CRemotePlayDlg::kIconPause), dialog->ButtonIcon(CRemotePlayDlg::kPlay));
  EXPECT_EQ(u32(CRemotePlayDlg::kIconSound), dialog->ButtonIcon(CRemotePlayDlg::kSound));
  EXPECT_EQ(u32(CRemotePlayDlg::kIconCapture), dialog->ButtonIcon(CRemotePlayDlg::kSnapshot));
  // Puts the focus on the list and lets the events run, so that the picture grabbed next shows a
  // settled window.
  dialog->Files().SetFocus();
  QApplication::processEvents();
  EXPECT_FALSE(vx::ui::testing::GrabWindow(dialog->GetWidget(), "remote_files_playing").isNull());
  Click(CRemotePlayDlg::kStop);
  EXPECT_EQ(u32(CRemotePlayDlg::kIconPlay), dialog->ButtonIcon(CRemotePlayDlg::kPlay));
}

TEST_F(RemotePlayDlgTest, TheRecordServerFieldsAreKeptWithoutAClearPassword) {
  Open();
  dialog->CheckDlgButton(CRemotePlayDlg::kUseServer, 1);
  Click(CRemotePlayDlg::kUseServer);
  EXPECT_TRUE(Enabled(CRemotePlayDlg::kServerIp));
  // An empty address makes StartSearch give up, but only after it has saved the fields, which is
  // what the rest of the test reads.
  dialog->SetDlgItemText(CRemotePlayDlg::kServerIp, u"");
  dialog->SetDlgItemText(CRemotePlayDlg::kServerPassword, u"vault-pass");
  EXPECT_FALSE(dialog->StartSearch());  // no address: nothing starts, the fields are kept
  std::string ini;
  std::ifstream in(main->file.Path());
  // The empty braces stand for the end iterator, so the whole file is read.
  ini.assign(std::istreambuf_iterator<char>(in), {});
  EXPECT_NE(std::string::npos, ini.find("[SEARCHSERVER]"));
  EXPECT_EQ(std::string::npos, ini.find("vault-pass"));
  // Together with the check before it: the password is not readable in the file, yet loading gives
  // it back whole.
  EXPECT_EQ(u"vault-pass", main->file.LoadSearchServer().password);
}

TEST_F(RemotePlayDlgTest, ThePickerChoosesOnlyAServer) {
  // ServerGroup.cfg: a group with two servers.
  devices::ServerTree stored;
  devices::ServerRecord g{}, a{}, b{};
  g.kind = devices::kKindGroup, a.kind = b.kind = devices::kKindServer;
  // An id fills exactly 32 bytes and is copied without a terminator. The servers carry the group's
  // id as parent_id, which ties them to it in the saved file.
  std::memcpy(g.id, "00000000000000000000000000000001", 32);
  std::memcpy(a.id, "00000000000000000000000000000002", 32);
  std::memcpy(b.id, "00000000000000000000000000000003", 32);
  std::memcpy(a.parent_id, g.id, 32);
  std::memcpy(b.parent_id, g.id, 32);
  g.encoding = a.encoding = b.encoding = 1;
  devices::SetFieldText(g.name, 18, u"hall");
  devices::SetFieldText(a.name, 18, u"dvr");
  devices::SetFieldText(b.name, 18, u"gate");
  devices::ServerTree::Node* group = stored.Add(nullptr, g);
  stored.Add(group, a);
  stored.Add(group, b);
  // Saved through the same stores that the picker is given below, so it reads this tree back from
  // disk.
  ASSERT_TRUE(devices::SaveServerGroup(main->stores, stored));
  RegisterServersTemplate();
  struct Case {
    const char* what;
    const char16_t* select;  // null: the group
    const char16_t* chosen;
  };
  // Both cases start with dvr as the current server. Selecting gate changes the choice to gate;
  // selecting the group is not a choice, so OK leaves dvr.
  for (const Case& c : {Case{"a server", u"gate", u"gate"}, Case{"the group", nullptr, u"dvr"}}) {
    CServersDlg picker(&main->stores, u"dvr");
    ASSERT_TRUE(picker.Create(nullptr));
    CTreeCtrl& tree = picker.Tree();
    const HTREEITEM root = tree.GetChildItem(TVI_ROOT);
    ASSERT_NE(HTREEITEM(0), root);
    EXPECT_EQ(u"hall", tree.GetItemText(root));
    const HTREEITEM first = tree.GetChildItem(root);
    EXPECT_EQ(first, tree.GetSelectedItem()) << "the current server is selected";
    // Starts at the group, so a case without a name picks the group itself; otherwise the siblings
    // are searched for the name.
    HTREEITEM pick = root;
    if (c.select)
      for (HTREEITEM i = first; i; i = tree.GetNextSiblingItem(i))
        if (tree.GetItemText(i) == c.select) pick = i;
    // Moving the selection alone does not change the choice; the tree is read when OK is pressed.
    tree.SelectItem(pick);
    picker.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    EXPECT_EQ(std::u16string(c.chosen), picker.Chosen()) << c.what;
    picker.DestroyWindow();
  }
}

TEST_F(RemotePlayDlgTest, GrabOfAPictureSearch) {
  // For a picture the length field holds the size, 704 in the high 16 bits and 576 in the low
  // ones, shown as 704*576.
  main->device->remote_files = {{0, "/hdd/CH01/snap_0800.jpg", 52000, 704u << 16 | 576u}};
  Open();
  // The second entry of the file type list is pictures; it is chosen before the search so that the
  // search uses it.
  dialog->FileType().SetCurSel(1);
  Click(CRemotePlayDlg::kSearch);
  ASSERT_TRUE(ProcessEventsUntil([&] { return Status() == vx::ui::GetLangText(138); }, 30000));
  EXPECT_EQ(u"704*576", dialog->Files().GetItemText(0, 2));
  HDITEM title;
  // The mask asks for the text alone, so only that member of title is filled.
  title.mask = HDI_TEXT;
  ASSERT_TRUE(dialog->Files().GetHeaderCtrl()->GetItem(2, &title));
  // The third column changes its title with its content, from a length to a picture size.
  EXPECT_EQ(vx::ui::GetLangText(414), title.text);  // "size"
  // Search was off during the search and gave the focus on; it takes it back for the picture.
  dialog->GetDlgItem(CRemotePlayDlg::kSearch)->SetFocus();
  QApplication::processEvents();
  const QImage shot = vx::ui::testing::GrabWindow(dialog->GetWidget(), "remote_files");
  EXPECT_FALSE(shot.isNull());
}

}  // namespace
}  // namespace local_files
