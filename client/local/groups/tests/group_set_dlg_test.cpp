// The group setup window over a store in a temporary folder: the form's buttons and messages,
// the group menu, the camera dialog, the found list, OK and Cancel through the launcher, and a
// grab of the window.
#include <gtest/gtest.h>

#include <QApplication>
#include <atomic>
#include <cstring>
#include <thread>
#include <fstream>
#include <iterator>

#include "client_base/lang_file.h"
#include "command_output.h"
#include "devices/stores.h"
#include "devices/vexa_device.h"
#include "grab_window.h"
#include "group_set_dlg.h"
#include "local_groups/group_setup_window.h"
#include "stub_main_window.h"
#include "process_events_until.h"
#include "skin_home.h"
#include "temp_folder.h"
#include "ui_resources/client_resources.h"
#include "vx/code_page.h"

namespace local_groups {
namespace {

using namespace vx::ui;
using vx::ui::testing::ProcessEventsUntil;

class StoresMain final : public app_windows::testing::StubMainWindow {
 public:
  explicit StoresMain(const std::string& folder)
      : stores(folder, std::make_shared<devices::SecretBox>(devices::SecretKey{5})) {
    // The stores' log lines are swallowed to keep them out of the test output.
    stores.SetLogSink([](const std::string&) {});
  }
  devices::ClientStores* Stores() override { return &stores; }
  devices::ClientStores stores;
};

// Reads in binary so that two states of a file can be compared byte for byte. A file that cannot
// be opened gives an empty string, so a caller has to check for that before comparing.
std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}


// The device family's library as the search uses it: a search answered twice by one device
// from a thread of its own, its state 2 until released, then 3.
struct ScriptedSearch {
  // These are static because the binding holds plain function pointers, which cannot carry an
  // object. The state is atomic since it may be touched by more than one thread.
  static inline std::atomic<vx::u32> state{3};
  // Not reset between searches, so a test that compares it with a fixed number relies on being the
  // first to search in the process.
  static inline std::atomic<int> started{0};
  static inline std::thread replies;
  static int Search(uint32_t, uint32_t passes, VEXANET_SEARCHCALLBACK callback, uintptr_t user, const char*) {
    // Any other number of passes fails before the count goes up, so a wrong argument shows in the
    // test as a search that never started.
    if (passes != 3) return -1;
    ++started;
    // Set before the thread starts and before returning, so that the first status query already
    // finds the search running.
    state = 2;
    // Assigning to a thread that is still joinable ends the program, so the last search's thread
    // is joined first.
    if (replies.joinable()) replies.join();
    // callback and user are captured by value: Search returns while the thread is still running.
    replies = std::thread([callback, user] {
      const uint8_t mac[6] = {};
      for (int i = 0; i < 2; ++i)
        callback(0, "dvr", "sn", "198.18.0.2", mac, 80, 4000, "255.255.255.0", "198.18.0.1", "", "", 0, 4, 0, user);
    });
    return 0;
  }
  static int Status(uint32_t* out) {
    *out = state;
    return 0;
  }
  devices::VexaNetBinding binding = [] {
    // Only the two calls the search makes are filled in; the others keep their initial values.
    devices::VexaNetBinding b{};
    b.SearchServers = &Search;
    b.GetSearchStatus = &Status;
    return b;
  }();
  // The thread object is static and would outlive the test; destroying it unjoined at exit would
  // end the program.
  ~ScriptedSearch() {
    if (replies.joinable()) replies.join();
  }
};

// Each test gets its own folder, stores and message list, while the skin home, language and
// templates are set up once for the suite. Most tests drive the dialog through Open and the small
// helpers below; the launcher is run with a modal hook instead.
class GroupSetDlgTest : public ::testing::Test {
 protected:
  static inline std::filesystem::path home_;
  static void SetUpTestSuite() {
    home_ = vx::ui::testing::MakeSkinHome("client/local/groups");
    vx::RegisterResources(vx::ui::ClientResources());  // the built-in skin, as the client has it
    // The tests compare messages and generated names with their English texts, so this language
    // has to be loaded before a dialog is made.
    GlobalLangFile().Load(vx::ui::testing::GrabLanguageFile(VX_ENGLISH_FILE).c_str());
    // RunGroupSetup registers the templates itself, but Open creates the dialog directly and needs
    // them in place.
    RegisterGroupSetTemplates();
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(home_); }
  void SetUp() override {
    main = std::make_unique<StoresMain>(folder.Path() + "/");
    // Takes the place of real message boxes, which would wait for a user. A Yes/No question gets
    // the answer the test has set, and everything else gets OK.
    CDialog::SetMessageBoxHook([this](const std::u16string& text, const std::u16string&, UINT type) {
      messages.push_back(text);
      return type == MB_YESNO ? answer : IDOK;
    });
  }
  // The dialog goes first, while the hooks still catch any message it might raise. The message
  // hook captures this fixture and must be cleared before the fixture is gone.
  void TearDown() override {
    if (dialog) dialog->DestroyWindow();
    dialog.reset();
    CDialog::SetMessageBoxHook(nullptr);
    CDialog::SetModalHook(nullptr);
  }
  void Open() {
    // Without libraries a search ends at once, and without an id no node is asked for at the
    // start.
    dialog = std::make_unique<CGroupSetDlg>(main->stores, SearchLibraries{}, nullptr);
    ASSERT_TRUE(dialog->Create(nullptr));
    dialog->ShowWindow(SW_SHOW);
    QApplication::processEvents();
  }
  // Notifies the dialog directly rather than pressing the button, so a check box does not change
  // by itself: tests set it with CheckDlgButton first and then click.
  void Click(int id) { dialog->SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
  void Type(int id, const std::u16string& text) { dialog->GetDlgItem(id)->SetWindowText(text); }
  // Goes through the tree control, so the form follows the selection as it does for a user.
  void Select(const Node* node) { dialog->Tree().SelectItem(dialog->ItemOf(node)); }
  // The texts of the tree's items under the item (the top level for none), in order.
  std::vector<std::u16string> Items(HTREEITEM parent = TVI_ROOT) {
    std::vector<std::u16string> out;
    CTreeCtrl& tree = dialog->Tree();
    for (HTREEITEM i = tree.GetChildItem(parent); i; i = tree.GetNextSiblingItem(i)) out.push_back(tree.GetItemText(i));
    return out;
  }
  // Texts are not unique in the tree, since each server may have its own Camera01; use this only
  // where one match is as good as another.
  Node* Find(const std::u16string& text) {
    return dialog->Model().Find([&](Node& n) { return n.text == text; });
  }
  // The message shown since the last call (empty for none).
  std::u16string Shown() {
    // Only the last message is returned but all are cleared, so a test that cares about the number
    // or order reads messages itself.
    std::u16string text = messages.empty() ? u"" : messages.back();
    messages.clear();
    return text;
  }
  // Leaves the port, type, user and checks as the form has them; tests that do not type a port
  // rely on the form's 4000.
  void Server(const std::u16string& name, const std::u16string& address, const std::u16string& channels) {
    Type(CGroupSetDlg::kName, name);
    Type(CGroupSetDlg::kAddress, address);
    Type(CGroupSetDlg::kChannels, channels);
  }

  // The order matters on destruction, which runs backwards: the dialog refers to the stores in
  // main, and those work in folder.
  vx::testing::TempFolder folder;
  std::unique_ptr<StoresMain> main;
  std::unique_ptr<CGroupSetDlg> dialog;
  std::vector<std::u16string> messages;
  int answer = IDYES;
};

// Walks one dialog from an empty tree through group names, the form's refusals and a changed
// channel count. The steps build on each other, so their order cannot be changed freely.
TEST_F(GroupSetDlgTest, TheFormAddsServersWithTheirCameras) {
  Open();
  EXPECT_TRUE(Items().empty());
  EXPECT_FALSE(dialog->GetDlgItem(CGroupSetDlg::kAdd)->IsWindowEnabled());  // no node
  EXPECT_EQ(u"4000", dialog->GetDlgItemText(CGroupSetDlg::kPort));
  dialog->RunMenuCommand(CGroupSetDlg::kCmdAddGroup, nullptr);
  ASSERT_NE(nullptr, dialog->LabelEdit()) << "a new group opens for label editing";
  // false drops the edit's text, so the group keeps the numbered name it was made with.
  dialog->EndLabelEdit(false);
  dialog->RunMenuCommand(CGroupSetDlg::kCmdAddGroup, nullptr);
  dialog->EndLabelEdit(false);
  EXPECT_EQ((std::vector<std::u16string>{u"group001", u"group002"}), Items());
  // Renaming group002 to group001 is refused; an empty text keeps the name silently.
  Node* second = Find(u"group002");
  for (const char16_t* text : {u"group001", u""}) {
    dialog->BeginGroupRename(second);
    ASSERT_NE(nullptr, dialog->LabelEdit());
    dialog->LabelEdit()->SetWindowText(text);
    dialog->EndLabelEdit(true);
  }
  // Asked once after both rounds: had the empty text raised a message of its own, that later one
  // would be returned here.
  EXPECT_EQ(u"group name already exists!", Shown());
  EXPECT_EQ((std::vector<std::u16string>{u"group001", u"group002"}), Items());
  // Enter takes the text, at most 17 characters; Escape drops it.
  for (UINT key : {VK_RETURN, VK_ESCAPE}) {
    dialog->BeginGroupRename(second);
    dialog->LabelEdit()->SetWindowText(key == VK_RETURN ? u"the long hall of doors" : u"dropped");
    MSG msg{};
    msg.message = WM_KEYDOWN;
    msg.wParam = key;
    // The key has to be consumed here; passed on, Enter could act as the dialog's OK and Escape as
    // its Cancel.
    EXPECT_TRUE(dialog->PreTranslateMessage(&msg));
    EXPECT_EQ(nullptr, dialog->LabelEdit());
  }
  // The first 17 characters end with the space after "of"; the name is cut but not trimmed.
  EXPECT_EQ((std::vector<std::u16string>{u"group001", u"the long hall of "}), Items());
  EXPECT_EQ(u"", Shown());

  Select(Find(u"group001"));
  EXPECT_TRUE(dialog->GetDlgItem(CGroupSetDlg::kAdd)->IsWindowEnabled());
  // A group is enough to add a server to, but Modify needs a server or one of its cameras.
  EXPECT_FALSE(dialog->GetDlgItem(CGroupSetDlg::kModify)->IsWindowEnabled());
  struct Case {
    const char16_t *name, *address, *channels;
    bool reverse;
    const char16_t* message;  // empty: added
  };
  // The rows run on one tree and in this order. The sixth adds "dvr", which the next two then
  // collide with, by name and by address with port; the last one passes because reverse connect
  // skips the address comparison.
  const Case cases[] = {
      {u"", u"198.18.0.2", u"4", false, u"device name can't be empty!"},
      {u"dvr", u"", u"4", false, u"server URL can't be empty!"},
      {u"dvr", u"198.18.0.2", u"17", false, u"Unvalid number of channels, it should be between 1-16!"},
      {u"dvr", u"198.18.0.2", u"0", false, u"Unvalid number of channels, it should be between 1-16!"},
      {u"dvr", u"198.18.0.2", u"4", false, u"Unvalid port, it should be between 1-65535!"},  // no port
      {u"dvr", u"198.18.0.2", u"4", false, u""},
      {u"dvr", u"198.18.0.9", u"1", false, u"device name already exists!"},
      {u"dvr2", u"198.18.0.2", u"1", false, u"device name already exists!"},  // the same address and port
      {u"dvr2", u"198.18.0.2", u"1", true, u""},  // unless it connects in reverse
  };
  for (const Case& c : cases) {
    // A successful add selects the new server, so each row starts again from the group.
    Select(Find(u"group001"));
    Server(c.name, c.address, c.channels);
    // The expected message picks the one row whose port is left blank.
    Type(CGroupSetDlg::kPort, std::u16string(c.message) == u"Unvalid port, it should be between 1-65535!" ? u"" : u"4000");
    dialog->CheckDlgButton(CGroupSetDlg::kReverse, c.reverse ? BST_CHECKED : BST_UNCHECKED);
    // Clicked even when the check is cleared, so that the handler brings the fields in line with
    // the state just set.
    Click(CGroupSetDlg::kReverse);
    Click(CGroupSetDlg::kAdd);
    EXPECT_EQ(std::u16string(c.message), Shown()) << std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name));
  }
  const HTREEITEM group = dialog->ItemOf(Find(u"group001"));
  EXPECT_EQ((std::vector<std::u16string>{u"dvr", u"dvr2"}), Items(group));
  Node* dvr = Find(u"dvr");
  EXPECT_EQ((std::vector<std::u16string>{u"Camera01", u"Camera02", u"Camera03", u"Camera04"}), Items(dialog->ItemOf(dvr)));
  // Camera01 has channel 0 in its record, though the camera dialog shows it as 1.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(i, dvr->children[std::size_t(i)]->record.channel);

