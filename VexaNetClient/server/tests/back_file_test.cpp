// A device that dialled in is asked for a file: the 0x8017 request and the connection back,
// against the device simulator dialling in to a listener of its own.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "listen/back_con_listen.h"
#include "net_testing.h"
#include "server/net_server.h"
#include "sim_process.h"

namespace vx {
namespace {

// Registering devices become servers here; the test takes the one that came.
class Devices : public ListenBackend {
 public:
  bool Login(CTransInstance&, TransRequestInfo&, u32, std::vector<u8>*, u32*) override {
    return false;
  }
  bool AttachDevice(CBackConListen& service, int fd, u32 peer, TransRequestInfo& info,
                    bool) override {
    NetServerConfig config;
    config.name = "devsim";
    config.host = "127.0.0.1";
    auto made = std::make_shared<CNetServer>(config);
    if (made->LoginToDevice(fd, "admin", "secret", true) != 0) return false;
    made->AttachToService(service.shared_from_this(), peer);
    info.server = made.get();
    server = std::move(made);
    attached.Set();
    return true;
  }
  std::shared_ptr<CNetServer> server;
  Event attached{Event::Reset::Manual};
};

int Allow(void*, TransRequestInfo*, void*) { return 0; }

// The designed waits stay whole: scaled, the 10 s wait for the device to connect back is shorter
// than a loaded machine may take to start the simulator's connection.
TEST(BackConnectedFiles, TheNameGoesCutTo64AndTheFileComesBackOnItsConnection) {
  sim::PySimulator device("devsim.py");
  ASSERT_TRUE(device.running());
  Devices devices;
  auto listener = std::make_shared<CBackConListen>(devices);
  ServiceConfig config{};
  std::strcpy(config.multi_ip, "234.1.1.1");
  config.multi_port = 7000;
  const u16 port = vx::testing::OnReservedPort([&](u16 p) {
    config.listen_port = p;
    return listener->Start(config, &Allow, nullptr) == 0;
  });
  ASSERT_NE(0, port);
  ASSERT_TRUE(device.Steer("{\"cmd\":\"dial\",\"port\":" + std::to_string(config.listen_port) +
                           "}"));
  ASSERT_TRUE(devices.attached.Wait(60000));  // a hang guard, not a time the dial must keep
  ASSERT_TRUE(devices.server->attached());

  const std::string name(70, 'r');
  int taken = 0;
  const int result = devices.server->RequestRemoteFile(
      CNetServer::FileKind::kDownloadJpeg, name.c_str(), [&](int& fd) {
        taken = fd;
        return 0;
      });
  EXPECT_EQ(0, result);
  EXPECT_GT(taken, 0);
  auto asked = device.LogWith({"\"event\":\"backcon_request\"", "\"command\":32791"});
  ASSERT_EQ(1u, asked.size());
  EXPECT_EQ(0x4EF8, sim::JsonInt(asked[0], "kind"));
  EXPECT_EQ(1, sim::JsonInt(asked[0], "operation"));
  EXPECT_EQ(88, sim::JsonInt(asked[0], "length"));
  std::string hex;
  for (int i = 0; i < 64; ++i) hex += "72";
  EXPECT_EQ(hex, sim::JsonString(asked[0], "name"));  // 64 characters, no terminator

  EXPECT_EQ(ERR_PARAM,
            devices.server->RequestRemoteFile(CNetServer::FileKind(6), "x", [](int&) { return 0; }));
  devices.server->Close();
  listener->Stop();
}

}  // namespace
}  // namespace vx
