// The device object over the network library against the device simulator: live streams into
// two panes and a sink, a refused login, device messages, a lost connection and its reconnect.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>

#include "command_output.h"
#include "devices/vexa_device.h"
#include "devsim_support.h"
#include "vx/designed_wait.h"
#include "h264_feeder.h"
#include "net_testing.h"
#include "recording_presenter.h"
#include "sim_process.h"
#include "test_device.h"
#include "stream_clips.h"
#include "temp_folder.h"

namespace devices {
namespace {

using testing::Eventually;
using testing::FrameMd5;
using testing::RecordingHost;
using testing::SinkFrames;
using vx::testing::RecordingPresenter;
using vx::testing::RecordingWindow;

// The stream runs until the device closes it: a stream of a fixed length ran out while a loaded
// machine was still decoding the panes' first pictures, and the sink then got nothing.
constexpr int kRepeat = 1000000;

constexpr double kScale = 0.05;

class DevsimLive : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim.running());
    ASSERT_NE(lib, nullptr);
    clip = testing::ClipFolder() + "/stream.h264";
    ASSERT_TRUE(sim.Steer(vx::sim::StreamOrder(clip, 5, kRepeat)));
    device = std::make_unique<CVexaDevice>(*lib, host, u"devsim", u"127.0.0.1",
                                           vx::u16(sim.Port()), false);
  }
  void TearDown() override { device.reset(); }
  ChannelRequest Show(int channel, RecordingWindow& window, int transport = 0) {
    ChannelRequest r;
    r.channel = channel;
    r.transport = transport;
    r.window = window.id();
    r.display = std::make_shared<std::atomic<DisplayId>>(0);
    return r;
  }
  int Count(int event) {
    auto events = host.LoggedEvents();
    return int(std::count(events.begin(), events.end(), event));
  }

  vx::testing::ScaledWaits scale{kScale};
  // Files of this process's own: copies of the program may run at once.
  vx::testing::TempFolder temp{"devsim_live"};
  vx::sim::PySimulator sim{"devsim.py"};
  const VexaNetBinding* lib = BindVexaNetClient(VX_NET_SDK_PATH);
  RecordingHost host{vx::SystemClock()};
  std::string clip;
  std::shared_ptr<RecordingPresenter> presenter_a = std::make_shared<RecordingPresenter>();
  std::shared_ptr<RecordingPresenter> presenter_b = std::make_shared<RecordingPresenter>();
  RecordingWindow pane_a{presenter_a}, pane_b{presenter_b};
  std::unique_ptr<CVexaDevice> device;
};

TEST_F(DevsimLive, TwoPanesAndASinkShowTheDevicesStreamsOverTcpAndUdp) {
  for (int transport : {0, 1}) {
    SCOPED_TRACE(transport);
    device = std::make_unique<CVexaDevice>(*lib, host, u"devsim", u"127.0.0.1",
                                           vx::u16(sim.Port()), false);
    SinkFrames sink;
    device->PostChannelRequest(Show(0, pane_a, transport));
    device->PostChannelRequest(Show(1, pane_b, transport));
    const int shown_a = presenter_a->PresentCount(), shown_b = presenter_b->PresentCount();
    device->StartConnect(u"admin", u"secret");
    ASSERT_TRUE(Eventually([&] { return device->LoggedIn() && device->QueuedRequests() == 0; }))
        << [&] {  // the events and the simulator's stream lines tell which open failed
             std::string out = "events:";
             for (int e : host.LoggedEvents()) out += " " + std::to_string(e);
             for (const auto& l : sim.LogWith({"\"stream_"}))
               if (l.find("\"number\"") == std::string::npos) out += "\n" + l.substr(0, 200);
             return out;
           }();
    EXPECT_EQ(device->ChannelCount(), 4);
    DisplayId sink_id = 0;
    ASSERT_EQ(device->AddChannelDisplay(0, transport, 1, &SinkFrames::Sink, nullptr,
                                        reinterpret_cast<std::uintptr_t>(&sink), 0, &sink_id),
              0);
    ASSERT_TRUE(Eventually([&] {
      return presenter_a->PresentCount() > shown_a + 10 && presenter_b->PresentCount() > shown_b + 10;
    })) << presenter_a->PresentCount() << " " << presenter_b->PresentCount();
    EXPECT_EQ(presenter_a->LastFrame().width, 352);
    // Both panes of channel 0 and 1 run from their own channel's player.
    EXPECT_NE(device->Channel(0).player.load(), device->Channel(1).player.load());
    // The sink starts at a key frame and its frames are the clip's, byte for byte.
    // Each pane shows the clip as ffmpeg decodes it.
    const auto decoded = testing::DecodeBgr0(clip, 352, 288);
    ASSERT_EQ(decoded.size(), 50u);
    EXPECT_GE(testing::BestPsnr(presenter_a->LastFrame(), decoded, 352, 288), 40.0);
    EXPECT_GE(testing::BestPsnr(presenter_b->LastFrame(), decoded, 352, 288), 40.0);
    ASSERT_TRUE(Eventually([&] { return sink.count() >= 25; }))
        << sink.packets << " packets";
    device.reset();  // closes: nothing reaches the sink afterwards
    EXPECT_TRUE(sink.first_was_key_start);
    const auto clip_sums = FrameMd5(clip, "h264");
    ASSERT_EQ(clip_sums.size(), 50u);
    auto got = FrameMd5(sink.Write(temp.File("sink.h264")), "h264");
    ASSERT_GE(got.size(), 25u);
    // The sink's frames are a run of the repeated clip's frames, from one of its key frames on.
    const bool found = testing::IsRunOfRepeatedClip(got, clip_sums, 25);
    // Datagrams may be lost on a loaded machine: only the TCP run is compared.
    if (transport == 0) {
      EXPECT_TRUE(found);
    }
  }
}

