// The map window over a real ElecMaps.cfg and ServerGroup.cfg: selection shows scenes and frames
// icons, the tool bar follows the mode and the selection, new scenes are named and saved only
// after a change, and alarms blink on the test clock, switch scenes and open pop-ups as the
// settings say.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <QImage>
#include <QTest>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "client_base/lang_file.h"
#include "elec_map/commands.h"
#include "elec_map/history.h"
#include "elec_map/map_settings.h"
#include "elec_map/naming.h"
#include "elec_map/register.h"
#include "elec_map_dlg.h"
#include "map_tree_records.h"
#include "app_language/language.h"
#include "app_windows/windows_registry.h"
#include "stub_main_window.h"
#include "command_output.h"
#include "grab_window.h"
#include "oracle_tool.h"
#include "temp_folder.h"
#include "test_device.h"
#include "ui_resources/client_resources.h"
#include "vx/bytes.h"
#include "vx/resource.h"
#include "vx/ui/file_dialog.h"
#include "vx/ui/system.h"
#include "popup_menu.h"

namespace elec_map {
namespace {

using namespace vx::ui;
using devices::ElecMapRecord;
using devices::ServerRecord;
namespace fs = std::filesystem;

// A record for ServerGroup.cfg. Only a server gets its channel and alarm input counts, two of
// each; for a channel, the last argument is its number, counted from 0, which the map's camera
// entries use as their index.
ServerRecord Server(u32 kind, char id, char parent, const char16_t* name, vx::u16 channel = 0) {
  ServerRecord r = elec_map::testing::TreeRecord(kind, id, parent, name, channel);
  if (kind == devices::kKindServer) r.channel = 2, r.alarm_inputs = 2;
  return r;
}

// A record for ElecMaps.cfg. Each id is one character repeated over all 32 bytes, with no
// terminator, so ids are compared with memcmp and not as strings. Parent 0 leaves the parent id
// zeroed, which puts the entry at the top level.
ElecMapRecord Entry(u32 kind, char id, char parent, const char16_t* name, u32 x, u32 y, u32 index = 0) {
  ElecMapRecord r{};
  r.kind = kind;
  std::memset(r.id, id, 32);
  if (parent) std::memset(r.parent_id, parent, 32);
  // The comma keeps both fills under the one condition. Devices point at group G and server A, the
  // ids that SetUp writes to the server store; a camera finds its channel through the server id
  // and its index, not through the channel's own id.
  if (kind != devices::kMapScene) std::memset(r.group_id, 'G', 32), std::memset(r.server_id, 'A', 32);
  devices::SetFieldText(r.name, 18, name);
  // Every scene names the same picture, the one SetUp saves, so a test that needs another size
  // overwrites that one file before the scene is shown.
  if (kind == devices::kMapScene) devices::SetFieldText(r.picture, 16, u"EMap00001.jpg");
  r.index = index;
  r.x = x, r.y = y;
  r.encoding = 1;
  return r;
}

// What the map asks of the main window, over the test's device tree.
class FakeMain : public app_windows::testing::StubMainWindow {
 public:
  // Borrowed from the fixture, which owns the stores and sets this in SetUp after it has written
  // the server records.
  devices::ClientStores* stores = nullptr;
  devices::ServerTree devices;
  settings::LocalSettings settings;
  // Resolves an id in the test's device tree. An unknown id gives an empty name, not a failure.
  // The map's labels, such as Site:srvA:Cam a, are put together from names like these.
  std::u16string GetNodeNameById(const char id[32]) override {
    auto* n = devices.Find([&](app_windows::Node& n) { return std::memcmp(n.record.id, id, 32) == 0; });
    return n ? FieldText(n->record.name, 18) : u"";
  }
  std::u16string GetChannelName(const char server_id[32], int channel) override {
    auto* n = FindChannelNode(server_id, channel);
    return n ? FieldText(n->record.name, 18) : u"";
  }
  // A channel is matched on its kind, its number from 0 and its parent server's id together, since
  // numbers repeat from server to server. The result is null when no node matches.
  app_windows::Node* FindChannelNode(const char server_id[32], int channel) override {
    return devices.Find([&](app_windows::Node& n) {
      return n.record.kind == devices::kKindChannel && n.record.channel == channel &&
             std::memcmp(n.record.parent_id, server_id, 32) == 0;
    });
  }
  // Whatever node is asked for, the answer is the one device the test has set, and null until it
  // sets one.
  std::shared_ptr<devices::CDevice> GetNodeDevice(app_windows::Node*) override { return device; }
  // The count goes up before the device is looked at, so a count of 0 proves that the map made no
  // connect call at all, not just that there was no device to connect.
  void StartDeviceConnect(app_windows::Node*) override {
    ++connects;
    if (device) device->StartConnect(u"admin", u"");
  }
  const settings::LocalSettings* CurrentSettings() override { return &settings; }
  devices::ClientStores* Stores() override { return stores; }
  const devices::ServerTree* DeviceTree() override { return &devices; }
  int connects = 0;
  std::shared_ptr<devices::CDevice> device;
};

// Gives each test a temporary home folder with a server store, a device tree and one picture, and
// a fake main window over them. The order of the members matters: they are destroyed in reverse,
// so the fake main window goes before the stores it points to, and the stores before their folder.
// A test writes its map with WriteMap or its own records, then opens a view window with MakeView
// or runs the editor under a modal hook.
class ElecMapWindowTest : public ::testing::Test {
 protected:
  // Done once for the suite, since the registered resources do not depend on the home folder that
  // changes with each test.
  static void SetUpTestSuite() {
    vx::RegisterResources(vx::ui::ClientResources());
    app_language::RegisterLanguageResources();
  }
  void SetUp() override {
    ASSERT_FALSE(home_.Path().empty());
    // The stores below are given the folder directly; the variable points whatever looks up the
    // home folder itself to the same place. TearDown unsets it again.
    setenv("VEXA_HOME", home_.Path().c_str(), 1);
    std::string error;
    stores_ = std::make_unique<devices::ClientStores>(home_.Path() + "/",
                                                      devices::SecretBox::OpenFolder(home_.Path() + "/", &error));
    // One group, one server inside it and two cameras inside the server. The channel ids a and b
    // are the server tree's own and differ from the map entries' ids, which start at c.
    ASSERT_TRUE(stores_->WriteServers({Server(devices::kKindGroup, 'G', 0, u"Site"),
                                       Server(devices::kKindServer, 'A', 'G', u"srvA"),
                                       Server(devices::kKindChannel, 'a', 'A', u"Cam a", 0),
                                       Server(devices::kKindChannel, 'b', 'A', u"Cam b", 1)}));
    main_.stores = stores_.get();
    // Has to come after WriteServers, because it builds the tree from what the store holds.
    devices::LoadServerTree(*stores_, main_.devices, {});
    fs::create_directories(home_.Path() + "/Maps");
    QImage plan(400, 300, QImage::Format_RGB32);
    plan.fill(QColor(200, 220, 240));
    // 400 x 300 is the natural size that the tests count on. JPEG may shift the colours slightly,
    // so nothing compares this picture's pixels exactly; the label check needs only a light
    // background.
    ASSERT_TRUE(plan.save(QString::fromStdString(home_.Path() + "/Maps/EMap00001.jpg"), "JPG"));
    // The map settings and the history are shared by the whole process, so both start from their
    // defaults here, whatever the test before left in them.
    MapSet() = MapSettings{};
    History().Clear();
    RegisterElecMapTemplates();
  }
  // The hooks and the test clock are process-wide and would otherwise act on the next test. The
  // hooks also refer to locals of the test body, so none of them may be called once that body has
  // ended.
  void TearDown() override {
    CDialog::SetModalHook(nullptr);
    CDialog::SetMessageBoxHook(nullptr);
    vx::ui::testing::SetFileDialogHook(nullptr);
    vx::ui::testing::UseTestTimerClock(false);
    History().Clear();
    unsetenv("VEXA_HOME");
  }
  // Scene S with camera a at (50, 40), camera b, alarm input 1 and sub-scene T; scene U on top.
  void WriteMap() {
    // The order of the records matters: the icons come out as Cam a, Cam b, Door, Office at
    // positions 0 to 3, and the drop test reads Cam a back as record 1. The door's index 0 is
    // alarm input 1 when an alarm names it.
    ASSERT_TRUE(stores_->WriteElecMaps({Entry(devices::kMapScene, 'S', 0, u"Hall", 9, 9),
                                        Entry(devices::kMapCamera, 'c', 'S', u"Cam a", 50, 40, 0),
                                        Entry(devices::kMapCamera, 'd', 'S', u"Cam b", 90, 40, 1),
                                        Entry(devices::kMapAlarmInput, 'e', 'S', u"Door", 120, 40, 0),
                                        Entry(devices::kMapScene, 'T', 'S', u"Office", 200, 100),
                                        Entry(devices::kMapScene, 'U', 0, u"Yard", 9, 9)}));
  }
  // The caller has to keep the returned view: map_ is a plain pointer to the dialog behind it and
  // is good only while the view lives. In the editor tests the modal hook sets map_ instead.
  std::unique_ptr<app_windows::ElecMapWindow> MakeView() {
    auto view = MakeElecMapWindow(main_);
    map_ = ViewMapDialog(*view);
    return view;
  }
  // Walks the tree depth first and returns the first item with exactly this label, or 0 when there
  // is none. Scenes go by their plain name, devices by the composed one, so a camera is
  // Site:srvA:Cam a and never just Cam a.
  HTREEITEM ItemNamed(const std::u16string& label) {
    CMyTreeView& t = map_->tree();
    std::function<HTREEITEM(HTREEITEM)> walk = [&](HTREEITEM i) -> HTREEITEM {
      for (; i; i = t.GetNextSiblingItem(i)) {
        if (t.GetItemText(i) == label) return i;
        if (HTREEITEM c = walk(t.GetChildItem(i))) return c;
      }
      return 0;
    };
    return walk(t.GetRootItem());
  }
  // Starts from -1, which is no tree image, so a result that was never filled in cannot pass for a
  // real one.
  int ImageOf(HTREEITEM item) {
    int image = -1, selected = -1;
    map_->tree().GetItemImage(item, image, selected);
    return image;
  }
  // More than one pass, because handling an event can post another; a fixed number, so that a
  // window that keeps repainting cannot hold the test here.
  void Pump() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }

