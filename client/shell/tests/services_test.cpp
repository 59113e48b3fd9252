// The services on their own, over a tree without the main window: a setting that is no port
// leaves its service stopped (a running one stops), a port on loopback listens, and the switch
// stops it again.
#include <gtest/gtest.h>

#include "device_tree.h"
#include "services.h"
#include "shell_fixture.h"

namespace shell::testing {
namespace {

// Builds the services over real stores and a tree whose device factory returns null, so no device
// connects. Each test first starts a service on a reserved loopback port, then offers it other
// settings and compares the return code, Running() and the port itself.
class ServicesAlone : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    MakeHome(TestHome{});
    std::string error;
    stores_ = std::make_unique<devices::ClientStores>(folder_, devices::SecretBox::OpenFolder(folder_, &error));
    tree_ = std::make_unique<DeviceTree>(*stores_, [](const devices::ServerRecord&) {
      return std::shared_ptr<devices::CDevice>();
    });
    services_ = std::make_unique<ShellServices>(*stores_, *tree_, 0, "D");
  }
  // Reverse order of construction: the services were given the tree and the stores, the tree the
  // stores.
  void TearDown() override {
    services_.reset();
    tree_.reset();
    stores_.reset();
    ShellFixture::TearDown();
  }
  std::unique_ptr<devices::ClientStores> stores_;
  std::unique_ptr<DeviceTree> tree_;
  std::unique_ptr<ShellServices> services_;
};

TEST_F(ServicesAlone, ARelayPortThatIsNoneLeavesTheRelayStopped) {
  const vx::u16 free = ReservedPort();
  // Rows with a bad multicast port keep the good relay port, so only the multicast value can cause
  // the refusal. 65535 is the highest port accepted.
  struct Case {
    int relay_port, multicast_port;
    bool listens;
  } const cases[] = {{free, 9100, true}, {0, 9100, false},      {65536, 9100, false}, {free, 0, false},
                     {free, -5, false},  {free, 70000, false}, {free, 65535, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.relay_port) + " / " + std::to_string(c.multicast_port));
    // A good setting first: a bad one must stop what runs.
    settings::TransSet good;
    good.enable_trans = 1;
    good.relay_hub_ip = "127.0.0.1";
    good.relay_hub_port = free;
    good.trans_multi_port = 9100;
    ASSERT_EQ(services_->StartRelay(good), 0);
    ASSERT_TRUE(services_->Relay().Running());
    settings::TransSet t = good;
    t.relay_hub_port = c.relay_port;
    t.trans_multi_port = c.multicast_port;
    EXPECT_EQ(services_->StartRelay(t) == 0, c.listens);
    EXPECT_EQ(services_->Relay().Running(), c.listens);
    // Checks the good setting's port even when relay_port is 0 or 65536, which shows that the
    // earlier listener is gone.
    EXPECT_EQ(Listening(free), c.listens);
    // Frees the port for the next row, which starts on it again.
    services_->SwitchRelay(false, t);
    EXPECT_FALSE(services_->Relay().Running());
  }
}

TEST_F(ServicesAlone, ARecordPortThatIsNoneLeavesTheRecordServiceStopped) {
  const vx::u16 free = ReservedPort();
  // Cut to 16 bits, 100000 would become 34464, a usable port, so the refusal must rest on the
  // whole int.
  for (const int port : {0, -1, 65536, 100000}) {
    SCOPED_TRACE(port);
    settings::VaultServerSet v;
    v.enable_vault_server = 1;
    v.vault_server_ip = "127.0.0.1";
    v.vault_server_port = free;
    services_->SwitchRecord(true, v);
    ASSERT_TRUE(services_->Record().Running());
    EXPECT_TRUE(Listening(free));
    v.vault_server_port = port;
    EXPECT_NE(services_->StartRecord(v), 0);
    EXPECT_FALSE(services_->Record().Running());
    EXPECT_FALSE(Listening(free));
  }
  // Both services are already stopped here, so Stop must also cope with nothing running.
  services_->Stop();
  EXPECT_FALSE(services_->Relay().Running());
  EXPECT_FALSE(services_->Record().Running());
}

}  // namespace
}  // namespace shell::testing