TEST_F(DevsimLive, AWrongPasswordGivesEvent3AndTheRetryLogsIn) {
  EXPECT_EQ(device->Login(u"admin", u"wrong"), -12);
  EXPECT_EQ(Count(kEventLoginRefused), 1);
  EXPECT_EQ(device->IsOpen(), 0);
  EXPECT_EQ(device->Login(u"admin", u"secret"), 0);
  EXPECT_EQ(Count(kEventLoggedIn), 1);
  VEXA_AVFORMAT format{};
  EXPECT_EQ(device->GetAVInfoEx(0, &format), 0);
  EXPECT_EQ(device->GetAVInfoEx(4, &format), -1);
  std::vector<vx::u8> description(2048);
  int size = 0;
  EXPECT_EQ(device->GetDeviceDescription(description.data(), int(description.size()), &size), 0);
  EXPECT_EQ(size, 676);
}

std::string Hex(const std::vector<vx::u8>& bytes) {
  std::string out;
  char two[3];
  for (vx::u8 b : bytes) {
    std::snprintf(two, sizeof two, "%02x", b);
    out += two;
  }
  return out;
}

TEST_F(DevsimLive, DeviceMessagesBecomeChannelEventsByTheWatchFlags) {
  // The login and the parameter set wait their designed times, which the device's answers end
  // at once however late a loaded machine lets them come; then the fixture's scale again.
  vx::ScaleDesignedWaitsForTesting(1.0);
  const int logged_in = device->Login(u"admin", u"secret");
  // The alarm input's record: the simulator answers a get of 0x10041 with the last set of
  // 0x10040; channels 0 and 2 linked (bit 5 lies beyond the 4 channels).
  std::vector<vx::u8> input(196, 0);
  input[8] = 0x25;
  const int set = logged_in == 0 ? device->SetServerParam(0x10040, 2, input.data(), int(input.size())) : -1;
  vx::ScaleDesignedWaitsForTesting(kScale);
  ASSERT_EQ(logged_in, 0);
  ASSERT_EQ(set, 0);
  auto send = [&](vx::u32 sub, vx::u16 number) {
    std::vector<vx::u8> payload(16 + 8, 0);
    const vx::u32 head[4] = {0, 0x101F5, 0, 0};
    std::memcpy(payload.data(), head, 16);
    std::memcpy(payload.data() + 16, &sub, 4);
    std::memcpy(payload.data() + 20, &number, 2);
    return sim.Steer(R"({"cmd":"send","command":32785,"payload":")" + Hex(payload) + R"("})");
  };
  device->Channel(1).alarm_watch.store(0);
  ASSERT_TRUE(send(0x1002, 1));  // motion on an unwatched channel
  ASSERT_TRUE(send(0x1001, 0));  // video loss on a watched one
  ASSERT_TRUE(send(0x1003, 2));  // alarm input 2, whatever the watch flags
  ASSERT_TRUE(Eventually([&] { return Count(kEventAlarmInput) == 1; }));
  EXPECT_EQ(Count(kEventMotion), 0);
  EXPECT_EQ(Count(kEventVideoLoss), 1);
  for (const auto& log : host.Logs()) {
    if (log.event == kEventAlarmInput) {
      EXPECT_EQ(log.value, 0x5u);
    }
  }
}