  vx::testing::TempFolder home_;
  std::unique_ptr<devices::ClientStores> stores_;
  FakeMain main_;
  CElecMapDlg* map_ = nullptr;
};

TEST_F(ElecMapWindowTest, SelectingShowsTheSceneFramesTheIconAndSetsTheToolBar) {
  WriteMap();
  auto view = MakeView();
  CMyTreeView& tree = map_->tree();
  EXPECT_FALSE(map_->IsWindowVisible()) << "the view window is made hidden";
  EXPECT_TRUE(map_->IsZoomed()) << "and maximised, to show maximised";
  EXPECT_EQ(tree.GetItemText(tree.root()), u"Elecmap setup");  // string 221
  EXPECT_EQ(tree.GetSelectedItem(), tree.root());
  EXPECT_FALSE(map_->toolbar().IsButtonEnabled(kCmdSelectMode)) << "the root shows nothing";
  EXPECT_TRUE(map_->toolbar().IsButtonEnabled(kCmdMapSettings));

  const HTREEITEM camera = ItemNamed(u"Site:srvA:Cam a");
  ASSERT_TRUE(camera);
  // Choosing a device and not its scene: the canvas has to find the parent scene, show it and mark
  // the device's icon.
  tree.SelectItem(camera);
  CMyScrollView& canvas = map_->canvas();
  ASSERT_TRUE(canvas.scene());
  EXPECT_EQ(FieldText(canvas.scene()->record.name, 18), u"Hall");
  EXPECT_TRUE(canvas.picture().IsLoaded());
  EXPECT_EQ(canvas.view().natural_width(), 400);
  // Devices first, then the sub-scene; the camera's icon has the red frame.
  ASSERT_EQ(canvas.icons().size(), 4u);
  EXPECT_EQ(canvas.icons()[3]->node()->record.kind, u32(devices::kMapScene));
  EXPECT_TRUE(canvas.icons()[0]->selected());
  EXPECT_FALSE(canvas.icons()[1]->selected());
  CRect r;
  canvas.icons()[0]->GetWindowRect(&r);
  canvas.ScreenToClient(&r);
  // Half of 18 is 9, so the icon runs from 50 - 9 = 41 to 59 across and from 40 - 9 = 31 to 49
  // down. The canvas is at zoom 1.0 and not scrolled, so its coordinates equal the picture's.
  EXPECT_EQ(r, CRect(41, 31, 59, 49)) << "18 x 18 centred on (50, 40)";
  // View mode: the modes and the zoom box, nothing that edits.
  EXPECT_TRUE(map_->toolbar().IsButtonEnabled(kCmdSelectMode));
  EXPECT_TRUE(map_->zoom_box().IsWindowEnabled());
  EXPECT_FALSE(map_->toolbar().IsButtonEnabled(kCmdDeleteDevice));
  EXPECT_FALSE(map_->toolbar().IsButtonEnabled(kCmdAddCameras));
  // A camera's label cannot be edited; nothing can in view mode.
  tree.EditLabel(camera);
  // EditLabel is called on the tree directly, so the refusal has to come from the tree itself and
  // not from a disabled button.
  EXPECT_EQ(tree.label_edit(), nullptr);

  // The zoom box: 200 % scales the picture and the icons.
  map_->zoom_box().SetCurSel(7);
  // Setting the selection from code sends no CBN_SELCHANGE, so the test sends the notification
  // that a user's choice would cause. Entry 7 is 200 %, which makes the 400 wide picture 800 wide.
  map_->SendMessage(WM_COMMAND, MAKEWPARAM(kCmdZoomBox, CBN_SELCHANGE), LPARAM(map_->zoom_box().GetSafeHwnd()));
  EXPECT_DOUBLE_EQ(canvas.view().zoom(), 2.0);
  EXPECT_EQ(canvas.view().scaled_width(), 800);
  // A free zoom shows its factor as a ninth entry; a step removes it again.
  map_->ShowZoom(-1, 4.0);
  // Eight fixed steps and the free factor make nine. Step -1 stands for a zoom that is none of the
  // fixed ones.
  EXPECT_EQ(map_->zoom_box().GetCount(), 9);
  map_->ShowZoom(7, 2.0);
  EXPECT_EQ(map_->zoom_box().GetCount(), 8);
}

TEST_F(ElecMapWindowTest, EditWindowNamesNewScenesAndWritesOnlyAfterAChange) {
  const std::string bmp = home_.Path() + "/plan.bmp";
  QImage plan(120, 90, QImage::Format_RGB32);
  plan.fill(QColor(90, 120, 30));
  ASSERT_TRUE(plan.save(QString::fromStdString(bmp), "BMP"));
  // Plays the user in the file dialog: picks the bitmap and accepts. It answers every time a new
  // scene asks for its picture.
  vx::ui::testing::SetFileDialogHook([&](CFileDialogWnd& w) {
    w.CurrentChanged(QString::fromStdString(bmp));
    return true;
  });
  const std::string store = home_.Path() + "/ElecMaps.cfg";
  std::vector<std::u16string> names;
  // Runs in place of the modal loop, with the dialog already made. Other dialogs can come through
  // the same hook, so it acts only on the map window and cancels the rest. Whatever the editor has
  // to do must happen before this returns.
  CDialog::SetModalHook([&](CDialog& d) -> intptr_t {
    auto* map = dynamic_cast<CElecMapDlg*>(&d);
    if (!map) return IDCANCEL;
    map_ = map;
    EXPECT_TRUE(map->toolbar().IsButtonEnabled(kCmdAddSubScene)) << "edit mode, the root selected";
    for (int i = 0; i < 2; ++i) {
      map->SendMessage(WM_COMMAND, kCmdAddSubScene, 0);
      // The new scene is shown and its label is in edit; leave it as named.
      EXPECT_NE(map->tree().label_edit(), nullptr);
      // False drops the edit and so keeps the name the scene was given. The edit has to end before
      // the selection moves on.
      if (auto* e = map->tree().label_edit()) e->Finish(false);
      // Back to the root, so that the next scene becomes a sibling of the first one and not a
      // sub-scene of it.
      map->tree().SelectItem(map->tree().root());
    }
    EXPECT_TRUE(ItemNamed(u"Scene001"));
    EXPECT_TRUE(ItemNamed(u"Scene002"));
    // Scene001 becomes Lobby through its label; the next new scene is Scene001 again.
    map->tree().SelectItem(ItemNamed(u"Scene001"));
    map->SendMessage(WM_COMMAND, kCmdEditName, 0);
    CLabelEdit* edit = map->tree().label_edit();
    EXPECT_NE(edit, nullptr);
    if (edit) {
      edit->SetWindowText(u"Scene002");  // a sibling's name is refused with 214
      std::u16string shown;
      CDialog::SetMessageBoxHook([&](const std::u16string& text, const std::u16string&, UINT) {
        shown = text;
        return IDOK;
      });
      edit->Finish(true);
      EXPECT_EQ(shown, GetLangText(214));
      // The refusal leaves the old name in place, and the label can be edited again. The editor is
      // fetched anew from the tree after that, since the one before is finished.
      EXPECT_TRUE(ItemNamed(u"Scene001"));
    }
    map->SendMessage(WM_COMMAND, kCmdEditName, 0);
    if ((edit = map->tree().label_edit())) {
      edit->SetWindowText(u"Lobby");
      edit->Finish(true);
    }
    EXPECT_TRUE(ItemNamed(u"Lobby"));
    map->tree().SelectItem(map->tree().root());
    map->SendMessage(WM_COMMAND, kCmdAddSubScene, 0);
    if (auto* e = map->tree().label_edit()) e->Finish(false);
    EXPECT_TRUE(ItemNamed(u"Scene001"));
    EXPECT_FALSE(fs::exists(store)) << "nothing is written before the window closes";
    // Closing is the step that saves, which is why the store is checked for absence just before
    // and for presence after RunMapEditor returns.
    map->SendMessage(WM_CLOSE);
    return IDOK;
  });
  RunMapEditor(main_);
  // Three scenes, their bitmaps converted to JPEG pictures.
  ASSERT_TRUE(fs::exists(store));
  // One record of 252 bytes for each of Lobby, Scene002 and the new Scene001, 756 bytes in all.
  // The exact size also shows that the file has nothing before or after its records.
  EXPECT_EQ(fs::file_size(store), 3u * 252u);
  // Numbering goes on from EMap00001.jpg, which SetUp has already put in the folder, so the three
  // new pictures take 2, 3 and 4.
  for (const char* f : {"EMap00002.jpg", "EMap00003.jpg", "EMap00004.jpg"})
    EXPECT_TRUE(fs::exists(home_.Path() + "/Maps/" + f)) << f;

  // An edit window closed without a change writes nothing.
  fs::remove(store);
  // The store was removed just before, so a needless write would show as the file coming back.
  CDialog::SetModalHook([&](CDialog& d) -> intptr_t {
    if (auto* map = dynamic_cast<CElecMapDlg*>(&d)) map->SendMessage(WM_CLOSE);
    return IDOK;
  });
  RunMapEditor(main_);
  EXPECT_FALSE(fs::exists(store));
}

// A drag in the edit window as the mouse gives it: at 200 % scrolled 100, a camera dropped with
// its centre at x 300 of the canvas stores x 200.
TEST_F(ElecMapWindowTest, ADropAtTwoHundredPercentScrolledStoresThePictureCoordinate) {
  // Replaces the picture after WriteMap but before the scene is shown. 1000 pixels become 2000 at
  // 200 %, so there is room to scroll by 100; a picture that fitted the view would have none.
  WriteMap();
  QImage wide(1000, 300, QImage::Format_RGB32);  // at 200 % wider than any canvas
  wide.fill(QColor(200, 220, 240));
  ASSERT_TRUE(wide.save(QString::fromStdString(home_.Path() + "/Maps/EMap00001.jpg"), "JPG"));
  CDialog::SetModalHook([&](CDialog& d) -> intptr_t {
    auto* map = dynamic_cast<CElecMapDlg*>(&d);
    if (!map) return IDCANCEL;
    map_ = map;
    map->tree().SelectItem(ItemNamed(u"Site:srvA:Cam a"));
    CMyScrollView& canvas = map->canvas();
    map->zoom_box().SetCurSel(7);
    map->SendMessage(WM_COMMAND, MAKEWPARAM(kCmdZoomBox, CBN_SELCHANGE), LPARAM(map->zoom_box().GetSafeHwnd()));
    EXPECT_DOUBLE_EQ(canvas.view().zoom(), 2.0);
    canvas.SendMessage(WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 100), 0);
    EXPECT_EQ(canvas.view().scroll_x(), 100);
    // Choosing an item, zooming and scrolling are not changes to the map, so closing now would
    // write nothing.
    EXPECT_FALSE(map->modified());
    CMapDeviceButton* icon = canvas.icons()[0].get();
    EXPECT_EQ(FieldText(icon->node()->record.name, 18), u"Cam a");
    CRect r;
    icon->GetWindowRect(&r);
    canvas.ScreenToClient(&r);
    // The icon is held at its middle, so the pointer's position and the icon's centre move
    // together.
    const CPoint grip(r.Width() / 2, r.Height() / 2);
    // The camera at x 50 stands at 50 x 2 - 100 = 0 on the canvas, so it has to travel about 300.
    // Dropped with its centre at 300, it is at (300 + 100) / 2 = 200 in the picture. Mouse points
    // go to the icon in its own coordinates, which is why the distance is added to the grip and
    // not given as a canvas position.
    const int dx = 300 - (r.left + r.Width() / 2);
    icon->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(grip.x, grip.y));
    EXPECT_TRUE(icon->dragging());
    icon->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(grip.x + dx, grip.y));
    icon->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(grip.x + dx, grip.y));
    EXPECT_EQ(icon->node()->record.x, 200u);
    // The drag was level, so y has to come back from the zoomed canvas unchanged.
    EXPECT_EQ(icon->node()->record.y, 40u);
    EXPECT_TRUE(map->modified());
    map->SendMessage(WM_CLOSE);
    return IDOK;
  });
  RunMapEditor(main_);
  const auto saved = stores_->ReadElecMaps();
  ASSERT_GE(saved.records.size(), 2u);
  // Record 1 is Cam a, because saving keeps the scene first and its devices after it in the order
  // in which WriteMap wrote them.
  EXPECT_EQ(saved.records[1].x, 200u) << "the drop is saved";
}

