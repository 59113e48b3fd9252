// The relay adapter logged in by name to this client's relay service, which relays a device of
// the device simulator: login, streams over TCP and UDP frame for frame, parameters at the
// device, the relaying host's file refusal, and the device going away.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "devices/device_directory.h"
#include "devices/device_factory.h"
#include "devices/relay_device.h"
#include "devices/relay_service_host.h"
#include "devices/stores.h"
#include "devsim_support.h"
#include "h264_feeder.h"
#include "recording_window.h"
#include "sim_process.h"
#include "temp_folder.h"
#include "test_device.h"
#include "net_testing.h"

namespace devices {
namespace {

using testing::Eventually;
using testing::RecordingHost;
using testing::FrameMd5;
using testing::SinkFrames;

// One configured server, "Gate", made by the factory from its record.
class GateDirectory final : public DeviceDirectory {
 public:
  GateDirectory(DeviceHost& host, AdapterBindings bindings) : host_(host), bindings_(bindings) {}
  ServerNodeId FindServerNodeByName(const std::u16string& name) override {
    return name == u"Gate" ? 1 : 0;
  }
  std::optional<ServerRecord> NodeRecord(ServerNodeId) override { return record; }
  std::shared_ptr<CDevice> GetNodeDevice(ServerNodeId) override {
    if (!device) device = std::shared_ptr<CDevice>(MakeDevice(record, host_, bindings_));
    return device;
  }
  std::shared_ptr<CDevice> NodeDevice(ServerNodeId) override { return device; }
  void SetNodeAddress(ServerNodeId, const std::string&, u16) override {}
  TreeItem ServerItem(ServerNodeId) override { return 77; }
  TreeItem ChannelItem(ServerNodeId, int channel) override { return 100 + TreeItem(channel); }
  ServerRecord record{};
  std::shared_ptr<CDevice> device;

 private:
  DeviceHost& host_;
  AdapterBindings bindings_;
};

class RelayLive : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(devsim.running());
    ASSERT_NE(bindings.vexa, nullptr);
    ASSERT_NE(bindings.relay, nullptr);
    clip = testing::ClipFolder() + "/stream.h264";
    // Each stream devsim starts waits start_delay_ms before its first frame; the relayed UDP
    // stream must come within the scaled 200 ms its client waits for a first datagram.
    ASSERT_TRUE(devsim.Steer(R"({"cmd":"stream","clip":")" + clip +
                             R"(","pace_ms":5,"repeat":100,"start_delay_ms":50})"));
    stores = std::make_unique<ClientStores>(home.Path() + "/", std::make_shared<SecretBox>(SecretKey{3}),
                                            clock);
    stores->SetLogSink([](const std::string&) {});
    UserRecord viewer{};
    SetFieldText(viewer.user, 18, u"viewer");
    ASSERT_TRUE(stores->SetPassword(viewer, u"look"));
    viewer.rights[0] = 0x80, viewer.rights[1] = 0x01, viewer.encoding = 1;  // live and settings
    ASSERT_TRUE(stores->WriteUsers({viewer}));
    ServerRecord& r = directory.record;
    std::memcpy(r.id, "srv-1", 5);
    SetFieldText(r.name, 18, u"Gate");
    SetFieldText(r.address, 32, u"127.0.0.1");
    SetFieldText(r.user, 18, u"admin");
    r.port = u16(devsim.Port());
    r.device_kind = 2;
    ASSERT_TRUE(stores->SetPassword(r, u"secret"));
    service = std::make_unique<RelayServiceHost>(*stores, directory, main.id());
    std::vector<TransSetRecord> sets;
    for (u32 ch = 0; ch < 4; ++ch) {
      TransSetRecord t{};
      std::memcpy(t.server_id, "srv-1", 5);
      t.channel = ch, t.allow_live = 1, t.allow_params = 1;
      sets.push_back(t);
    }
    service->SetTransSets(sets);
    settings.bind_ip = "127.0.0.1";
    for (u16 port = 20000 + u16(getpid() % 20000); !service->Running() && port < 65000; port += 7) {
      settings.port = port;
      service->Start(settings);
    }
    ASSERT_TRUE(service->Running());
    relayed = std::make_unique<CRelayDevice>(*bindings.relay, host, u"Gate", u"127.0.0.1",
                                             settings.port, false, 2);
  }
  void TearDown() override {
    relayed.reset();
    if (service) service->Stop();
    service.reset();
    directory.device.reset();
  }
  // Server events (not a channel's).
  int Count(int event) {
    int n = 0;
    for (const auto& e : host.Logs()) n += e.event == event && e.channel == 0;
    return n;
  }

  vx::testing::ScaledWaits scale{0.05};
  vx::sim::PySimulator devsim{"devsim.py"};
  AdapterBindings bindings{BindVexaNetClient(VX_NET_SDK_PATH), BindRelayHubClient(VX_RELAY_SDK_PATH),
                           nullptr};
  vx::VirtualClock clock{1000};
  RecordingHost device_host{vx::SystemClock()};
  RecordingHost host{vx::SystemClock()};
  vx::testing::RecordingWindow main;
  vx::testing::TempFolder home{"relay_live"};
  std::string clip;
  std::unique_ptr<ClientStores> stores;
  GateDirectory directory{device_host, bindings};
  RelayServiceSettings settings;
  std::unique_ptr<RelayServiceHost> service;
  std::unique_ptr<CRelayDevice> relayed;
};