TEST_F(DevsimLive, ALostConnectionGivesOneEvent14AndTheDeviceReconnects) {
  device->PostChannelRequest(Show(0, pane_a));
  device->StartConnect(u"admin", u"secret");
  ASSERT_TRUE(Eventually([&] { return presenter_a->PresentCount() > 5; }));
  const std::size_t logins = sim.LogWith({"\"event\":\"login\""}).size();
  ASSERT_TRUE(sim.Steer(R"({"cmd":"close"})"));
  ASSERT_TRUE(Eventually([&] { return Count(kEventConnectionLost) >= 1; }));
  ASSERT_TRUE(Eventually([&] {
    return sim.LogWith({"\"event\":\"login\""}).size() > logins && device->LoggedIn() &&
           device->IsChannelOpen(0) == 1;
  }));
  const int shown = presenter_a->PresentCount();
  ASSERT_TRUE(Eventually([&] { return presenter_a->PresentCount() > shown + 5; }));
  EXPECT_EQ(Count(kEventConnectionLost), 1);
  EXPECT_EQ(device->Channel(0).displays.size(), 1u);  // the pane kept its display
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// More than 16 channels are used as 16; more than the 32 of the login reply's format table the
// network library refuses as a broken reply.
TEST_F(DevsimLive, ADeviceOfMoreThan16ChannelsIsUsedAs16) {
  ASSERT_TRUE(sim.Steer(R"({"cmd":"set","channels":33})"));
  EXPECT_EQ(device->Login(u"admin", u"secret"), -10);
  EXPECT_EQ(device->ChannelCount(), 0);
  ASSERT_TRUE(sim.Steer(R"({"cmd":"set","channels":32})"));
  ASSERT_EQ(device->Login(u"admin", u"secret"), 0);
  EXPECT_EQ(device->ChannelCount(), 16);
  VEXA_AVFORMAT format{};
  EXPECT_EQ(device->GetAVInfoEx(15, &format), 0);
  EXPECT_EQ(device->GetAVInfoEx(16, &format), -1);
}

// A device snapshot comes as message 0x101F7 after the request; a held one is not asked again
// unless forced; the file saved is the device's JPEG byte for byte.
TEST_F(DevsimLive, SnapshotRequestsFollowTheForceFlagAndSaveTheDevicesJpeg) {
  const std::string jpeg = temp.File("snapshot_source.jpg");
  ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=352x288 -frames:v 1 '" +
                         jpeg + "'").c_str()),
            0);
  host.snapshot_path = temp.File("snapshot_saved.jpg");
  std::remove(host.snapshot_path.c_str());
  ASSERT_TRUE(sim.Steer(R"({"cmd":"set","snapshot_jpeg":")" + jpeg + R"("})"));
  ASSERT_EQ(device->Login(u"admin", u"secret"), 0);
  auto sent = [&] { return sim.LogWith({"\"snapshot_sent\""}).size(); };
  EXPECT_EQ(device->RequestSnapshot(1, 0), 1);
  ASSERT_TRUE(Eventually([&] { return device->GetSnapshotPicture(1) != nullptr; }));
  const std::string source = ReadFile(jpeg);
  const Picture picture = device->GetSnapshotPicture(1);
  EXPECT_EQ(std::string(picture->begin(), picture->end()), source);
  EXPECT_EQ(ReadFile(host.snapshot_path), source);
  EXPECT_EQ(device->RequestSnapshot(1, 0), 0);  // held: nothing is asked
  EXPECT_EQ(device->RequestSnapshot(1, 1), 1);  // forced: asked again
  EXPECT_TRUE(Eventually([&] { return sent() == 2; }));
  EXPECT_EQ(device->RequestSnapshot(4, 1), -1);  // outside the 4 channels
}