// A new, narrower picture: icons beyond its edge move in, with one message for all of them.
TEST_F(ElecMapWindowTest, ANarrowerPictureMovesTheIconsInWithOneMessage) {
  QImage wide(1000, 300, QImage::Format_RGB32), narrow(800, 300, QImage::Format_RGB32);
  wide.fill(QColor(200, 220, 240));
  narrow.fill(QColor(240, 220, 200));
  ASSERT_TRUE(wide.save(QString::fromStdString(home_.Path() + "/Maps/EMap00001.jpg"), "JPG"));
  const std::string plan = home_.Path() + "/plan.jpg";
  ASSERT_TRUE(narrow.save(QString::fromStdString(plan), "JPG"));
  // Two cameras lie beyond the coming edge at 800 and one lies well inside. All three fit the 1000
  // wide picture, so showing the scene first must not move them. Their y values differ so that the
  // loop below can tell them apart.
  ASSERT_TRUE(stores_->WriteElecMaps({Entry(devices::kMapScene, 'S', 0, u"Hall", 9, 9),
                                      Entry(devices::kMapCamera, 'c', 'S', u"Cam a", 900, 40, 0),
                                      Entry(devices::kMapCamera, 'd', 'S', u"Cam b", 950, 60, 1),
                                      Entry(devices::kMapCamera, 'e', 'S', u"Cam c", 300, 80, 1)}));
  vx::ui::testing::SetFileDialogHook([&](CFileDialogWnd& w) {
    w.CurrentChanged(QString::fromStdString(plan));
    return true;
  });
  std::vector<std::u16string> messages;
  CDialog::SetMessageBoxHook([&](const std::u16string& text, const std::u16string&, UINT) {
    messages.push_back(text);
    return IDOK;
  });
  CDialog::SetModalHook([&](CDialog& d) -> intptr_t {
    auto* map = dynamic_cast<CElecMapDlg*>(&d);
    if (!map) return IDCANCEL;
    map_ = map;
    map->tree().SelectItem(ItemNamed(u"Hall"));
    CMyScrollView& canvas = map->canvas();
    EXPECT_EQ(canvas.view().natural_width(), 1000);
    EXPECT_TRUE(messages.empty()) << "showing the scene moves nothing";
    // Asks for a file, which the hook above answers with the narrower picture. The new picture is
    // loaded and the icons checked against its edges before this call returns.
    map->SendMessage(WM_COMMAND, kCmdChangePicture, 0);
    EXPECT_EQ(canvas.view().natural_width(), 800);
    EXPECT_EQ(messages, std::vector<std::u16string>{GetLangText(219)});
    EXPECT_EQ(canvas.icons().size(), 3u);
    for (const auto& icon : canvas.icons()) {
      const bool inside_already = icon->node()->record.y == 80;
      SCOPED_TRACE(icon->node()->record.y);
      // A moved icon's centre ends half its size and one pixel inside the edge: for 18 pixels that
      // is 800 - (9 + 1) = 790. The camera at y 80 was inside already and keeps x 300.
      EXPECT_EQ(icon->node()->record.x, inside_already ? 300u : u32(800 - (icon->IconSize() / 2 + 1)));
    }
    EXPECT_TRUE(map->modified());
    map->SendMessage(WM_CLOSE);
    return IDOK;
  });
  RunMapEditor(main_);
}