  // Modify to 2 channels and back to 3: a new camera03, the first two kept.
  dvr->children[0]->record.transport = 1;
  // The same node is modified twice: it is changed in place, so dvr stays valid while the tree
  // control is refreshed.
  for (const char16_t* channels : {u"2", u"3"}) {
    Select(dvr);
    EXPECT_EQ(u"dvr", dialog->GetDlgItemText(CGroupSetDlg::kName));
    Type(CGroupSetDlg::kChannels, channels);
    Click(CGroupSetDlg::kModify);
    EXPECT_EQ(u"", Shown());
  }
  EXPECT_EQ((std::vector<std::u16string>{u"Camera01", u"Camera02", u"Camera03"}), Items(dialog->ItemOf(dvr)));
  EXPECT_EQ(1u, dvr->children[0]->record.transport);
  // The third camera is a new record with the transport cleared, not the one removed when the
  // count went down to 2.
  EXPECT_EQ(0u, dvr->children[2]->record.transport);
  EXPECT_TRUE(dialog->Modified());
}

TEST_F(GroupSetDlgTest, TheCheckRulesAndTheGroupMenu) {
  Open();
  dialog->RunMenuCommand(CGroupSetDlg::kCmdAddGroup, nullptr);
  dialog->EndLabelEdit(false);
  // No Select is needed, because adding the group has selected it.
  Server(u"dvr", u"198.18.0.2", u"1");
  Click(CGroupSetDlg::kAdd);
  Node* server = Find(u"dvr");
  ASSERT_NE(nullptr, server);
  // Reverse connect: address and port read-only, the relay check cleared and off, dial-in on.
  dialog->CheckDlgButton(CGroupSetDlg::kViaRelay, BST_CHECKED);
  Click(CGroupSetDlg::kViaRelay);
  // Relay and reverse connect exclude each other in the form, as they do in Fill, which stores the
  // relay flag only without reverse connect.
  EXPECT_FALSE(dialog->GetDlgItem(CGroupSetDlg::kReverse)->IsWindowEnabled());
  dialog->CheckDlgButton(CGroupSetDlg::kViaRelay, BST_UNCHECKED);
  Click(CGroupSetDlg::kViaRelay);
  dialog->CheckDlgButton(CGroupSetDlg::kReverse, BST_CHECKED);
  Click(CGroupSetDlg::kReverse);
  auto* address = dynamic_cast<CEdit*>(dialog->GetDlgItem(CGroupSetDlg::kAddress));
  EXPECT_TRUE(address->isReadOnly());
  // The box itself stays enabled but read-only; its label is what turns grey.
  EXPECT_FALSE(dialog->GetDlgItem(CGroupSetDlg::kAddressLabel)->IsWindowEnabled());
  EXPECT_FALSE(dialog->GetDlgItem(CGroupSetDlg::kViaRelay)->IsWindowEnabled());
  EXPECT_TRUE(dialog->GetDlgItem(CGroupSetDlg::kDialInAny)->IsWindowEnabled());
  dialog->CheckDlgButton(CGroupSetDlg::kReverse, BST_UNCHECKED);
  Click(CGroupSetDlg::kReverse);
  EXPECT_FALSE(address->isReadOnly());
  EXPECT_FALSE(dialog->GetDlgItem(CGroupSetDlg::kDialInAny)->IsWindowEnabled());

  // What each node's menu offers.
  Node* group = server->parent;
  const Node* camera = server->children[0].get();
  struct Case {
    const char* what;
    const Node* node;
    std::vector<u32> enabled;
  };
  using D = CGroupSetDlg;
  // Lists the enabled commands in menu order, so a command that moves within the menu fails the
  // comparison too.
  const Case cases[] = {
      {"empty space", nullptr, {D::kCmdAddGroup}},
      {"a group", group, {D::kCmdAddGroup, D::kCmdInsertGroup, D::kCmdDeleteGroup, D::kCmdRenameGroup}},
      {"a server", server, {D::kCmdDeleteDevice}},
      {"a camera", camera, {D::kCmdSetupCamera}},
  };
  for (const Case& c : cases) {
    std::vector<u32> enabled;
    for (const MenuItem& item : dialog->GroupMenu(c.node).items)
      if (!item.separator && !item.grayed) enabled.push_back(item.id);
    EXPECT_EQ(c.enabled, enabled) << c.what;
  }
  // A delete asks first; No keeps the server.
  answer = IDNO;
  dialog->RunMenuCommand(D::kCmdDeleteDevice, server);
  EXPECT_EQ(u"are you sure to delete the server?", Shown());
  // The question was answered with No, so the server must still be there for the second try.
  ASSERT_EQ(1u, Items(dialog->ItemOf(group)).size());
  answer = IDYES;
  // This destroys the server and its camera; of the pointers taken above only group may be used
  // from here on.
  dialog->RunMenuCommand(D::kCmdDeleteDevice, server);
  EXPECT_TRUE(Items(dialog->ItemOf(group)).empty());
  dialog->RunMenuCommand(D::kCmdInsertGroup, group);
  dialog->EndLabelEdit(false);
  // The new group takes the lowest free number, 2, but stands in front of the group it was
  // inserted at: names follow the numbering, not the position.
  EXPECT_EQ((std::vector<std::u16string>{u"group002", u"group001"}), Items());
}