TEST_F(RelayLive, LoginByNameStreamsParametersAndFiles) {
  // A refused login is closed with nothing sent: no reply, as the relay library reports it.
  EXPECT_EQ(relayed->Login(u"viewer", u"wrong"), -10);
  EXPECT_FALSE(relayed->LoggedIn());
  clock.Advance(2000);  // past the stores' wait after a refusal
  ASSERT_EQ(relayed->Login(u"viewer", u"look"), 0);
  EXPECT_EQ(relayed->ChannelCount(), 4);
  ASSERT_NE(directory.device, nullptr);
  EXPECT_EQ(relayed->GetDeviceKind(), directory.device->GetDeviceKind());

  const auto clip_sums = FrameMd5(clip);
  ASSERT_EQ(clip_sums.size(), 50u);
  for (int transport : {0, 1}) {
    SCOPED_TRACE(transport);
    SinkFrames sink;
    DisplayId id = 0;
    ASSERT_EQ(relayed->AddChannelDisplay(0, transport, 1, &SinkFrames::Sink, nullptr,
                                         reinterpret_cast<std::uintptr_t>(&sink), 0, &id),
              0);
    ASSERT_TRUE(Eventually([&] { return sink.count() >= 60; }, 20000)) << sink.packets;
    EXPECT_EQ(relayed->RemoveChannelDisplay(0, id), 0);
    // The relaying host hears the stream's end before the next one is asked for.
    EXPECT_TRUE(Eventually([&] { return service->ClientCount() == 0; }, 10000));
    const std::string out = home.File("relayed" + std::to_string(transport) + ".h264");
    sink.Write(out);
    const auto got = FrameMd5(out);
    ASSERT_GE(got.size(), 50u);
    // A run of the clip from one of its key frames (every 25th): a stream that joins a running
    // channel starts at the next one.
    EXPECT_TRUE(testing::IsRunOfRepeatedClip(got, clip_sums, 25));
    for (const auto& g : got)
      EXPECT_NE(std::find(clip_sums.begin(), clip_sums.end(), g), clip_sums.end());
    EXPECT_TRUE(sink.first_was_key_start);
  }

  // A parameter read crosses the relay to the device.
  u8 network[100] = {};
  EXPECT_EQ(relayed->GetServerParam(0x10066, 0, network, sizeof network), 0);
  const auto reads = devsim.LogWith({"\"param_get\"", "65638"});
  EXPECT_FALSE(reads.empty());
  // A write too: the block read goes back unchanged and devsim hears it whole.
  EXPECT_EQ(relayed->SetServerParam(0x10066, 0, network, sizeof network), 0);
  EXPECT_TRUE(Eventually([&] {
    return !devsim.LogWith({"\"param_set\"", "\"type\":65638", "\"length\":100"}).empty();
  }, 10000));

  // A relaying host serves no files: the library's refusal comes back unchanged.
  VEXANET_HANDLE play = nullptr;
  EXPECT_EQ(relayed->PlayFileByName("ch01/10-00-00.vxr", 0, 0, 0, &play), RELAYHUB_ERR_FAIL);
  VEXANET_HANDLE download = nullptr;
  EXPECT_EQ(relayed->DownloadByName("ch01/10-00-00.vxr", home.File("d").c_str(), {}, 0, &download),
            RELAYHUB_ERR_FAIL);
}

// The relaying host going away (its service stopped) is the relayed device's lost connection.
TEST_F(RelayLive, TheRelayGoingAwayGivesOneEvent14AndAReconnect) {
  ASSERT_EQ(relayed->Login(u"viewer", u"look"), 0);
  SinkFrames sink;
  DisplayId id = 0;
  ASSERT_EQ(relayed->AddChannelDisplay(0, 0, 1, &SinkFrames::Sink, nullptr,
                                       reinterpret_cast<std::uintptr_t>(&sink), 0, &id),
            0);
  ASSERT_TRUE(Eventually([&] { return sink.count() >= 5; }, 20000));
  relayed->unsaved_parameters = 1;
  service->Stop();
  ASSERT_TRUE(Eventually([&] { return Count(kEventConnectionLost) >= 1; }, 20000));
  EXPECT_EQ(relayed->unsaved_parameters.load(), 0);
  service->Start(settings);
  ASSERT_TRUE(service->Running());
  ASSERT_TRUE(Eventually([&] { return relayed->LoggedIn() && relayed->IsChannelOpen(0) == 1; }, 45000));
  vx::SleepMs(200);
  EXPECT_EQ(Count(kEventConnectionLost), 1);
  relayed.reset();  // nothing reaches the sink once it goes
}

}  // namespace
}  // namespace devices