TEST_F(ElecMapWindowTest, AlarmsBlinkOnTheTestClockUntilAlarmTimeAfterTheLastOne) {
  // Switched before the view is made, so that its timers run on the test clock. From here time
  // passes only through AdvanceTimers, counted in milliseconds.
  vx::ui::testing::UseTestTimerClock(true);
  WriteMap();
  auto view = MakeView();
  map_->tree().SelectItem(ItemNamed(u"Hall"));
  const HTREEITEM camera = ItemNamed(u"Site:srvA:Cam a");
  // A plain pointer to an icon that the canvas owns. It stays good because no other scene is shown
  // for the rest of this test.
  CMapDeviceButton* icon = map_->canvas().icons()[0].get();
  // Alarms name the server by its name and count channels from 1, while map entries count from 0:
  // channel 1 is Cam a with index 0.
  view->PopupAlarm(10, u"srvA", 1);
  vx::ui::testing::AdvanceTimers(10000);
  view->PopupAlarm(10, u"srvA", 1);  // the same camera: one entry, its time renewed
  EXPECT_EQ(map_->alarms().entries().size(), 1u);
  EXPECT_FALSE(map_->IsWindowVisible()) << "Popup map is off";
  EXPECT_TRUE(map_->popups().open().empty()) << "Alarm video is off";
  // Both phases show on the tree item and on the icon.
  bool seen[2] = {false, false};
  // Four steps of half a second, enough to see each phase whichever comes first. They bring the
  // clock from 10 s to 12 s.
  for (int tick = 0; tick < 4; ++tick) {
    vx::ui::testing::AdvanceTimers(500);
    Pump();
    const int phase = map_->alarms().phase();
    // 3 is the ordinary camera image: the tree's images begin with root, scene, server and camera,
    // counted from 0.
    EXPECT_EQ(ImageOf(camera), phase ? kImageCameraAlarm : 3);
    EXPECT_EQ(icon->phase(), phase);
    seen[phase] = true;
  }
  EXPECT_TRUE(seen[0] && seen[1]);
  // 60 s after the second alarm (at 10 s) it is gone; until then it blinks.
  vx::ui::testing::AdvanceTimers(69000 - 12000);
  // The clock is at 12 s + 57 s = 69 s, one second short of 10 s + 60 s. Had the entry kept the
  // time of the first alarm, it would have gone at 60 s.
  EXPECT_EQ(map_->alarms().entries().size(), 1u);
  // Now 70.5 s, past the limit by more than one blink step, so that the tick which drops old
  // entries has surely run.
  vx::ui::testing::AdvanceTimers(1500);
  EXPECT_TRUE(map_->alarms().entries().empty());
}