TEST_F(GroupSetDlgTest, AGroupsLabelEditsOnAClickOnceSelected) {
  Open();
  for (int i = 0; i < 2; ++i) {
    dialog->RunMenuCommand(CGroupSetDlg::kCmdAddGroup, nullptr);
    dialog->EndLabelEdit(false);
  }
  CGroupTreeCtrl& tree = dialog->Tree();
  // Clicks 3 pixels into the text, halfway down the row. TRUE asks for the rectangle of the text
  // alone, so the click lands on the label and not on the button or line beside it.
  auto click = [&](const char16_t* text) {
    CRect rect;
    ASSERT_TRUE(tree.GetItemRect(dialog->ItemOf(Find(text)), &rect, TRUE));
    const LPARAM at = MAKELPARAM(rect.left + 3, (rect.top + rect.bottom) / 2);
    tree.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at);
    tree.SendMessage(WM_LBUTTONUP, 0, at);
  };
  click(u"group001");  // selects it
  EXPECT_EQ(Find(u"group001"), dialog->Selected());
  EXPECT_EQ(nullptr, dialog->LabelEdit());
  click(u"group001");  // selected already: its label edits
  ASSERT_NE(nullptr, dialog->LabelEdit());
  EXPECT_EQ(u"group001", dialog->LabelEdit()->GetWindowText());
  dialog->LabelEdit()->SetWindowText(u"hall");
  click(u"group002");  // a click elsewhere ends the edit with its text
  EXPECT_EQ(nullptr, dialog->LabelEdit());
  EXPECT_EQ((std::vector<std::u16string>{u"hall", u"group002"}), Items());
  // "hall" was a free name, so taking it must not have raised a message.
  EXPECT_TRUE(messages.empty());
}

