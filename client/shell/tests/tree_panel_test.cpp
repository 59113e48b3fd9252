// The tree panel's model without the main window: a server's device made over the device
// family's library on first use and found from the server, its cameras and its id; the channel
// names the log writes; and a connect that asks for nothing without a device.
#include <gtest/gtest.h>

#include "two_servers_fixture.h"

namespace shell::testing {
namespace {

using TreePanelAlone = TwoServersFixture;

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
  app_log::ChannelNameCache names;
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