// While the device is away the pane keeps the last picture as a quality-80 JPEG; relogins come
// every 5000 ms of the clock; the first live picture after the reconnect drops the stored one.
TEST_F(DevsimLive, ReconnectKeepsTheLastFrameUntilTheFirstLivePicture) {
  testing::SteppedClock stepped;
  RecordingHost away_host{stepped};
  auto away = std::make_unique<CVexaDevice>(*lib, away_host, u"devsim", u"127.0.0.1",
                                            vx::u16(sim.Port()), false);
  away->PostChannelRequest(Show(0, pane_a));
  away->StartConnect(u"admin", u"secret");
  ASSERT_TRUE(Eventually([&] { return presenter_a->PresentCount() > 5; }));
  const vx::u32 player_before = away->Channel(0).player_generation.load();
  ASSERT_TRUE(sim.Steer(R"({"cmd":"set","login_status":1})"));  // every login refused
  ASSERT_TRUE(sim.Steer(R"({"cmd":"close"})"));
  // The relogin failed: 5000 ms to the next (scaled like every designed wait here).
  ASSERT_EQ(stepped.WaitSleeper(20000), vx::DesignedWait(5000));
  const Picture last = away->GetLastFramePicture(0);
  ASSERT_NE(last, nullptr);
  const std::string file = temp.File("last_frame.jpg");
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(last->data()),
                                              long(last->size()));
  EXPECT_EQ(vx::testing::CommandOutput("djpeg -pnm '" + file + "' | head -c 2"), "P6");
  EXPECT_EQ(vx::testing::CommandOutput("identify -format '%w %h %Q' '" + file + "'"), "352 288 80");
  const std::size_t logins = sim.LogWith({"\"event\":\"login\""}).size();
  ASSERT_TRUE(sim.Steer(R"({"cmd":"set","login_status":0})"));
  stepped.Step();
  ASSERT_TRUE(Eventually([&] { return away->LoggedIn() && away->IsChannelOpen(0) == 1; }));
  EXPECT_EQ(sim.LogWith({"\"event\":\"login\""}).size(), logins + 1);
  const int shown = presenter_a->PresentCount();
  ASSERT_TRUE(Eventually([&] { return presenter_a->PresentCount() > shown + 3; }));
  EXPECT_TRUE(Eventually([&] { return away->GetLastFramePicture(0) == nullptr; }));
  // The pane kept its display, shown by a new player through a new player display.
  EXPECT_GT(away->Channel(0).player_generation.load(), player_before);
  {
    vx::MutexGuard guard(away->Channel(0).display_lock);
    ASSERT_EQ(away->Channel(0).displays.size(), 1u);
    EXPECT_NE(away->Channel(0).displays[0].player_display, nullptr);
  }
  away.reset();
}

// What the device sent on its schedule is what the pane's player was given, frame for frame; once
// the device holds its stream the pane presents all of it but the newest frame, which its player
// keeps until another follows; the frames the device sent after their slot are counted as late.
TEST_F(DevsimLive, APaneIsGivenEveryFrameSentAndAtRestPresentsAllButTheNewest) {
  // The first number of a list of the device's stream_stats line; -1 when it has none.
  const auto stats = [&](const char* key) {
    if (!sim.Steer(R"({"cmd":"stream_stats"})")) return -1LL;
    const std::string list = vx::sim::JsonText(sim.NextEvent("stream_stats"), key);
    const std::size_t at = list.find_first_of("0123456789");
    return at == std::string::npos ? -1LL : std::atoll(list.c_str() + at);
  };
  ASSERT_TRUE(sim.Steer(vx::sim::StreamOrder(clip, 40, kRepeat, R"(,"pace_clock":true,"paused":[0])")));
  device->PostChannelRequest(Show(0, pane_a));
  device->StartConnect(u"admin", u"secret");
  // Held before its first frame: the stream starts with the pane's player there.
  ASSERT_TRUE(Eventually([&] { return device->IsChannelOpen(0) == 1 && device->Channel(0).player.load() != nullptr; }));
  ASSERT_FALSE(sim.NextEvent("stream_paused").empty());
  ASSERT_TRUE(Eventually([&] { return stats("behind") >= 3; }));  // slots passed while held
  ASSERT_TRUE(sim.Steer(R"({"cmd":"stream","paused":[]})"));
  ASSERT_TRUE(Eventually([&] { return device->PlayerInputOf(0).frames >= 30; }));
  ASSERT_TRUE(sim.Steer(R"({"cmd":"stream","paused":[0]})"));
  const long long sent = vx::sim::JsonInt(sim.NextEvent("stream_paused"), "frames");
  ASSERT_GE(sent, 30);
  EXPECT_EQ(stats("sent"), sent);
  EXPECT_GE(stats("late"), 2);  // the first two went more than an interval after their slots
  EXPECT_TRUE(Eventually([&] { return device->PlayerInputOf(0).frames == vx::u64(sent); }))
      << device->PlayerInputOf(0).frames << " of " << sent;
  EXPECT_TRUE(Eventually([&] { return presenter_a->PresentCount() == sent - 1; }))
      << presenter_a->PresentCount() << " of " << sent;
}