TEST_F(ElecMapWindowTest, AlarmsSwitchScenesAndOpenPopupsAsTheSettingsSay) {
  WriteMap();
  auto view = MakeView();
  main_.settings.alarm.popup_map = 1;
  MapSet().switch_map = 1;
  // Yard holds no devices, so any alarm that switches the scene has to leave it, and the change
  // can be seen.
  map_->tree().SelectItem(ItemNamed(u"Yard"));
  // An alarm input selects its item and scene, never a pop-up.
  main_.settings.alarm.alarm_video = 1;
  // Input 1 is the entry with index 0, Door. Popup map brings up the window that was made hidden,
  // and switch_map moves the selection. Alarm video is on as well, so the missing pop-up is due to
  // the kind of alarm and not to a setting.
  view->PopupAlarm(11, u"srvA", 1);
  EXPECT_TRUE(map_->IsWindowVisible());
  EXPECT_EQ(map_->tree().GetSelectedItem(), ItemNamed(u"Site:srvA:Door"));
  EXPECT_EQ(FieldText(map_->canvas().scene()->record.name, 18), u"Hall");
  EXPECT_TRUE(map_->popups().open().empty());
  // A connect interrupt switches to the camera's scene without a pop-up.
  map_->tree().SelectItem(ItemNamed(u"Yard"));
  // Channel 2 is Cam b, whose index is 1. Alarm video is still on here too, so it is again the
  // alarm's kind that keeps the pop-up closed.
  view->PopupAlarm(14, u"srvA", 2);
  EXPECT_EQ(map_->tree().GetSelectedItem(), ItemNamed(u"Site:srvA:Cam b"));
  EXPECT_TRUE(map_->popups().open().empty());
  // A motion alarm with Alarm video opens the camera's pop-up even with Popup map off.
  main_.settings.alarm.popup_map = 0;
  view->PopupAlarm(10, u"srvA", 1);
  ASSERT_EQ(map_->popups().open().size(), 1u);
  CVideoDlg* popup = map_->PopupWindow(map_->popups().open()[0]);
  ASSERT_TRUE(popup);
  EXPECT_TRUE(popup->IsWindowVisible());
  EXPECT_EQ(popup->GetWindowText(), u"Site:srvA:Cam a");
  CRect client;
  popup->GetClientRect(&client);
  EXPECT_EQ(client.Width(), CVideoDlg::kWidth);
  EXPECT_EQ(client.Height(), CVideoDlg::kHeight);
  EXPECT_EQ(main_.connects, 0) << "the fake main window makes no device";
  // An alarm of a server no scene shows keeps its entry and opens nothing more.
  view->PopupAlarm(10, u"nobody", 1);
  // Still the one pop-up from the alarm before: an unknown server name must neither open a second
  // one nor close the first.
  EXPECT_EQ(map_->popups().open().size(), 1u);
}

TEST_F(ElecMapWindowTest, ACameraHasOnePopupAndAClosedOneIsReused) {
  WriteMap();
  auto view = MakeView();
  map_->tree().SelectItem(ItemNamed(u"Hall"));
  MapNode* a = map_->canvas().icons()[0]->node();
  MapNode* b = map_->canvas().icons()[1]->node();
  map_->OpenCameraWindow(a);
  // Opening the same camera again has to find its window. made() counts the windows ever created
  // and open() the ones in use, so both must stay at one.
  map_->OpenCameraWindow(a);
  EXPECT_EQ(map_->popups().made(), 1);
  ASSERT_EQ(map_->popups().open().size(), 1u);
  CVideoDlg* popup = map_->PopupWindow(map_->popups().open()[0]);
  popup->SendMessage(WM_CLOSE);
  EXPECT_FALSE(popup->IsWindowVisible());
  EXPECT_TRUE(map_->popups().open().empty());
  map_->OpenCameraWindow(b);
  EXPECT_EQ(map_->popups().made(), 1) << "the hidden window serves the next camera";
  // The same address proves that the closed window was taken up again and not replaced by a new
  // one.
  EXPECT_EQ(map_->PopupWindow(map_->popups().open()[0]), popup);
  EXPECT_EQ(popup->GetWindowText(), u"Site:srvA:Cam b");
  // The pop-up keeps ids, not entries: a reload leaves it showing its camera.
  view->LoadSceneTree();
  ASSERT_TRUE(popup->camera());
  // Index 1 is Cam b, so the pop-up still knows its camera. The node pointers a and b were taken
  // before the reload and must not be used after it, so the steps below fetch their nodes again.
  EXPECT_EQ(popup->camera()->index, 1u);
  // An alarm input is no camera: nothing opens.
  map_->tree().SelectItem(ItemNamed(u"Hall"));
  // Icon 2 is Door, which comes after the two cameras. The count stays at one, for the pop-up of
  // Cam b.
  map_->OpenCameraWindow(map_->canvas().icons()[2]->node());
  EXPECT_EQ(map_->popups().open().size(), 1u);
  // Nor does its scene's deletion close it: it keeps the server's id and the channel.
  map_->DeleteScene(map_->tree().NodeOf(ItemNamed(u"Hall")));
  EXPECT_FALSE(ItemNamed(u"Hall"));
  EXPECT_TRUE(popup->IsWindowVisible());
  ASSERT_TRUE(popup->camera());
  // Server A's id is the letter A 32 times over, the way the test records are filled, so the
  // pop-up still holds the right server after its entry is gone.
  EXPECT_EQ(popup->camera()->server_id, std::string(32, 'A'));
  // The view window's close box hides it and keeps it.
  map_->ShowWindow(SW_SHOW);
  // In the view window closing only hides, so map_ is still good afterwards; in the editor the
  // same message ends the dialog.
  map_->SendMessage(WM_CLOSE);
  EXPECT_FALSE(map_->IsWindowVisible());
  EXPECT_TRUE(map_->IsCreated());
}

TEST_F(ElecMapWindowTest, InTheEditorAlarmInputsTakeNewNamesAndCamerasKeepTheirs) {
  WriteMap();
  CDialog::SetModalHook([&](CDialog& d) -> intptr_t {
    auto* map = dynamic_cast<CElecMapDlg*>(&d);
    if (!map) return IDCANCEL;
    map_ = map;
    map->tree().SelectItem(ItemNamed(u"Site:srvA:Cam a"));
    EXPECT_TRUE(map->toolbar().IsButtonEnabled(kCmdDeleteDevice));
    map->SendMessage(WM_COMMAND, kCmdEditName, 0);
    EXPECT_EQ(map->tree().label_edit(), nullptr) << "a camera keeps its channel's name";
    map->tree().SelectItem(ItemNamed(u"Site:srvA:Door"));
    map->SendMessage(WM_COMMAND, kCmdEditName, 0);
    CLabelEdit* edit = map->tree().label_edit();
    EXPECT_NE(edit, nullptr);
    if (edit) {
      // Editing the composed label would put Site:srvA: into the stored name, and the next label
      // would then carry that prefix twice.
      EXPECT_EQ(edit->GetWindowText(), u"Door") << "the name, not the composed label";
      edit->SetWindowText(u"Back door");
      edit->Finish(true);
    }
    EXPECT_TRUE(ItemNamed(u"Site:srvA:Back door"));
    map->SendMessage(WM_CLOSE);
    return IDOK;
  });
  RunMapEditor(main_);
  const auto stored = stores_->ReadElecMaps();
  bool found = false;
  // Looks through all the records instead of at a fixed place, since only the new name matters
  // here and not its position.
  for (const auto& r : stored.records) found |= FieldText(r.name, 18) == u"Back door";
  EXPECT_TRUE(found) << "the rename is saved";
}

TEST_F(ElecMapWindowTest, TheRegistryOpensTheMapsAndTheHistoryForgetsDeletedScenes) {
  RegisterElecMap();
  EXPECT_TRUE(app_windows::Windows().Has(app_windows::Launcher::kElecMap));
  EXPECT_TRUE(app_windows::Windows().Has(app_windows::Launcher::kMapEditor));
  EXPECT_FALSE(app_windows::WaitsForWindow(953));
  EXPECT_FALSE(app_windows::WaitsForWindow(954));
  // The registry is shared by the process, so the launchers are taken out again before the rest of
  // the test makes its own window.
  app_windows::Windows() = {};

  WriteMap();
  auto view = MakeView();
  map_->tree().SelectItem(ItemNamed(u"Hall"));
  map_->tree().SelectItem(ItemNamed(u"Office"));
  map_->tree().SelectItem(ItemNamed(u"Yard"));
  // Each scene shown is added once: Hall, Office, Yard, with Yard as the current one.
  EXPECT_EQ(History().ids().size(), 3u);
  map_->SendMessage(WM_COMMAND, kCmdBack, 0);
  EXPECT_EQ(FieldText(map_->canvas().scene()->record.name, 18), u"Office");
  EXPECT_TRUE(map_->toolbar().IsButtonEnabled(kCmdForward));
  // Office goes with a reload that no longer holds it: back from Yard reaches Hall.
  map_->SendMessage(WM_COMMAND, kCmdForward, 0);
  // The test goes forward to Yard first, so that the scene taken away lies in the middle of the
  // history and is not the one on show.
  ASSERT_TRUE(stores_->WriteElecMaps({Entry(devices::kMapScene, 'S', 0, u"Hall", 9, 9),
                                      Entry(devices::kMapScene, 'U', 0, u"Yard", 9, 9)}));
  view->LoadSceneTree();
  EXPECT_EQ(History().ids().size(), 2u);
  map_->tree().SelectItem(ItemNamed(u"Yard"));
  // One step back must land on Hall. It would not if Office had kept its place, or if choosing
  // Yard again had added a second Yard to the history.
  map_->SendMessage(WM_COMMAND, kCmdBack, 0);
  EXPECT_EQ(FieldText(map_->canvas().scene()->record.name, 18), u"Hall");
}