TEST_F(GroupSetDlgTest, DropsFollowTheLandingRules) {
  Open();
  for (int i = 0; i < 2; ++i) {
    dialog->RunMenuCommand(CGroupSetDlg::kCmdAddGroup, nullptr);
    dialog->EndLabelEdit(false);
  }
  for (const char16_t* name : {u"a", u"b"}) {
    Select(Find(u"group001"));
    // The addresses end in the server's name and are not real ones; the form only needs them
    // present and different.
    Server(name, std::u16string(u"198.18.0.") + name, u"1");
    Click(CGroupSetDlg::kAdd);
  }
  CGroupTreeCtrl& tree = dialog->Tree();
  struct Case {
    const char* what;
    const char16_t *dragged, *target;
    bool allowed;
  };
  // The rows run in order on one tree: the fourth moves "a" into group002, and the fifth then
  // moves group001, still holding "b", behind group002.
  const Case cases[] = {
      {"a camera", u"Camera01", u"group002", false},
      {"a group onto a server", u"group001", u"a", false},
      {"a server onto a camera", u"a", u"Camera01", false},
      {"a server onto the other group", u"a", u"group002", true},
      {"a group downwards", u"group001", u"group002", true},
  };
  for (const Case& c : cases) {
    // Looked up anew for each row, because an accepted drop rebuilds the tree control and its old
    // items no longer count.
    const HTREEITEM dragged = dialog->ItemOf(Find(c.dragged));
    HTREEITEM target = dialog->ItemOf(Find(c.target)), after = TVI_LAST;
    const bool allowed = tree.CanDragItem(dragged) && tree.CanDrop(dragged, target);
    EXPECT_EQ(c.allowed, allowed) << c.what;
    // The tree copies nothing itself: the model moves and the tree is shown anew.
    if (allowed) {
      EXPECT_FALSE(tree.OnDropItem(dragged, &target, &after)) << c.what;
    }
  }
  // group001 was at 0 and group002 at 1. With group001 taken out the target is at 0, and the
  // downward move puts the group behind it, at 1.
  EXPECT_EQ((std::vector<std::u16string>{u"group002", u"group001"}), Items());
  EXPECT_EQ((std::vector<std::u16string>{u"a"}), Items(dialog->ItemOf(Find(u"group002"))));
  EXPECT_EQ((std::vector<std::u16string>{u"b"}), Items(dialog->ItemOf(Find(u"group001"))));

  // By the mouse: group002 dragged down onto group001 lands after it; while it is dragged only
  // deeper items open by themselves.
  auto centre = [&](const char16_t* text) {
    CRect rect;
    EXPECT_TRUE(tree.GetItemRect(dialog->ItemOf(Find(text)), &rect, TRUE));
    return MAKELPARAM(rect.left + 3, (rect.top + rect.bottom) / 2);
  };
  // Both points are measured before the drag starts; the rows stay where they are until the drop.
  const LPARAM from = centre(u"group002"), to = centre(u"group001");
  tree.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, from);
  // Six pixels down is far enough to turn the press into a drag; the check below makes sure before
  // the rest relies on it.
  tree.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(LOWORD(from), HIWORD(from) + 6));
  ASSERT_TRUE(tree.IsDragging());
  // A dragged group can land only on groups, which are already visible at the top level.
  EXPECT_FALSE(tree.CanAutoExpand(dialog->ItemOf(Find(u"group001"))));
  EXPECT_TRUE(tree.CanAutoExpand(dialog->ItemOf(Find(u"b"))));
  tree.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, to);
  tree.SendMessage(WM_LBUTTONUP, 0, to);
  EXPECT_FALSE(tree.IsDragging());
  EXPECT_EQ((std::vector<std::u16string>{u"group001", u"group002"}), Items());
  // The moved group is still the selected node, although the tree was shown anew.
  EXPECT_EQ(Find(u"group002"), dialog->Selected());
}

