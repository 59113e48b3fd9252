// The relay adapter logged in by name to this client's relay service, which relays a device of
// the device simulator: login, streams over TCP and UDP frame for frame, parameters at the
// device, the relaying host's file refusal, the operator's rights, the device going away on
// either side, and the device dialling in to the relay service.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "devices/device_directory.h"
#include "devices/device_factory.h"
#include "devices/relay_device.h"
#include "devices/relay_service_host.h"
#include "devices/stores.h"
#include "devsim_support.h"
#include "h264_feeder.h"
#include "recording_window.h"
#include "relay_gate.h"
#include "sim_process.h"
#include "stepped_clock.h"
#include "temp_folder.h"
#include "test_device.h"
#include "net_testing.h"
#include "vx/code_page.h"
#include "vx/designed_wait.h"
#include "stream_clips.h"

namespace devices {
namespace {

using testing::Eventually;
using testing::RecordingHost;
using testing::FrameMd5;
using testing::SinkFrames;

class RelayLive : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(devsim.running());
    ASSERT_NE(bindings.vexa, nullptr);
    ASSERT_NE(bindings.relay, nullptr);
    clip = testing::ClipFolder() + "/stream.h264";
    // Each stream devsim starts waits start_delay_ms before its first frame: a datagram open's
    // first wait is ended by the stream, not by its start.
    ASSERT_TRUE(devsim.Steer(vx::sim::StreamOrder(clip, 5, 100, R"(,"start_delay_ms":50)")));
    std::string why;
    ASSERT_TRUE(gate.Start(home.Path() + "/", u16(devsim.Port()), main.id(), &why)) << why;
    relayed = std::make_unique<CRelayDevice>(*bindings.relay, host, u"Gate", u"127.0.0.1",
                                             settings.port, false, 2);
  }
  void TearDown() override {
    relayed.reset();
    gate.Stop();
  }
  // A login waits its designed time, which the answer ends at once however late a loaded machine
  // lets it come (the relaying host logs in to the device inside it); the fixture's scale again
  // after it.
  int Login(CRelayDevice& device, const std::u16string& user, const std::u16string& password) {
    vx::testing::ScaledWaits designed{1.0, kScale};
    return device.Login(user, password);
  }
  // Channel 0 shown over UDP, its tries waiting on a clock the test holds still: only the
  // stream's first datagram ends the first try, however late a loaded machine lets the relaying
  // host (which opens the device's channel inside the request) send it. The clock is stepped
  // only to end a hung open.
  int ShowByDatagrams(SinkFrames& sink, DisplayId* id) {
    vx::testing::SteppedClock tries;
    std::atomic<int> shown{-100};
    std::atomic<bool> ended{false};
    vx::SetDesignedClockForTesting(&tries);
    std::thread open([&] {
      shown = relayed->AddChannelDisplay(0, 1, 1, &SinkFrames::Sink, nullptr,
                                         reinterpret_cast<std::uintptr_t>(&sink), 0, id);
      ended = true;
    });
    EXPECT_TRUE(Eventually([&] { return ended.load(); }, 30000)) << "no datagram ended the try";
    while (!ended) {
      tries.WaitSleeper(100);
      tries.Step();
    }
    open.join();
    vx::SetDesignedClockForTesting(nullptr);
    return shown;
  }
  // Server events (channel 0), or those of a 1-based channel.
  int Count(int event, int channel = 0) {
    int n = 0;
    for (const auto& e : host.Logs()) n += e.event == event && e.channel == channel;
    return n;
  }
  DisplayId Show(CDevice& device, SinkFrames& sink, int channel = 0) {
    DisplayId id = 0;
    EXPECT_EQ(device.AddChannelDisplay(channel, 0, 1, &SinkFrames::Sink, nullptr,
                                       reinterpret_cast<std::uintptr_t>(&sink), 0, &id),
              0);
    return id;
  }
  // The sink's frames are a run of the clip from a key frame.
  void ExpectRunOfClip(SinkFrames& sink, const std::string& name) {
    const std::string out = home.File(name);
    sink.Write(out);
    const auto got = FrameMd5(out);
    EXPECT_GE(got.size(), 50u);
    // From one of the clip's key frames (every 25th).
    EXPECT_TRUE(testing::IsRunOfRepeatedClip(got, FrameMd5(clip), 25));
  }