// 100,000 scenes each inside the one before: the window opens with the tree no deeper than the
// loader's bound, every scene in it, and goes again, without running out of stack.
TEST_F(ElecMapWindowTest, ADeeplyNestedMapOpensBoundedWithEveryScene) {
  constexpr int kScenes = 100000;
  std::vector<ElecMapRecord> chain;
  for (int i = 1; i <= kScenes; ++i) {
    // The ids start zeroed and are filled below, because one repeated character could not tell
    // 100,000 scenes apart.
    ElecMapRecord r = Entry(devices::kMapScene, 0, 0, u"S", 9, 9);
    char id[40];
    // The format gives exactly 32 digits; the buffer's extra room takes the terminator, which is
    // not copied. Scene 2 gets the parent id ending in 1, and so on, while scene 1 keeps a zeroed
    // parent and is the top of the chain.
    std::snprintf(id, sizeof id, "%032d", i);
    std::memcpy(r.id, id, 32);
    std::snprintf(id, sizeof id, "%032d", i - 1);
    if (i > 1) std::memcpy(r.parent_id, id, 32);
    chain.push_back(r);
  }
  ASSERT_TRUE(stores_->WriteElecMaps(chain));
  {
    auto view = MakeView();
    CMyTreeView& t = map_->tree();
    int tops = 0, deepest = 0, items = 0;
    // Walked with loops and not with ItemNamed, and downwards only through first children. That
    // reaches every scene only if the loader has cut the chain into plain shorter chains, so the
    // total below checks their shape as well as their number.
    for (HTREEITEM top = t.GetChildItem(t.GetRootItem()); top; top = t.GetNextSiblingItem(top)) {
      ++tops;
      int depth = 0;
      for (HTREEITEM i = top; i; i = t.GetChildItem(i)) {
        ++depth;
        ++items;
      }
      deepest = std::max(deepest, depth);
    }
    EXPECT_EQ(items, kScenes);
    EXPECT_EQ(deepest, devices::kMaxSceneDepth);
    // The division rounded up, since the last chain may be shorter. With a bound of 64, for
    // instance, 100,000 scenes would make 1,562 full chains and one of 32, so 1,563 top items.
    EXPECT_EQ(tops, (kScenes + devices::kMaxSceneDepth - 1) / devices::kMaxSceneDepth);
  }
}

// The commands of a menu as shown: id, text without '&', enabled.
struct ShownItem {
  u32 id;
  std::u16string text;
  bool enabled;
};
// Copies what a test needs while the menu is open, as the menu itself is not to be used after the
// hook returns. The action's data holds the command id, and separators are left out.
std::vector<ShownItem> ItemsOf(QMenu& menu) {
  std::vector<ShownItem> out;
  for (QAction* a : menu.actions())
    if (!a->isSeparator()) out.push_back({a->data().toUInt(), a->text().remove('&').toStdU16String(), a->isEnabled()});
  return out;
}

// The back button's drop-down lists the scenes behind and shows the one chosen; the edit
// window's tree menu on a scene offers what a scene takes, and its choice is carried out.
TEST_F(ElecMapWindowTest, TheHistoryDropDownAndTheTreeMenuCarryOutTheChoice) {
  WriteMap();
  {
    auto view = MakeView();
    for (const char16_t* name : {u"Hall", u"Office", u"Yard"}) map_->tree().SelectItem(ItemNamed(name));
    std::vector<ShownItem> shown;
    // Stands in for the user: notes what the menu offers and answers with the id of Hall. 0 means
    // that nothing was chosen.
    SetPopupMenuHook([&](QMenu& menu) -> u32 {
      shown = ItemsOf(menu);
      for (const ShownItem& i : shown)
        if (i.text == u"Hall") return i.id;
      return 0;
    });
    // The notification that a tool bar button's arrow sends. The message is handled before
    // SendMessage returns, so a structure on the stack is enough.
    NMTOOLBAR note{};
    note.hdr.code = TBN_DROPDOWN;
    note.iItem = kCmdBack;
    map_->SendMessage(WM_NOTIFY, 0, LPARAM(&note));
    SetPopupMenuHook(nullptr);
    std::vector<std::u16string> texts;
    for (const ShownItem& i : shown) texts.push_back(i.text);
    // The nearest scene comes first, and Yard is missing because it is the one on show. Choosing
    // Hall goes two steps back at once, so there is nothing left behind it and the back button
    // goes off.
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"Office", u"Hall"}));
    ASSERT_TRUE(map_->canvas().scene());
    EXPECT_EQ(FieldText(map_->canvas().scene()->record.name, 18), u"Hall");
    EXPECT_TRUE(map_->toolbar().IsButtonEnabled(kCmdForward));
    EXPECT_FALSE(map_->toolbar().IsButtonEnabled(kCmdBack));
  }
  const std::string plan = home_.Path() + "/plan.jpg";
  QImage picture(120, 90, QImage::Format_RGB32);
  picture.fill(QColor(90, 120, 30));
  ASSERT_TRUE(picture.save(QString::fromStdString(plan), "JPG"));
  vx::ui::testing::SetFileDialogHook([&](CFileDialogWnd& w) {
    w.CurrentChanged(QString::fromStdString(plan));
    return true;
  });
  std::vector<ShownItem> shown;
  CDialog::SetModalHook([&](CDialog& d) -> intptr_t {
    auto* map = dynamic_cast<CElecMapDlg*>(&d);
    if (!map) return IDCANCEL;
    map_ = map;
    CMyTreeView& tree = map->tree();
    const HTREEITEM hall = ItemNamed(u"Hall");
    // Opens the parents and scrolls if needed; an item that is not visible has no rectangle to
    // click in.
    tree.EnsureVisible(hall);
    CRect rect;
    EXPECT_TRUE(tree.GetItemRect(hall, &rect, TRUE));
    SetPopupMenuHook([&](QMenu& menu) -> u32 {
      shown = ItemsOf(menu);
      return kCmdAddSubScene;
    });
    // Two pixels inside the text and halfway down the row, so the click surely hits Hall. The new
    // scene below must land under the item clicked.
    tree.SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(rect.left + 2, (rect.top + rect.bottom) / 2));
    SetPopupMenuHook(nullptr);
    if (auto* e = tree.label_edit()) e->Finish(false);
    const HTREEITEM added = ItemNamed(u"Scene001");
    EXPECT_TRUE(added);
    EXPECT_EQ(tree.GetParentItem(added), hall) << "a sub-scene of the scene clicked";
    map->SendMessage(WM_CLOSE);
    return IDOK;
  });
  RunMapEditor(main_);
  // Works on the list noted when the menu was shown, as the editor has closed by now. A command
  // missing from the menu counts as a failure, so it cannot pass for a disabled one.
  auto enabled = [&](u32 id) {
    for (const ShownItem& i : shown)
      if (i.id == id) return i.enabled;
    ADD_FAILURE() << "no item " << id;
    return false;
  };
  EXPECT_TRUE(enabled(kCmdAddSubScene));
  EXPECT_TRUE(enabled(kCmdDeleteScene));
  EXPECT_TRUE(enabled(kCmdAddCameras));
  EXPECT_FALSE(enabled(kCmdDeleteDevice)) << "a scene is no device";
}