// Runs the camera dialog from the group menu, has it refuse two names and then accepts a third
// with other settings. The camera is the first of two, so the second one's name is there to
// collide with.
TEST_F(GroupSetDlgTest, TheCameraDialogKeepsNamesApart) {
  Open();
  dialog->RunMenuCommand(CGroupSetDlg::kCmdAddGroup, nullptr);
  dialog->EndLabelEdit(false);
  Server(u"dvr", u"198.18.0.2", u"2");
  Click(CGroupSetDlg::kAdd);
  Node* camera = Find(u"Camera01");
  int opened = 0;
  // Called in place of the modal loop with the controls already made; its return value becomes the
  // result of DoModal. A dialog of another class is cancelled.
  CDialog::SetModalHook([&](CDialog& d) -> intptr_t {
    auto* cam = dynamic_cast<CGroupSetCameraDlg*>(&d);
    if (!cam) return IDCANCEL;
    ++opened;
    EXPECT_EQ(u"1", cam->GetDlgItemText(CGroupSetCameraDlg::kChannel));
    // The audio check is shown only for cameras whose server is of the camera family, which this
    // one is not.
    EXPECT_FALSE(cam->GetDlgItem(CGroupSetCameraDlg::kAudio)->IsWindowVisible());  // the device family
    for (const char16_t* name : {u"", u"Camera02"}) {
      cam->GetDlgItem(CGroupSetCameraDlg::kName)->SetWindowText(name);
      // OK with a refused name must leave the dialog open, so the same window can be used for the
      // next round.
      cam->SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
      EXPECT_TRUE(cam->IsWindowVisible()) << "the dialog stays open";
    }
    cam->GetDlgItem(CGroupSetCameraDlg::kName)->SetWindowText(u"door");
    static_cast<CComboBox*>(cam->GetDlgItem(CGroupSetCameraDlg::kTransport))->SetCurSel(2);
    cam->CheckDlgButton(CGroupSetCameraDlg::kProhibited, BST_CHECKED);
    cam->SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    return IDOK;
  });
  dialog->RunMenuCommand(CGroupSetDlg::kCmdSetupCamera, camera);
  // Without this count the expectations inside the hook could be skipped unnoticed if the dialog
  // had never opened.
  EXPECT_EQ(1, opened);
  EXPECT_EQ((std::vector<std::u16string>{u"camera name can't be empty!", u"camera name already exists!"}), messages);
  // The new name shows in the tree itself, not only in the record.
  EXPECT_EQ((std::vector<std::u16string>{u"door", u"Camera02"}), Items(dialog->ItemOf(Find(u"dvr"))));
  EXPECT_EQ(2u, camera->record.transport);
  // Prohibited on the form is stored as disabled in the record.
  EXPECT_EQ(1u, camera->record.disabled);
}

