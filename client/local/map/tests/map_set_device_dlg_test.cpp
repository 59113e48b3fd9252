// The device selection dialog over a real ServerGroup.cfg: a camera any scene shows is not
// offered; only checked devices join the scene (a partly checked server adds nothing of its own,
// a checked server adds all its cameras), before the scene's sub-scenes; Cancel adds nothing.
#include <gtest/gtest.h>

#include <cstring>

#include "elec_map/naming.h"
#include "elec_map/register.h"
#include "map_set_device_dlg.h"
#include "map_tree_records.h"
#include "temp_folder.h"
#include "ui_resources/client_resources.h"
#include "vx/resource.h"

namespace elec_map {
namespace {

using vx::ui::CDialog;
using vx::ui::HTREEITEM;

using elec_map::testing::TreeRecord;

class MapSetDeviceDialog : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    vx::RegisterResources(vx::ui::ClientResources());
    RegisterElecMap();
  }
  void SetUp() override {
    ASSERT_FALSE(home_.Path().empty());
    std::string error;
    stores_ = std::make_unique<devices::ClientStores>(
        home_.Path() + "/", devices::SecretBox::OpenFolder(home_.Path() + "/", &error));
    // Group G: server A with cameras a, b, c; server B with camera d.
    ASSERT_TRUE(stores_->WriteServers({TreeRecord(devices::kKindGroup, 'G', 0, u"Site", 0),
                                       TreeRecord(devices::kKindServer, 'A', 'G', u"srvA", 3),
                                       TreeRecord(devices::kKindChannel, 'a', 'A', u"Cam a", 0),
                                       TreeRecord(devices::kKindChannel, 'b', 'A', u"Cam b", 1),
                                       TreeRecord(devices::kKindChannel, 'c', 'A', u"Cam c", 2),
                                       TreeRecord(devices::kKindServer, 'B', 'G', u"srvB", 1),
                                       TreeRecord(devices::kKindChannel, 'd', 'B', u"Cam d", 0)}));
    scene_ = scenes_.AddScene(nullptr, u"Scene", u"");
    other_ = scenes_.AddScene(nullptr, u"Scene", u"");
    sub_ = scenes_.AddScene(scene_, u"Scene", u"");
  }
  void TearDown() override { CDialog::SetModalHook(nullptr); }
  NameById Names() {
    return [](const char id[32]) -> std::u16string {
      return id[0] == 'G' ? u"Site" : id[0] == 'A' ? u"srvA" : id[0] == 'B' ? u"srvB" : u"";
    };
  }
  // Runs the camera dialog on the selection; play checks items by label and answers.
  intptr_t Run(MapNode* selected, const std::function<intptr_t(CMapSetDeviceDlg&)>& play,
               std::vector<std::u16string>* offered = nullptr) {
    CDialog::SetModalHook([&](CDialog& d) -> intptr_t {
      auto* dlg = dynamic_cast<CMapSetDeviceDlg*>(&d);
      if (!dlg) return vx::ui::IDCANCEL;
      if (offered)
        for (HTREEITEM i = dlg->tree().GetRootItem(); i; i = dlg->tree().GetNextTreeItem(i))
          offered->push_back(dlg->tree().GetItemText(i));
      return play(*dlg);
    });
    CMapSetDeviceDlg dlg(devices::kMapCamera, scenes_, selected, *stores_, Names());
    const intptr_t result = dlg.DoModal();
    added_ = dlg.added();
    return result;
  }
  static HTREEITEM Item(CMapSetDeviceDlg& d, const std::u16string& label) {
    for (HTREEITEM i = d.tree().GetRootItem(); i; i = d.tree().GetNextTreeItem(i))
      if (d.tree().GetItemText(i) == label) return i;
    return HTREEITEM(0);
  }
  static void Check(CMapSetDeviceDlg& d, const std::u16string& label) {
    const HTREEITEM item = Item(d, label);
    ASSERT_TRUE(item) << "no item " << std::string(label.begin(), label.end());
    d.tree().SetCheckState(item, vx::ui::INDEXTOSTATEIMAGEMASK(3), vx::ui::TVIS_STATEIMAGEMASK, vx::ui::TRUE);
  }
  static std::vector<std::u16string> ChildNames(const MapNode& scene) {
    std::vector<std::u16string> out;
    for (const auto& c : scene.children) out.push_back(FieldText(c->record.name, 18));
    return out;
  }

