// The map's entries: scene names, renames and their refusals, devices added from the picker and
// not offered twice, alarms found by server name, deletions with their pictures, and what the map
// store holds after a save, as Python's struct reads the 252-byte records.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "command_output.h"
#include "elec_map/naming.h"
#include "elec_map/scene_tree.h"
#include "map_tree_records.h"
#include "oracle_tool.h"
#include "temp_folder.h"
#include "vx/code_page.h"

namespace elec_map {
namespace {

using vx::u16;
using elec_map::testing::TreeRecord;

// The device tree built here supplies the names for labels and alarms, and the scene tree starts
// empty. Both are new for each test, as is the folder of the stores.
class SceneTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(home_.Path().empty());
    std::string error;
    stores_ = std::make_unique<devices::ClientStores>(home_.Path() + "/",
                                                      devices::SecretBox::OpenFolder(home_.Path() + "/", &error));
    // Group G holds servers A and B, two cameras each.
    auto* g = devices_.Add(nullptr, TreeRecord(devices::kKindGroup, 'G', 0, u"Site"));
    for (char s : {'A', 'B'}) {
      auto* server = devices_.Add(g, TreeRecord(devices::kKindServer, s, 'G', s == 'A' ? u"srvA" : u"srvB"));
      for (u16 c = 0; c < 2; ++c) devices_.Add(server, TreeRecord(devices::kKindChannel, char(s + 32 + c), s, c ? u"Cam 2" : u"Cam 1", c));
    }
  }
  // Looks an id up in the device tree. Ids fill their 32 bytes without a terminator, so they are
  // compared as raw memory; an unknown id gives an empty name.
  NameById Names() {
    return [this](const char id[32]) -> std::u16string {
      auto* n = devices_.Find([&](ServerNode& n) { return std::memcmp(n.record.id, id, 32) == 0; });
      return n ? FieldText(n->record.name, 18) : u"";
    };
  }
  // A picker of the device tree's servers with every channel, or the alarm inputs 0 and 1.
  devices::ServerTree Picker(u32 kind) {
    // Both servers are called srv here but srvA and srvB in the device tree. A label with srvA
    // therefore shows that names come from the device tree through Names() and not from the
    // picker.
    devices::ServerTree p;
    auto* g = p.Add(nullptr, TreeRecord(devices::kKindGroup, 'G', 0, u"Site"));
    for (char s : {'A', 'B'}) {
      auto* server = p.Add(g, TreeRecord(devices::kKindServer, s, 'G', u"srv"));
      for (u16 c = 0; c < 2; ++c)
        p.Add(server, TreeRecord(kind == devices::kMapCamera ? devices::kKindChannel : kind, char(s + 40 + c), s,
                             kind == devices::kMapCamera ? (c ? u"Cam 2" : u"Cam 1") : u"DI", c));
    }
    return p;
  }
  // Lists the direct children only, in tree order, so tests can check order as well as text.
  static std::vector<std::u16string> Labels(const MapNode& scene) {
    std::vector<std::u16string> out;
    for (const auto& c : scene.children) out.push_back(c->text);
    return out;
  }
  std::string StorePath() const { return home_.Path() + "/ElecMaps.cfg"; }

  // Members are destroyed in reverse order, so the stores are gone before the folder they were
  // opened on.
  vx::testing::TempFolder home_{"vxscene"};
  std::unique_ptr<devices::ClientStores> stores_;
  devices::ServerTree devices_;
  SceneTree scenes_;
};

TEST_F(SceneTreeTest, NewScenesTakeTheFirstFreeNumberAndRenamesAreCheckedAmongSiblings) {
  MapNode* s1 = scenes_.AddScene(nullptr, u"Scene", u"EMap00001.jpg");
  MapNode* s2 = scenes_.AddScene(nullptr, u"Scene", u"EMap00002.jpg");
  EXPECT_EQ(s1->text, u"Scene001");
  EXPECT_EQ(s2->text, u"Scene002");
  // Once the first scene is called Lobby, number 1 is free and the next scene takes it although
  // Scene002 exists.
  EXPECT_EQ(scenes_.Rename(s1, u"Lobby", Names()), RenameResult::kRenamed);
  EXPECT_EQ(scenes_.AddScene(nullptr, u"Scene", u"")->text, u"Scene001");
  // A sibling's name is refused; the same name under another parent is not; empty is ignored.
  EXPECT_EQ(scenes_.Rename(s2, u"Lobby", Names()), RenameResult::kDuplicate);
  EXPECT_EQ(s2->text, u"Scene002");
  // Numbering and the check for duplicates look at siblings only. Below s2 the count starts again
  // at 001, and Lobby is allowed although a top scene has that name.
  MapNode* sub = scenes_.AddScene(s2, u"Scene", u"");
  EXPECT_EQ(sub->text, u"Scene001");
  EXPECT_EQ(std::memcmp(sub->record.parent_id, s2->record.id, 32), 0);
  EXPECT_EQ(scenes_.Rename(sub, u"Lobby", Names()), RenameResult::kRenamed);
  EXPECT_EQ(scenes_.Rename(sub, u"", Names()), RenameResult::kIgnored);
  // Longer names are cut at 17.
  EXPECT_EQ(scenes_.Rename(sub, u"A very long scene name indeed", Names()), RenameResult::kRenamed);
  EXPECT_EQ(sub->text, u"A very long scene");
}