TEST_F(GroupSetDlgTest, FoundDevicesAreListedOnceAndTakenIntoTheForm) {
  Open();
  const std::string gbk = *vx::EncodeText(u"\u95e8\u53e3", 936);
  const u8 mac[6] = {};
  // As the searches' threads call it: a repeat of the same address and port is dropped.
  OnDeviceFound(0, "dvr", "", "198.18.0.2", mac, 80, 4000, "255.255.255.0", "198.18.0.1", "", "", 0, 8, 0, 2);
  // The name differs on purpose: a repeat is recognised by address and port alone.
  OnDeviceFound(0, "dvr again", "", "198.18.0.2", mac, 80, 4000, "255.255.255.0", "198.18.0.1", "", "", 0, 8, 0, 2);
  OnDeviceFound(0, gbk.c_str(), "", "198.18.0.3", mac, 80, 80, "255.255.0.0", "198.18.0.1", "", "", 0, 1, 0, 3);
  // Finds are listed while events are processed, not during the call, so the test has to wait for
  // them.
  ASSERT_TRUE(ProcessEventsUntil([&] { return dialog->FoundRows().GetItemCount() == 2; }, 10000));
  // One more round of events, so that a repeat listed by mistake would show up in the count below.
  QApplication::processEvents();
  CListCtrl& rows = dialog->FoundRows();
  ASSERT_EQ(2, rows.GetItemCount());
  EXPECT_EQ(u"dvr", rows.GetItemText(0, 0));
  EXPECT_EQ(u"8", rows.GetItemText(0, 3));
  EXPECT_EQ(u"\u95e8\u53e3", rows.GetItemText(1, 0));
  EXPECT_EQ(u"255.255.0.0", rows.GetItemText(1, 4));
  rows.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
  Click(CGroupSetDlg::kTakeFound);
  EXPECT_EQ(u"\u95e8\u53e3", dialog->GetDlgItemText(CGroupSetDlg::kName));
  EXPECT_EQ(u"198.18.0.3", dialog->GetDlgItemText(CGroupSetDlg::kAddress));
  EXPECT_EQ(u"80", dialog->GetDlgItemText(CGroupSetDlg::kPort));
  // The box's index is not the stored type: the find came with type 3 and is shown at index 0.
  EXPECT_EQ(0, static_cast<CComboBox*>(dialog->GetDlgItem(CGroupSetDlg::kType))->GetCurSel());  // the camera family
  // Without a library the search ends at once: Search stays usable.
  Click(CGroupSetDlg::kSearch);
  // A new search starts with an empty list, even one that ends immediately.
  EXPECT_EQ(0, rows.GetItemCount());
  EXPECT_TRUE(dialog->GetDlgItem(CGroupSetDlg::kSearch)->IsWindowEnabled());
  EXPECT_EQ(100, dialog->Progress().Percent());
  // Closed, the dialog gets nothing more.
  dialog->DestroyWindow();
  // This entry has a name, an address and a port, so only the missing dialog can be the reason for
  // refusing it.
  EXPECT_FALSE(FoundDeviceQueue::Instance().Push(FoundDevice{2, "late", "198.18.0.9", {}, {}, {}, 1, 4000, 80, {}, {}}));
}