struct FoundRows {
  std::mutex mutex;
  std::vector<std::string> rows;
  static void Row(std::uintptr_t value, int channel, const char* name, vx::u32 size,
                  vx::u32 duration, const void* start, std::uintptr_t user) {
    auto* self = reinterpret_cast<FoundRows*>(user);
    vx::u16 t[8];
    std::memcpy(t, start, sizeof t);
    char text[200];
    std::snprintf(text, sizeof text, "%s ch%d %u-%u-%u %02u:%02u:%02u size %u duration %u %s", name,
                  channel, t[0], t[1], t[3], t[4], t[5], t[6], size, duration,
                  value != 0 ? "value" : "no value");
    std::lock_guard<std::mutex> lock(self->mutex);
    self->rows.push_back(text);
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(mutex);
    auto out = rows;
    std::sort(out.begin(), out.end());
    return out;
  }
};

// The device's file list read into rows: channel and start time from each name, logged in and
// through a connection of the search's own.
TEST_F(DevsimLive, RemoteFileRowsCarryTheChannelAndTimeOfTheirNames) {
  // One line: the simulator reads a JSON object a line.
  ASSERT_TRUE(sim.Steer(
      R"({"cmd":"files","recordings":[)"
      R"({"channel":1,"date":[2026,12,15],"path":"/rec/ch0002/08-15-30.vxr"},)"
      R"({"channel":1,"date":[2026,12,15],"path":"/rec/day/noclock.vxr"},)"
      R"({"channel":0,"date":[2026,12,15],"path":"/rec/ch0001/09-00-00.vxr"}]})"));
  const std::vector<std::string> expected = {
      "/rec/ch0002/08-15-30.vxr ch2 2026-12-15 08:15:30 size 17 duration 34 value",
      "/rec/day/noclock.vxr ch0 2026-12-15 00:00:00 size 17 duration 34 value"};
  const vx::u32 from[5] = {2026, 12, 15, 0, 0}, to[5] = {2026, 12, 16, 0, 0};
  for (bool logged_in : {true, false}) {
    SCOPED_TRACE(logged_in ? "logged in" : "a connection of its own");
    device = std::make_unique<CVexaDevice>(*lib, host, u"devsim", u"127.0.0.1",
                                           vx::u16(sim.Port()), false);
    if (logged_in) {
      ASSERT_EQ(device->Login(u"admin", u"secret"), 0);
    } else {
      device->SetLogin(u"admin", u"secret");
    }
    FoundRows found;
    VEXANET_HANDLE search = nullptr;
    ASSERT_EQ(device->ServerFindFile(1, 0, 255, from, to, &FoundRows::Row,
                                     reinterpret_cast<std::uintptr_t>(&found), &search),
              0);
    int state = 0;
    ASSERT_TRUE(Eventually([&] { return device->GetFindFileState(search, &state) == 0 && state == 1; }))
        << state;
    EXPECT_EQ(found.Take(), expected);
    EXPECT_EQ(device->CloseFindFile(search), 0);
  }
}

// A listener whose accept queue is full lets no further connect finish: the login hangs in the
// library's connect until the stop cancels it.
TEST(DeviceThreads, StopThreadsDuringAConnectThatHangsReturnsAtOnce) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  std::vector<int> fillers;  // never accepted: they fill the queue
  for (int i = 0; i < 4; ++i) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    fillers.push_back(s);
  }
  const VexaNetBinding* lib = BindVexaNetClient(VX_NET_SDK_PATH);
  ASSERT_NE(lib, nullptr);
  RecordingHost host{vx::SystemClock()};
  auto device = std::make_unique<CVexaDevice>(*lib, host, u"stuck", u"127.0.0.1",
                                              ntohs(address.sin_port), false);
  ChannelRequest login_only;
  login_only.operation = -1;
  device->PostChannelRequest(login_only);
  device->StartConnect(u"admin", u"secret");
  ASSERT_TRUE(Eventually([&] { return device->LoginInProgress(); }, 5000));
  // Inside the connect: a connect beside the fillers' waits unanswered.
  std::vector<vx::u16> filler_ports;
  for (int s : fillers) filler_ports.push_back(vx::LocalPort(s));
  ASSERT_TRUE(Eventually([&] {
    for (vx::u16 port : vx::testing::UnansweredConnects(ntohs(address.sin_port)))
      if (std::find(filler_ports.begin(), filler_ports.end(), port) == filler_ports.end()) return true;
    return false;
  }, 10000));
  EXPECT_TRUE(device->LoginInProgress());
  const auto start = std::chrono::steady_clock::now();
  device->StopThreads();
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::milliseconds(1000));
  EXPECT_FALSE(device->ConnectThreadRunning());
  EXPECT_FALSE(device->LoggedIn());
  device.reset();
  for (int s : fillers) ::close(s);
  ::close(listener);
}

}  // namespace
}  // namespace devices