// A committed picture as ImageMagick decodes it (see-through pixels with alpha 0).
QImage Decoded(const std::string& file, const std::string& out) {
  // A second decoder, so that the program's own bitmap and cursor readers are not checked against
  // themselves. The word ok comes back only if convert succeeded; otherwise the null image makes
  // the caller's size check fail.
  if (vx::testing::CommandValue("convert '" + file + "' 'png32:" + out + "' && echo ok") != "ok") return {};
  return QImage(QString::fromStdString(out)).convertToFormat(QImage::Format_ARGB32);
}

// The tool bar shows the cells of bitmap 177 and the canvas sets cursors 226 to 230 in the
// states they stand for; both against ImageMagick's reading of the committed files.
TEST_F(ElecMapWindowTest, TheToolBarAndTheCanvasCursorsAreTheMapsOwnPictures) {
  VX_NEED_ORACLE(vx_oracle::HaveTool("convert"), "ImageMagick");
  const std::string dir = VX_MAP_RESOURCE_DIR;
  const QImage strip = Decoded(dir + "/ElecMap_toolbar.bmp", home_.Path() + "/strip.png");
  // Fourteen cells of 16 x 15 side by side, 224 pixels wide.
  ASSERT_EQ(strip.size(), QSize(14 * 16, 15));
  WriteMap();
  QImage wide(1000, 300, QImage::Format_RGB32);  // at 200 % wider than the canvas
  wide.fill(QColor(200, 220, 240));
  ASSERT_TRUE(wide.save(QString::fromStdString(home_.Path() + "/Maps/EMap00001.jpg"), "JPG"));
  auto view = MakeView();
  // The view is made maximised, so its size would follow the screen. A fixed 900 x 500 keeps the
  // spots used below inside the canvas and the 2000 pixels of the picture at 200 % wider than the
  // view.
  map_->ShowWindow(SW_RESTORE);
  map_->MoveWindow(0, 0, 900, 500);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(map_->FrameWidget()));

  // Each button's picture is its cell; the zoom box covers cell 4.
  const std::pair<int, int> cells[] = {{kCmdBack, 0},          {kCmdForward, 1},       {kCmdSelectMode, 2},
                                       {kCmdZoomInMode, 3},    {kCmdZoomOutMode, 5},   {kCmdAddSubScene, 6},
                                       {kCmdDeleteScene, 7},   {kCmdChangePicture, 8}, {kCmdAddCameras, 9},
                                       {kCmdAddProbes, 10},    {kCmdAddAnnunciators, 11}, {kCmdDeleteDevice, 12},
                                       {kCmdMapSettings, 13}};
  CToolBar& bar = map_->toolbar();
  for (auto [command, cell] : cells) {
    const QImage* image = bar.ButtonImage(bar.CommandToIndex(UINT(command)));
    ASSERT_TRUE(image) << command;
    ASSERT_EQ(image->size(), QSize(16, 15));
    for (int y = 0; y < 15; ++y)
      for (int x = 0; x < 16; ++x) {
        // Cell n begins at column n x 16, so the settings button's cell 13 begins at 208.
        const QRgb want = strip.pixel(cell * 16 + x, y);
        const QRgb got = image->pixel(x, y);
        // Magenta marks the see-through pixels of the strip: they must have alpha 0 in the
        // button's picture. All others must match in colour and be fully opaque.
        if ((want & 0xFFFFFF) == 0xFF00FF) ASSERT_EQ(qAlpha(got), 0) << command << " at " << x << "," << y;
        else ASSERT_EQ(got, want | 0xFF000000u) << command << " at " << x << "," << y;
      }
  }
  // On screen: the always enabled settings button shows its cell over the button face.
  const QImage shown = bar.GetWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  CRect r;
  bar.GetItemRect(bar.CommandToIndex(kCmdMapSettings), &r);
  const int left = r.left + (r.Width() - 16) / 2, top = r.top + (r.Height() - 15) / 2;
  for (int y = 0; y < 15; ++y)
    for (int x = 0; x < 16; ++x) {
      const QRgb want = strip.pixel(13 * 16 + x, y);
      const COLORREF c = GetSysColor(COLOR_BTNFACE);
      // A COLORREF keeps red in its lowest byte and a QRgb keeps blue there, so the colour is
      // taken apart and put together again instead of being compared as a number.
      const QRgb face = qRgb(GetRValue(c), GetGValue(c), GetBValue(c));
      ASSERT_EQ(shown.pixel(left + x, top + y) & 0xFFFFFF, ((want & 0xFFFFFF) == 0xFF00FF ? face : want) & 0xFFFFFF)
          << x << "," << y;
    }

  // Each cursor is its file's picture and hot spot.
  const char* const files[] = {"Zoom_limit", "Zoom_in", "Zoom_out", "Normal", "Hand"};
  // The files stand in the order of the resource ids, so entry i belongs to cursor 226 + i.
  for (u32 i = 0; i < 5; ++i) {
    QImage image;
    CPoint hot;
    ASSERT_TRUE(GetCursorImage(LoadCursor(226 + i), &image, &hot)) << 226 + i;
    const std::string file = dir + "/" + files[i] + ".cur";
    const QImage want = Decoded(file, home_.Path() + "/cursor.png");
    ASSERT_EQ(image.size(), want.size()) << file;
    for (int y = 0; y < want.height(); ++y)
      for (int x = 0; x < want.width(); ++x) {
        const QRgb w = want.pixel(x, y), g = image.pixel(x, y);
        ASSERT_EQ(qAlpha(g), qAlpha(w)) << file << " at " << x << "," << y;
        // Where a pixel is see-through its colour is never seen and the two decoders may differ in
        // it, so only the alpha has to agree there.
        if (qAlpha(w)) {
          ASSERT_EQ(g, w) << file << " at " << x << "," << y;
        }
      }
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), 14u);
    // A cursor file keeps its hot spot in the first directory entry, as two little-endian words at
    // bytes 10 and 12. That is why 14 bytes are enough.
    EXPECT_EQ(hot, CPoint(vx::Le16(reinterpret_cast<const vx::u8*>(bytes.data()) + 10),
                          vx::Le16(reinterpret_cast<const vx::u8*>(bytes.data()) + 12))) << file;
  }

  // The cursors by state, as a pointer moving over the canvas sets them.
  map_->tree().SelectItem(ItemNamed(u"Hall"));
  CMyScrollView& canvas = map_->canvas();
  QWidget* area = canvas.GetWidget();
  const QPoint free_spot(600, 150), elsewhere(620, 160);  // on no icon at 100 % or 200 %
  // Moves twice, between two different spots, because moving to where the pointer already rests
  // may send no event and would leave the cursor of the state before.
  auto cursor_over = [&] {
    QTest::mouseMove(area, free_spot);
    QTest::mouseMove(area, elsewhere);
    return canvas.CurrentCursor();
  };
  auto command = [&](int id) { map_->SendMessage(WM_COMMAND, MAKEWPARAM(id, 0), 0); };
  auto zoom_step = [&](int step) {
    map_->zoom_box().SetCurSel(step);
    map_->SendMessage(WM_COMMAND, MAKEWPARAM(kCmdZoomBox, CBN_SELCHANGE), LPARAM(map_->zoom_box().GetSafeHwnd()));
  };
  EXPECT_EQ(cursor_over(), LoadCursor(229)) << "select mode: normal";
  zoom_step(7);
  // At 200 % the picture is larger than the view, so a press in select mode starts a pan. The
  // button stays down over the move, and only the release brings the normal cursor back.
  QTest::mousePress(area, Qt::LeftButton, {}, free_spot);
  EXPECT_EQ(canvas.CurrentCursor(), LoadCursor(230)) << "a press on a picture larger than the view: hand";
  QTest::mouseMove(area, elsewhere);
  EXPECT_EQ(canvas.CurrentCursor(), LoadCursor(230)) << "panning: hand";
  QTest::mouseRelease(area, Qt::LeftButton, {}, elsewhere);
  EXPECT_EQ(cursor_over(), LoadCursor(229));
  command(kCmdZoomInMode);
  EXPECT_EQ(cursor_over(), LoadCursor(226)) << "zoom in at 200 %: the limit";
  // Step 6 is the one just below 200 %, so zooming in is possible again and the cursor has to
  // change although the mode did not.
  zoom_step(6);
  EXPECT_EQ(cursor_over(), LoadCursor(227)) << "zoom in below 200 %";
  command(kCmdZoomOutMode);
  EXPECT_EQ(cursor_over(), LoadCursor(228)) << "zoom out above 25 %";
  zoom_step(0);
  EXPECT_EQ(cursor_over(), LoadCursor(226)) << "zoom out at 25 %: the limit";
  command(kCmdSelectMode);
  EXPECT_EQ(cursor_over(), LoadCursor(229));
}