TEST_F(GroupSetDlgTest, SearchRunsUntilTheDeviceFamilysSearchEnds) {
  ScriptedSearch library;
  // Only the device family gets a library: its state alone decides when a search is over.
  dialog = std::make_unique<CGroupSetDlg>(main->stores, SearchLibraries{&library.binding, nullptr}, nullptr);
  dialog->SetSearchInterval(100);
  ASSERT_TRUE(dialog->Create(nullptr));
  CWnd* search = dialog->GetDlgItem(CGroupSetDlg::kSearch);
  Click(CGroupSetDlg::kSearch);
  EXPECT_EQ(1, ScriptedSearch::started.load());
  EXPECT_FALSE(search->IsWindowEnabled());
  // The bar moves only on the timer, and no events have been processed since the click.
  EXPECT_EQ(0, dialog->Progress().Percent());
  // The timer advances the bar while the search runs; the repeat is listed once.
  ASSERT_TRUE(ProcessEventsUntil([&] { return dialog->Progress().Percent() >= 10; }, 10000));
  // Both replies carry the same address and port, so this settles at one row instead of two.
  ASSERT_TRUE(ProcessEventsUntil([&] { return dialog->FoundRows().GetItemCount() == 1; }, 10000));
  EXPECT_FALSE(search->IsWindowEnabled());
  // Releases the search; the button comes back when a later timer tick reads the new state.
  ScriptedSearch::state = 3;
  ASSERT_TRUE(ProcessEventsUntil([&] { return search->IsWindowEnabled(); }, 10000));
  EXPECT_EQ(100, dialog->Progress().Percent());
  QApplication::processEvents();
  // Still one row after the pending events, so the second reply was dropped and not merely late.
  EXPECT_EQ(1, dialog->FoundRows().GetItemCount());
  EXPECT_EQ(u"4000", dialog->FoundRows().GetItemText(0, 2));
  // A new search empties the list first.
  Click(CGroupSetDlg::kSearch);
  // The replies may already be queued by now, but they reach the list only when events are
  // processed, so it must still be empty here.
  EXPECT_EQ(0, dialog->FoundRows().GetItemCount());
  EXPECT_EQ(2, ScriptedSearch::started.load());
  // The second search is ended as well before the test returns: library is a local, and the dialog
  // that holds its address is destroyed later, in TearDown.
  ScriptedSearch::state = 3;
  ASSERT_TRUE(ProcessEventsUntil([&] { return search->IsWindowEnabled(); }, 10000));
}

// Goes through RunGroupSetup three times on one store: a change with OK, a change with Cancel, and
// OK without a change. Only the first may touch the file and report true.
TEST_F(GroupSetDlgTest, OkWritesTheTreeAndCancelLeavesTheStoreAlone) {
  // A store with one group and a server of one camera, as OK writes it.
  CDialog::SetModalHook([&](CDialog& d) -> intptr_t {
    auto* g = dynamic_cast<CGroupSetDlg*>(&d);
    if (!g) return IDCANCEL;
    g->RunMenuCommand(CGroupSetDlg::kCmdAddGroup, nullptr);
    g->EndLabelEdit(false);
    g->GetDlgItem(CGroupSetDlg::kName)->SetWindowText(u"dvr");
    g->GetDlgItem(CGroupSetDlg::kAddress)->SetWindowText(u"198.18.0.2");
    g->GetDlgItem(CGroupSetDlg::kPassword)->SetWindowText(u"secret");
    // The new group is already selected, so Add puts the server below it.
    g->SendMessage(WM_COMMAND, MAKEWPARAM(CGroupSetDlg::kAdd, BN_CLICKED), 0);
    g->SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    // Has to match the button sent: the launcher reports a change only if DoModal gives IDOK and
    // the dialog was modified.
    return IDOK;
  });
  EXPECT_TRUE(RunGroupSetup(*main, nullptr));
  const std::string path = main->stores.PathOf("ServerGroup.cfg");
  // Reads the file without the client's own structures, so a changed layout shows. A record is 468
  // bytes, with its id at 4 to 36 and its parent's id at 36 to 68. The parent check fits just this
  // file: a server is compared with record 0 and a camera with the record before it. The last
  // column tells whether the password's UTF-16 text stands in the record.
  const std::string script = R"(
import struct, sys
data = open(sys.argv[1], "rb").read()
assert len(data) % 468 == 0, len(data)
for n in range(len(data) // 468):
    r = data[n * 468:(n + 1) * 468]
    kind, = struct.unpack_from("<I", r, 0)
    name = r[68:104].decode("utf-16-le").split("\0")[0]
    address = r[104:168].decode("utf-16-le").split("\0")[0]
    kind_of_device, = struct.unpack_from("<I", r, 168)
    port, channel = struct.unpack_from("<HH", r, 172)
    wide, = struct.unpack_from("<I", r, 340)
    parent_ok = kind == 0 or r[36:68] == data[(n - 1 if kind == 2 else 0) * 468 + 4:(n - 1 if kind == 2 else 0) * 468 + 36]
    clear = "secret".encode("utf-16-le") in r
    print(kind, name, address, kind_of_device, port, channel, wide, parent_ok, clear)
)";
  vx::testing::TempFolder scripts;
  // The stream is a temporary and closes at the end of the statement, so the script is complete
  // before Python opens it.
  std::ofstream(scripts.File("read.py")) << script;
  // The camera's row repeats the server's address, type and port. The channel column is 1 for the
  // server, its number of cameras, and 0 for the camera, its channel counted from 0. The group has
  // no address, hence the two spaces.
  EXPECT_EQ("0 group001  0 0 0 1 True False\n"
            "1 dvr 198.18.0.2 2 4000 1 1 True False\n"
            "2 Camera01 198.18.0.2 2 4000 0 1 True False\n",
            vx::testing::CommandOutputIfOk("python3 " + scripts.File("read.py") + " " + path));

  // Any change, then Cancel: the file stays as it was, byte for byte; nothing to reload.
  const std::string before = Bytes(path);
  // An unreadable file would read as empty both times and make the comparisons below pass for
  // nothing.
  ASSERT_FALSE(before.empty());
  CDialog::SetModalHook([&](CDialog& d) -> intptr_t {
    auto* g = dynamic_cast<CGroupSetDlg*>(&d);
    if (!g) return IDCANCEL;
    // The group saved by the first run has been read back from the store.
    EXPECT_EQ(1u, g->Model().Roots().size());
    Node* server = g->Model().Find([](Node& n) { return n.record.kind == devices::kKindServer; });
    g->RunMenuCommand(CGroupSetDlg::kCmdAddGroup, nullptr);
    g->EndLabelEdit(false);
    // The question this raises is answered with Yes by default, so the server is really gone from
    // the tree in memory when Cancel comes.
    g->RunMenuCommand(CGroupSetDlg::kCmdDeleteDevice, server);
    g->SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    return IDCANCEL;
  });
  EXPECT_FALSE(RunGroupSetup(*main, nullptr));
  EXPECT_EQ(before, Bytes(path));
  // OK without a change writes nothing either and asks for no reload.
  CDialog::SetModalHook([&](CDialog& d) -> intptr_t {
    d.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    return IDOK;
  });
  EXPECT_FALSE(RunGroupSetup(*main, nullptr));
  EXPECT_EQ(before, Bytes(path));
}