  static constexpr double kScale = 0.05;
  vx::testing::ScaledWaits scale{kScale};
  vx::sim::PySimulator devsim{"devsim.py"};
  AdapterBindings bindings{BindVexaNetClient(VX_NET_SDK_PATH), BindRelayHubClient(VX_RELAY_SDK_PATH),
                           nullptr};
  vx::VirtualClock clock{1000};
  RecordingHost device_host{vx::SystemClock()};
  RecordingHost host{vx::SystemClock()};
  vx::testing::RecordingWindow main;
  vx::testing::TempFolder home{"relay_live"};
  std::string clip;
  testing::RelayGate gate{device_host, bindings, clock};
  testing::GateDirectory& directory = gate.directory;
  RelayServiceSettings& settings = gate.settings;
  std::unique_ptr<RelayServiceHost>& service = gate.service;
  std::unique_ptr<CRelayDevice> relayed;
};

TEST_F(RelayLive, LoginByNameStreamsParametersAndFiles) {
  // A refused login is closed with nothing sent: no reply, as the relay library reports it.
  EXPECT_EQ(Login(*relayed, u"viewer", u"wrong"), -10);
  EXPECT_FALSE(relayed->LoggedIn());
  clock.Advance(2000);  // past the stores' wait after a refusal
  ASSERT_EQ(Login(*relayed, u"viewer", u"look"), 0);
  EXPECT_EQ(relayed->ChannelCount(), 4);
  ASSERT_NE(directory.Device(), nullptr);
  EXPECT_EQ(relayed->GetDeviceKind(), directory.Device()->GetDeviceKind());

  const auto clip_sums = FrameMd5(clip);
  ASSERT_EQ(clip_sums.size(), 50u);
  for (int transport : {0, 1}) {
    SCOPED_TRACE(transport);
    SinkFrames sink;
    DisplayId id = 0;
    if (transport == 0) {
      id = Show(*relayed, sink);
    } else {
      ASSERT_EQ(ShowByDatagrams(sink, &id), 0);
    }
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
  ASSERT_EQ(Login(*relayed, u"viewer", u"look"), 0);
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

// Rights of the operator the relay login names: live video needs right 8, parameters right 7.
TEST_F(RelayLive, StreamsNeedRightEightAndParametersRightSeven) {
  struct Case {
    const char16_t* user;
    bool streams, parameters;
  } cases[] = {{u"settings", false, true}, {u"live", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(vx::WideToUtf8(c.user));
    auto b = std::make_unique<CRelayDevice>(*bindings.relay, host, u"Gate", u"127.0.0.1",
                                            settings.port, false, 2);
    ASSERT_EQ(Login(*b, c.user, u"look"), 0);
    const std::size_t opened = devsim.LogWith({"\"event\":\"stream_request\""}).size();
    SinkFrames sink;
    DisplayId id = 0;
    const int shown = b->AddChannelDisplay(0, 0, 1, &SinkFrames::Sink, nullptr,
                                           reinterpret_cast<std::uintptr_t>(&sink), 0, &id);
    if (c.streams) {
      ASSERT_EQ(shown, 0);
      EXPECT_TRUE(Eventually([&] { return sink.count() >= 5; }, 20000));
      EXPECT_EQ(b->RemoveChannelDisplay(0, id), 0);
    } else {
      EXPECT_NE(shown, 0);
      vx::SleepMs(100);
      EXPECT_EQ(sink.count(), 0);
      EXPECT_EQ(service->ClientCount(), 0u);
      EXPECT_EQ(devsim.LogWith({"\"event\":\"stream_request\""}).size(), opened);
    }
    const std::size_t reads = devsim.LogWith({"\"param_get\"", "65638"}).size();
    u8 network[100] = {};
    const int got = b->GetServerParam(0x10066, 0, network, sizeof network);
    if (c.parameters) {
      EXPECT_EQ(got, 0);
      EXPECT_EQ(devsim.LogWith({"\"param_get\"", "65638"}).size(), reads + 1);
    } else {
      EXPECT_NE(got, 0);
      EXPECT_EQ(devsim.LogWith({"\"param_get\"", "65638"}).size(), reads);
    }
  }
}

// The relayed device itself dropping (behind the relay) ends its relay clients' streams: they
// see their links close; once the device is back a new request streams again.
TEST_F(RelayLive, TheRelayedDeviceDroppingEndsItsRelayedStreams) {
  ASSERT_EQ(Login(*relayed, u"viewer", u"look"), 0);
  // Two channels of one relay login (the device client numbers both links 0): two streams.
  SinkFrames zero, one;
  const DisplayId first = Show(*relayed, zero, 0), second = Show(*relayed, one, 1);
  ASSERT_TRUE(Eventually([&] { return zero.count() >= 5 && one.count() >= 5; }, 20000));
  ASSERT_EQ(service->ClientCount(), 2u);
  // The device's logins from here until it is back wait their designed time.
  std::optional<vx::testing::ScaledWaits> designed;
  designed.emplace(1.0, kScale);
  ASSERT_TRUE(devsim.Steer(R"({"cmd":"close"})"));
  EXPECT_TRUE(Eventually([&] { return service->ClientCount() == 0; }, 10000));
  // The relayed client hears both links end (channels 1 and 2, 1-based).
  EXPECT_TRUE(Eventually([&] {
    return Count(kEventConnectionLost, 1) >= 1 && Count(kEventConnectionLost, 2) >= 1;
  }, 10000));
  // The device comes back without the relayed channels: no one asked for them since.
  ASSERT_TRUE(Eventually([&] { return directory.Device()->LoggedIn(); }, 20000));
  designed.reset();
  EXPECT_EQ(directory.Device()->IsChannelOpen(0), 0);
  EXPECT_EQ(directory.Device()->IsChannelOpen(1), 0);

  EXPECT_EQ(relayed->RemoveChannelDisplay(0, first), 0);
  EXPECT_EQ(relayed->RemoveChannelDisplay(1, second), 0);
  // Its closes of the ended links reach the relaying host first: the next link is numbered 0
  // as well.
  vx::SleepMs(200);
  SinkFrames after;
  const DisplayId again = Show(*relayed, after);
  ASSERT_TRUE(Eventually([&] { return after.count() >= 60; }, 20000)) << after.packets;
  EXPECT_EQ(service->ClientCount(), 1u);
  EXPECT_EQ(relayed->RemoveChannelDisplay(0, again), 0);
  ExpectRunOfClip(after, "after_drop.h264");
}

// A device configured to connect back dials in to the relay service: attached and live from its
// configured address; from another only when any address is allowed, the node's address then
// following it; never while dial-ins are not accepted.
TEST_F(RelayLive, ADeviceDiallingInIsAttachedOnlyAsConfigured) {
  ASSERT_TRUE(devsim.Steer(R"({"cmd":"set","name":"Gate"})"));
  directory.Change([](ServerRecord& r) { r.reverse_connect = 1; });
  struct Case {
    const char* name;
    bool accept, any;
    const char* bind;
    bool attaches;
    const char* moved_to;
    bool hangs = false;  // the device never answers the login made on its connection
  } cases[] = {
      {"from its address", true, false, "", true, ""},
      {"from another address", true, false, "127.0.0.2", false, ""},
      {"from another address, any allowed", true, true, "127.0.0.2", true, "127.0.0.2"},
      {"its login hangs", true, false, "", false, "", true},
      {"dial-ins not accepted", false, false, "", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The device's login on a dialled connection waits its designed time unless it is to give
    // up (the device never answering it).
    std::optional<vx::testing::ScaledWaits> designed;
    if (!c.hangs) designed.emplace(1.0, kScale);
    directory.Forget();
    directory.Change([&](ServerRecord& r) { r.dial_in_any = c.any; });
    if (settings.accept_back_con != c.accept) {
      settings.accept_back_con = c.accept;
      ASSERT_EQ(service->Start(settings), 0);
    }
    const std::size_t logins = devsim.LogWith({"\"event\":\"login\""}).size();
    const auto stored_logins = [&] {
      return devsim.LogWith({"\"event\":\"login\"", "\"user\":\"admin\""}).size();
    };
    const std::size_t stored = stored_logins();
    const std::size_t closed = devsim.LogWith({"\"event\":\"dial_closed\""}).size();
    std::string order = R"({"cmd":"dial","port":)" + std::to_string(settings.port);
    if (*c.bind) order += std::string(R"(,"bind":")") + c.bind + "\"";
    ASSERT_TRUE(devsim.Steer(std::string(R"({"cmd":"set","login_mode":")") +
                             (c.hangs ? "hang" : "answer") + "\"}"));
    ASSERT_TRUE(devsim.Steer(order + "}"));
    if (c.hangs) {
      // Logging in from the registration until the library's login gives up.
      ASSERT_TRUE(Eventually([&] {
        auto device = directory.Device();
        return device && device->LoginInProgress();
      }, 10000));
      EXPECT_TRUE(Eventually([&] { return !directory.Device()->LoginInProgress(); }, 20000));
      EXPECT_FALSE(directory.Device()->LoggedIn());
      continue;
    }
    if (!c.attaches) {
      EXPECT_EQ(devsim.WaitForLog({"\"event\":\"dial_closed\""}, closed + 1, 10000).size(),
                closed + 1);
      EXPECT_EQ(devsim.LogWith({"\"event\":\"login\""}).size(), logins);
      EXPECT_TRUE(directory.Device() == nullptr || !directory.Device()->LoggedIn());
      continue;
    }
    ASSERT_TRUE(Eventually([&] {
      auto device = directory.Device();
      return device && device->LoggedIn();
    }, 20000));
    auto device = directory.Device();
    // The login ends on the device's own login thread: logged in comes a moment before the
    // in-progress mark clears and the states are posted.
    EXPECT_TRUE(Eventually([&] { return !device->LoginInProgress(); }, 20000));
    EXPECT_EQ(device->ChannelCount(), 4);
    EXPECT_EQ(directory.MovedTo(), c.moved_to);
    // The library logged in on the dialled connection with the server's stored account.
    EXPECT_EQ(stored_logins(), stored + 1);
    if (*c.bind) continue;
    // Logging in, logged in, and the server's item shown connected.
    std::vector<std::tuple<u32, std::uintptr_t, std::intptr_t>> posts;
    const auto collect = [&] {
      posts.clear();
      for (const auto& m : main.poster().Messages())
        if (m.message == kMsgLoginState || m.message == kMsgTreeState)
          posts.emplace_back(m.message, m.wparam, m.lparam);
      return posts.size() >= 3;
    };
    EXPECT_TRUE(Eventually(collect, 20000));
    const std::vector<std::tuple<u32, std::uintptr_t, std::intptr_t>> want = {
        {kMsgLoginState, device->Id(), -1}, {kMsgLoginState, device->Id(), 0}, {kMsgTreeState, 77, 1}};
    EXPECT_EQ(posts, want);
    // Live: channel 0 over the dialled connection's stream connection back.
    SinkFrames sink;
    const DisplayId id = Show(*device, sink);
    ASSERT_TRUE(Eventually([&] { return sink.count() >= 60; }, 20000)) << sink.packets;
    EXPECT_EQ(device->RemoveChannelDisplay(0, id), 0);
    ExpectRunOfClip(sink, "dialled.h264");
    // A second dial-in while attached is not logged in to, and its failure leaves the device.
    ASSERT_TRUE(devsim.Steer(order + "}"));
    EXPECT_EQ(devsim.WaitForLog({"\"event\":\"login\""}, logins + 2, 10000).size(), logins + 2);
    // A bound on an absence: the refused login's handling tells nothing a test can wait for.
    vx::SleepMs(100);
    EXPECT_TRUE(device->LoggedIn());
    for (const auto& m : main.poster().Messages())
      EXPECT_FALSE(m.message == kMsgLoginState && m.lparam == 1);
  }
}

}  // namespace
}  // namespace devices