  vx::testing::TempFolder home_{"vxmapdev"};
  std::unique_ptr<devices::ClientStores> stores_;
  SceneTree scenes_;
  MapNode *scene_ = nullptr, *other_ = nullptr, *sub_ = nullptr;
  std::vector<MapNode*> added_;
};

TEST_F(MapSetDeviceDialog, OnlyCheckedCamerasJoinBeforeSubScenesAndPlacedOnesAreNotOfferedAgain) {
  std::vector<std::u16string> offered;
  // Cam b alone: server A is then partly checked and adds nothing else.
  EXPECT_EQ(Run(scene_, [](CMapSetDeviceDlg& d) {
              Check(d, u"Cam b");
              EXPECT_EQ(d.tree().GetItemState(Item(d, u"srvA"), vx::ui::TVIS_STATEIMAGEMASK) >> 12, 2u);
              d.OnOK();
              return intptr_t(vx::ui::IDOK);
            }, &offered),
            vx::ui::IDOK);
  EXPECT_EQ(offered, (std::vector<std::u16string>{u"Site", u"srvA", u"Cam a", u"Cam b", u"Cam c",
                                                  u"srvB", u"Cam d"}));
  ASSERT_EQ(added_.size(), 1u);
  EXPECT_EQ(ChildNames(*scene_), (std::vector<std::u16string>{u"Cam b", u"Scene001"}));
  EXPECT_EQ(scene_->children[0]->text, u"Site:srvA:Cam b");
  EXPECT_TRUE(scenes_.modified());

  // Another scene: Cam b is on a scene already. Checking server A adds its other two.
  offered.clear();
  Run(other_, [](CMapSetDeviceDlg& d) {
    Check(d, u"srvA");
    d.OnOK();
    return intptr_t(vx::ui::IDOK);
  }, &offered);
  EXPECT_EQ(offered, (std::vector<std::u16string>{u"Site", u"srvA", u"Cam a", u"Cam c", u"srvB", u"Cam d"}));
  EXPECT_EQ(ChildNames(*other_), (std::vector<std::u16string>{u"Cam a", u"Cam c"}));

  // Cancel after checking adds nothing; with a device selected its scene is the target.
  EXPECT_EQ(Run(scene_, [](CMapSetDeviceDlg& d) {
              Check(d, u"Cam d");
              return intptr_t(vx::ui::IDCANCEL);
            }),
            vx::ui::IDCANCEL);
  EXPECT_TRUE(added_.empty());
  EXPECT_EQ(ChildNames(*scene_), (std::vector<std::u16string>{u"Cam b", u"Scene001"}));
  Run(scene_->children[0].get(), [](CMapSetDeviceDlg& d) {
    Check(d, u"Cam d");
    d.OnOK();
    return intptr_t(vx::ui::IDOK);
  });
  EXPECT_EQ(ChildNames(*scene_), (std::vector<std::u16string>{u"Cam b", u"Cam d", u"Scene001"}));
}

TEST_F(MapSetDeviceDialog, WithoutASceneOkKeepsTheDialogOpen) {
  bool ended = true;
  Run(nullptr, [&](CMapSetDeviceDlg& d) {
    Check(d, u"Cam a");
    d.OnOK();
    ended = !d.IsCreated();
    return intptr_t(vx::ui::IDCANCEL);
  });
  EXPECT_FALSE(ended);
  EXPECT_TRUE(added_.empty());
  EXPECT_TRUE(scenes_.tree().Find([](MapNode& n) { return n.record.kind == devices::kMapCamera; }) == nullptr);
}

}  // namespace
}  // namespace elec_map