TEST_F(SceneTreeTest, DevicesJoinBeforeSubScenesAndAreNotOfferedTwice) {
  MapNode* scene = scenes_.AddScene(nullptr, u"Scene", u"");
  MapNode* other = scenes_.AddScene(nullptr, u"Scene", u"");
  // The sub-scene is added before the devices, so the label order checked below shows that devices
  // are put in front of it and not at the end.
  scenes_.AddScene(scene, u"Scene", u"");
  // Only the checked ones are added: A's first camera and B's second.
  devices::ServerTree picker = Picker(devices::kMapCamera);
  // These ids are the characters i and k. The two cameras left out, A's second and B's first, both
  // have j, so an id made of j would check both of them.
  std::set<std::string> checked = {std::string(32, 'A' + 40), std::string(32, 'B' + 41)};
  const auto is_checked = [&](const ServerNode& n) { return checked.count(std::string(n.record.id, 32)) > 0; };
  auto added = scenes_.AddDevices(scene, picker, devices::kMapCamera, is_checked, Names());
  ASSERT_EQ(added.size(), 2u);
  EXPECT_EQ(Labels(*scene), (std::vector<std::u16string>{u"Site:srvA:Cam 1", u"Site:srvB:Cam 2", u"Scene001"}));
  EXPECT_EQ(added[1]->record.index, 1u);
  // The starting coordinate 9 puts an icon of size 16 exactly in the picture's corner: IconRect(9,
  // 9, 16) begins at 0, 0.
  EXPECT_EQ(added[1]->record.x, 9u);
  EXPECT_EQ(added[1]->image, 3);

  // The other scene's picker no longer offers them.
  devices::ServerTree again = Picker(devices::kMapCamera);
  // The cameras were placed in the first scene, yet they vanish from a picker meant for the other
  // one: placed devices are looked for in the whole tree.
  scenes_.DropPlaced(again, devices::kMapCamera);
  std::vector<std::string> offered;
  again.ForEach([&](ServerNode& n) {
    if (n.record.kind == devices::kKindChannel) offered.push_back(std::string(n.record.id, 32));
  });
  EXPECT_EQ(offered, (std::vector<std::string>{std::string(32, 'A' + 41), std::string(32, 'B' + 40)}));
  // Two cameras are still on offer here, but with none checked nothing is added.
  EXPECT_TRUE(scenes_.AddDevices(other, again, devices::kMapCamera, [](const ServerNode&) { return false; }, Names()).empty());

  // Camera names stay; alarm inputs of two servers may share a name, not of one server.
  EXPECT_EQ(scenes_.Rename(added[0], u"Door", Names()), RenameResult::kIgnored);
  // The inputs come back in picker order: 0 and 1 belong to server A, 2 and 3 to server B. So Door
  // is refused for input 1, which shares a server with input 0, and accepted for input 2.
  auto inputs = scenes_.AddDevices(scene, Picker(devices::kMapAlarmInput), devices::kMapAlarmInput,
                                   [](const ServerNode&) { return true; }, Names());
  ASSERT_EQ(inputs.size(), 4u);
  EXPECT_EQ(scenes_.Rename(inputs[0], u"Door", Names()), RenameResult::kRenamed);
  // A rename changes only the last part of the label; group and server stay in front.
  EXPECT_EQ(inputs[0]->text, u"Site:srvA:Door");
  EXPECT_EQ(scenes_.Rename(inputs[1], u"Door", Names()), RenameResult::kDuplicate);
  EXPECT_EQ(scenes_.Rename(inputs[2], u"Door", Names()), RenameResult::kRenamed);

  // Alarms find their entry by kind, index and the server's name.
  MapAlarmEntry alarm{10, 2, u"srvB", 1, 0};
  EXPECT_EQ(scenes_.FindAlarmItem(alarm, Names()), added[1]);
  alarm.server = u"srvC";
  EXPECT_EQ(scenes_.FindAlarmItem(alarm, Names()), nullptr);
  // Kind 3 with index 0 is the first input of srvB. It is found although it was renamed to Door,
  // since the input's own name plays no part.
  alarm = {11, 3, u"srvB", 0, 0};
  EXPECT_EQ(scenes_.FindAlarmItem(alarm, Names()), inputs[2]);
}