// Writes a store by hand with fixed ids, opens the dialog on its server and takes a picture with
// one found device listed. The picture is only checked for being there, not compared.
TEST_F(GroupSetDlgTest, GrabOfTheGroupSetup) {
  devices::ServerTree stored;
  devices::ServerRecord g{}, s{}, c{};
  g.kind = devices::kKindGroup, s.kind = devices::kKindServer, c.kind = devices::kKindChannel;
  // An id is exactly 32 characters, so the literal's ending zero is left out.
  std::memcpy(g.id, "00000000000000000000000000000001", 32);
  std::memcpy(s.id, "00000000000000000000000000000002", 32);
  std::memcpy(c.id, "00000000000000000000000000000003", 32);
  std::memcpy(s.parent_id, g.id, 32);
  std::memcpy(c.parent_id, s.id, 32);
  g.encoding = s.encoding = c.encoding = 1;
  devices::SetFieldText(g.name, 18, u"hall");
  devices::SetFieldText(s.name, 18, u"dvr");
  devices::SetFieldText(s.address, 32, u"198.18.0.2");
  devices::SetFieldText(c.name, 18, u"door");
  // channel is the number of cameras on the server; the camera's own stays 0, its first channel.
  s.port = 4000, s.channel = 1, s.device_kind = 2, s.alarm_inputs = s.alarm_outputs = 1;
  // Add returns the new node, so the nested calls put the server below the group and the camera
  // below the server.
  stored.Add(stored.Add(stored.Add(nullptr, g), s), c);
  // Saved before the dialog is made, which takes its tree from the store.
  ASSERT_TRUE(devices::SaveServerGroup(main->stores, stored));
  dialog = std::make_unique<CGroupSetDlg>(main->stores, SearchLibraries{}, s.id);
  ASSERT_TRUE(dialog->Create(nullptr));
  dialog->ShowWindow(SW_SHOW);
  QApplication::processEvents();
  EXPECT_EQ(u"dvr", dialog->GetDlgItemText(CGroupSetDlg::kName)) << "the launcher's node is selected and shown";
  const u8 mac[6] = {};
  OnDeviceFound(0, "gate", "", "198.18.0.3", mac, 80, 4000, "255.255.255.0", "198.18.0.1", "", "", 0, 4, 0, 2);
  // The row has to be listed before the grab, or the picture would depend on timing.
  ASSERT_TRUE(ProcessEventsUntil([&] { return dialog->FoundRows().GetItemCount() == 1; }, 10000));
  // The focus on a button: an edit's caret blinks on its own clock.
  dialog->GetDlgItem(CGroupSetDlg::kSearch)->SetFocus();
  QApplication::processEvents();
  EXPECT_FALSE(vx::ui::testing::GrabWindow(dialog->GetWidget(), "group_setup").isNull());
}

}  // namespace
}  // namespace local_groups
