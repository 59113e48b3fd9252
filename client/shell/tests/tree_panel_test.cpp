// The tree panel's model without the main window: a server's device made over the device
// family's library on first use and found from the server, its cameras and its id; the channel
// names the log writes; and a connect that asks for nothing without a device.
#include <gtest/gtest.h>

#include "shell_fixture.h"
#include "test_device.h"
#include "tree_panel.h"
#include "vx/clock.h"

namespace shell::testing {
namespace {

class TreePanelAlone : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    TestHome home;
    for (const auto& [name, channels] : {std::pair{"north", 2}, std::pair{"south", 3}}) {
      TestServer s;
      s.name = name;
      s.port = 1;  // never reached: nothing here connects
      s.channels = channels;
      home.servers.push_back(s);
    }
    MakeHome(home);
    std::string error;
    stores_ = std::make_unique<devices::ClientStores>(folder_, devices::SecretBox::OpenFolder(folder_, &error));
    panel_ = std::make_unique<TreePanel>(*stores_, host_, TreePanel::Libraries{NetLibrary(), "", ""});
    std::vector<std::shared_ptr<devices::CDevice>> retired;
    panel_->Reload(&retired);
    ASSERT_TRUE(panel_->StoreProblem().empty());
  }
  void TearDown() override {
    // As the main window lets its devices go: their threads end before they are deleted.
    if (panel_)
      for (auto& d : panel_->TakeAllDevices()) {
        d->StopThreads();
        d->Retire();
      }
    panel_.reset();
    stores_.reset();
    ShellFixture::TearDown();
  }
  Node* Server(int i) { return panel_->ServerNodeOf(panel_->FindChannelNode(ServerId(i).c_str(), 0)); }

  devices::testing::RecordingHost host_{vx::SystemClock()};
  std::unique_ptr<devices::ClientStores> stores_;
  std::unique_ptr<TreePanel> panel_;
};

TEST_F(TreePanelAlone, AServersDeviceIsFoundFromItsCamerasAndItsId) {
  Node* north = Server(0);
  Node* south = Server(1);
  ASSERT_TRUE(north && south);
  Node* camera = panel_->FindChannelNode(ServerId(1).c_str(), 2);
  ASSERT_NE(camera, nullptr);
  // No device before its first use; a connect without one asks for nothing.
  EXPECT_EQ(panel_->ServerDevice(camera), nullptr);
  panel_->StartDeviceConnect(camera);
  EXPECT_EQ(panel_->ServerDevice(camera), nullptr);
  EXPECT_EQ(panel_->ServerDevice(nullptr), nullptr);
  auto device = panel_->GetNodeDevice(south);
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(panel_->ServerDevice(camera), device);
  EXPECT_EQ(panel_->ServerDevice(south), device);
  EXPECT_EQ(panel_->ServerDevice(north), nullptr);
  EXPECT_EQ(panel_->DeviceById(device->Id()), device);
  EXPECT_EQ(panel_->DeviceById(0), nullptr);
  EXPECT_EQ(panel_->DeviceById(device->Id() + 1000), nullptr);
}

TEST_F(TreePanelAlone, TheLogsChannelNamesAreEachServersCameras) {
  shell_log::ChannelNameCache names;
  names.SetServer(u"gone", {u"old"});
  panel_->FillChannelNames(names);
  EXPECT_EQ(names.Lookup(u"gone", 0), u"");
  EXPECT_EQ(names.Lookup(u"north", 0), u"Camera 01");
  EXPECT_EQ(names.Lookup(u"north", 1), u"Camera 02");
  EXPECT_EQ(names.Lookup(u"north", 2), u"");
  EXPECT_EQ(names.Lookup(u"south", 2), u"Camera 03");
}

}  // namespace
}  // namespace shell::testing