TEST_F(SceneTreeTest, DeletingAScenesTakesItsPicturesAndItsSubScenes) {
  const std::string maps = home_.Path() + "/Maps/";
  std::filesystem::create_directories(maps);
  for (const char* f : {"EMap00001.jpg", "EMap00002.bmp", "EMap00003.jpg"}) std::ofstream(maps + f) << "x";
  MapNode* top = scenes_.AddScene(nullptr, u"Scene", u"EMap00001.jpg");
  MapNode* sub = scenes_.AddScene(top, u"Scene", u"EMap00002.bmp");
  scenes_.AddScene(nullptr, u"Scene", u"EMap00003.jpg");
  // The id is copied first because DeleteScene destroys the sub-scene and the pointer sub must not
  // be used afterwards.
  const SceneId sub_id = IdOf(*sub);
  // The selection points into the branch about to go, so the deletion has to reset it to null or
  // it would refer to a destroyed node.
  scenes_.tree().selected = sub;
  scenes_.DeleteScene(top, maps);
  EXPECT_FALSE(scenes_.Exists(sub_id));
  EXPECT_EQ(scenes_.tree().selected, nullptr);
  EXPECT_EQ(scenes_.tree().Roots().size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(maps + "EMap00001.jpg"));
  EXPECT_FALSE(std::filesystem::exists(maps + "EMap00002.bmp"));
  EXPECT_TRUE(std::filesystem::exists(maps + "EMap00003.jpg"));
}

TEST_F(SceneTreeTest, SavesOnlyAChangedTreeParentsFirstWithoutRunTimeFields) {
  // Loading from empty stores does not mark the tree as changed, so Save reports success without
  // creating the file.
  scenes_.Load(*stores_, devices_);
  EXPECT_TRUE(scenes_.Save(*stores_));
  EXPECT_FALSE(std::filesystem::exists(StorePath())) << "unchanged: nothing written";

  MapNode* top = scenes_.AddScene(nullptr, u"Scene", u"EMap00001.jpg");
  scenes_.AddScene(top, u"Scene", u"EMap00002.jpg");
  // Channel 1 is the second camera of each server, so both devices are named Cam 2 and only their
  // servers tell them apart.
  scenes_.AddDevices(top, Picker(devices::kMapCamera), devices::kMapCamera,
                     [](const ServerNode& n) { return n.record.channel == 1; }, Names());
  top->item = 77;  // the view's item is never stored
  ASSERT_TRUE(scenes_.Save(*stores_));
  EXPECT_FALSE(scenes_.modified());

  VX_NEED_ORACLE(!vx::testing::CommandOutputIfOk("command -v python3").empty(), "python3");
  // The script knows the record layout independently of the C++ structure: id at byte 4, parent at
  // 36, and the name in 136 to 172, which is 18 UTF-16 units. It fails if the length is not a
  // multiple of 252 or if a record comes before its parent; a parent of zero bytes marks a top
  // scene.
  const std::string script =
      "import struct,sys\n"
      "d=open(sys.argv[1],'rb').read()\n"
      "assert len(d)%252==0\n"
      "seen=set();out=[]\n"
      "for i in range(0,len(d),252):\n"
      "  r=d[i:i+252]\n"
      "  kind,=struct.unpack_from('<I',r,0);rid=r[4:36];parent=r[36:68]\n"
      "  name=r[136:172].decode('utf-16-le').split('\\0')[0]\n"
      "  run=struct.unpack_from('<II',r,204);x,y,enc=struct.unpack_from('<III',r,212)\n"
      "  assert parent==bytes(32) or parent in seen, 'parent first'\n"
      "  seen.add(rid)\n"
      "  out.append('%d:%s:%d,%d:%d,%d:%d'%(kind,name,run[0],run[1],x,y,enc))\n"
      "print(' '.join(out))\n";
  std::ofstream(home_.Path() + "/read.py") << script;
  // Each entry reads kind, name, the two run-time fields, position and encoding. The order is
  // scene, its two cameras, then the sub-scene. Device names are stored bare, as Cam 2 without
  // group and server.
  EXPECT_EQ(vx::testing::CommandValue("python3 '" + home_.Path() + "/read.py' '" + StorePath() + "'"),
            "0:Scene001:0,0:9,9:1 2:Cam 2:0,0:9,9:1 2:Cam 2:0,0:9,9:1 0:Scene001:0,0:9,9:1");

  // Read back against the device tree, the same tree.
  SceneTree back;
  // The labels get their group and server back from the device tree during the load, since the
  // file holds only the short names.
  back.Load(*stores_, devices_);
  ASSERT_EQ(back.tree().Roots().size(), 1u);
  EXPECT_EQ(Labels(*back.tree().Roots()[0]),
            (std::vector<std::u16string>{u"Site:srvA:Cam 2", u"Site:srvB:Cam 2", u"Scene001"}));
}

}  // namespace
}  // namespace elec_map