TEST_F(ElecMapWindowTest, GrabOfASceneWithLabelsABlinkingCameraAndAPopup) {
  // The session's built-in language, dropped again at the end (the other tests read none).
  ASSERT_EQ(GlobalLangFile().Load(vx::ui::testing::GrabLanguageFile(VX_ENGLISH_FILE).c_str()), 1);
  // Clears the language on every way out, also when an ASSERT ends the test early. It is declared
  // before the windows, so it runs after they are gone.
  struct Drop {
    ~Drop() { GlobalLangFile().Clear(); }
  } drop;
  vx::ui::testing::UseTestTimerClock(true);
  WriteMap();
  // The camera's device refuses the log-in, then waits for its retry until it is closed.
  devices::testing::SteppedClock clock;
  devices::testing::RecordingHost host(clock);
  // The device is tied to the host, and the host to the clock, so they are declared in this order
  // and the device goes first at the end.
  auto device = std::make_shared<devices::testing::TestDevice>(host, false, u"srvA");
  device->login_results = {-7};
  // Set before the alarm comes, because the pop-up asks the main window for the camera's device as
  // it opens and then starts the connect that is counted below.
  main_.device = device;
  main_.settings.alarm.alarm_video = 1;
  auto view = MakeView();
  map_->ShowWindow(SW_RESTORE);  // one size under every window system
  map_->MoveWindow(0, 0, 640, 400);
  map_->tree().SelectItem(ItemNamed(u"Hall"));
  view->PopupAlarm(10, u"srvA", 1);
  ASSERT_EQ(map_->popups().open().size(), 1u);
  CVideoDlg* popup = map_->PopupWindow(map_->popups().open()[0]);
  ASSERT_TRUE(popup);
  EXPECT_EQ(main_.connects, 1);
  // The camera's window: a 352 x 288 picture, centred over the map window.
  CRect inner;
  popup->GetClientRect(&inner);
  EXPECT_EQ(CSize(352, 288), CSize(inner.Width(), inner.Height()));
  const QPoint off = popup->FrameWidget()->frameGeometry().center() - map_->FrameWidget()->frameGeometry().center();
  // One pixel of slack, since centring windows of odd and even sizes rounds.
  EXPECT_LE(std::abs(off.x()), 1) << off.x();
  EXPECT_LE(std::abs(off.y()), 1) << off.y();
  // The log-in's result arrives in real time and not on the test clock, so this waits with real
  // sleeps, at most 500 x 10 ms = 5 s, and handles events in between so that the text can change.
  for (int i = 0; i < 500 && popup->StateText() != GetLangText(141); ++i) {
    QCoreApplication::processEvents();
    vx::SleepMs(10);
  }
  EXPECT_EQ(popup->StateText(), GetLangText(141)) << "login failed!";
  vx::ui::testing::AdvanceTimers(500);  // phase 1: the alarm images
  Pump();
  CMapDeviceButton* icon = map_->canvas().icons()[0].get();
  EXPECT_EQ(icon->phase(), 1);
  EXPECT_EQ(ImageOf(ItemNamed(u"Site:srvA:Cam a")), kImageCameraAlarm);

  const QImage scene = vx::ui::testing::GrabWindow(map_->canvas().GetWidget(), "elec_map_scene");
  const QImage shot = vx::ui::testing::GrabWindow(map_->FrameWidget(), "elec_map");
  const QImage video = vx::ui::testing::GrabWindow(popup->area().GetWidget(), "elec_map_popup");
  ASSERT_FALSE(scene.isNull() || shot.isNull() || video.isNull());
  // The camera's name under its icon: dark text on the light picture.
  CRect r;
  icon->GetWindowRect(&r);
  map_->canvas().ScreenToClient(&r);
  int dark = 0;
  // The icon covers 41 to 59 across and 31 to 49 down, so the strip searched is columns 21 to 78
  // and rows 51 to 64. The picture's grey value is about 216, far above the limit of 100, so only
  // the label's text can count as dark.
  for (int y = r.bottom + 2; y < r.bottom + 16 && y < scene.height(); ++y)
    for (int x = r.left - 20; x < r.right + 20; ++x)
      if (x >= 0 && x < scene.width() && qGray(scene.pixel(x, y)) < 100) ++dark;
  EXPECT_GT(dark, 10) << "the label is drawn";
  // The alarm icon, not the camera's own: the icon's pixels differ between the two phases.
  const QImage alarm_phase = icon->GetWidget()->grab().toImage();
  vx::ui::testing::AdvanceTimers(500);
  Pump();
  EXPECT_EQ(icon->phase(), 0);
  // The camera has not moved and its label lies outside the icon, so a difference between the two
  // grabs comes from the icon's own drawing.
  EXPECT_NE(alarm_phase, icon->GetWidget()->grab().toImage());
  // The pop-up: white state text on black.
  CRect client;
  popup->GetClientRect(&client);
  const QImage area = popup->area().GetWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  // A point in the corner, left of and above the text, shows the plain background.
  EXPECT_EQ(area.pixel(2, 2), qRgb(0, 0, 0));
  int white = 0;
  // Counts bright pixels in the corner where the state text begins. A few are enough, because the
  // exact shapes depend on the font.
  for (int y = 8; y < 30; ++y)
    for (int x = 8; x < 120; ++x) white += qGray(area.pixel(x, y)) > 200;
  EXPECT_GT(white, 10);
  view.reset();  // the pop-up lets go of the channel before the device goes
  // The fixture's main window outlives this test body. Without this it would hold the device after
  // the host and the clock, both locals here, are gone.
  main_.device.reset();
}

}  // namespace
}  // namespace elec_map
