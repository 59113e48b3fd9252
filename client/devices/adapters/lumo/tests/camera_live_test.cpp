// The camera adapter against the camera simulator, over the camera library loaded at run time.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devices/lumo_device.h"
#include "devsim_support.h"
#include "sim_process.h"
#include "test_device.h"

namespace devices {
namespace {

using testing::Eventually;
using testing::RecordingHost;
using vx::sim::PySimulator;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Small JPEG pictures of ffmpeg's test pattern, made once.
const std::vector<std::string>& JpegFiles() {
  static const std::vector<std::string> files = [] {
    const std::string dir = ::testing::TempDir() + "lumo_live_jpegs";
    std::system(("mkdir -p '" + dir + "'").c_str());
    const std::string pattern = dir + "/f%02d.jpg";
    EXPECT_EQ(std::system(("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=320x240:rate=5 "
                           "-frames:v 6 -q:v 3 '" + pattern + "'").c_str()),
              0);
    std::vector<std::string> out;
    for (int i = 1; i <= 6; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "/f%02d.jpg", i);
      out.push_back(dir + name);
    }
    return out;
  }();
  return files;
}

struct FrameLog {
  std::mutex mutex;
  std::vector<std::string> video, audio;
  std::vector<VEXANET_FRAMEHEAD> heads;
  std::size_t VideoCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return video.size();
  }
};

void OnFrame(DeviceId, int, const VEXANET_FRAMEHEAD* head, const u8* data, std::uintptr_t,
             std::uintptr_t user) {
  auto* log = reinterpret_cast<FrameLog*>(user);
  std::lock_guard<std::mutex> lock(log->mutex);
  log->heads.push_back(*head);
  if (head->video_length > 0)
    log->video.emplace_back(reinterpret_cast<const char*>(data), std::size_t(head->video_length));
  if (head->audio_length > 0)
    log->audio.emplace_back(reinterpret_cast<const char*>(data) + head->video_length,
                            head->audio_length);
}

class CameraLive : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim.running());
    binding = BindLumoNetClient(VX_LUMO_SDK_PATH);
    ASSERT_NE(binding, nullptr);
    device = std::make_unique<CLumoDevice>(*binding, host, u"gate", u"127.0.0.1",
                                           u16(sim.Port()), false);
  }
  void TearDown() override { device.reset(); }
  std::size_t Count(const std::string& event, const std::string& with = "") {
    std::vector<std::string> needles = {"\"event\": \"" + event + "\""};
    if (!with.empty()) needles.push_back(with);
    return sim.LogWith(needles).size();
  }
  int Events(int event) {
    int n = 0;
    for (int e : host.LoggedEvents()) n += e == event;
    return n;
  }
  PySimulator sim{"camera_sim.py"};
  RecordingHost host{vx::SystemClock()};
  const LumoNetBinding* binding = nullptr;
  std::unique_ptr<CLumoDevice> device;
};

TEST_F(CameraLive, JpegFramesReachASinkByteForByteAndAudioStartsOnce) {
  ASSERT_EQ(device->Login(u"admin", u"secret"), 0);
  EXPECT_EQ(device->ChannelCount(), 1);
  EXPECT_EQ(device->GetDeviceKind(), 2);
  // Audio wanted before the open: the open request asks the camera for its sound.
  EXPECT_EQ(device->SetChannelAudio(0, 1), 0);
  FrameLog log;
  DisplayId display = 0;
  ASSERT_EQ(device->AddChannelDisplay(0, 0, 1, nullptr, &OnFrame,
                                      reinterpret_cast<std::uintptr_t>(&log), 0, &display),
            0);
  ASSERT_TRUE(Eventually([&] { return Count("media_login") >= 1; }));
  std::string files;
  for (const std::string& f : JpegFiles()) files += (files.empty() ? "\"" : ", \"") + f + "\"";
  ASSERT_TRUE(sim.Steer(R"({"cmd": "media_video", "ts": 100, "value": 3, "files": [)" + files +
                        "]}"));
  ASSERT_TRUE(Eventually([&] { return log.VideoCount() >= JpegFiles().size(); }, 10000));
  {
    std::lock_guard<std::mutex> lock(log.mutex);
    for (std::size_t i = 0; i < JpegFiles().size(); ++i)
      EXPECT_TRUE(log.video[i] == ReadFile(JpegFiles()[i])) << "frame " << i;
    const VEXANET_FRAMEHEAD& head = log.heads[0];
    EXPECT_EQ(head.codec, 1);
    EXPECT_EQ(head.key_frame, 1);
    EXPECT_EQ(head.audio_length, 0);
    EXPECT_EQ(head.timestamp, 1000u);  // the camera counts in 10 ms
  }

  // Audio on again asks nothing more; the sound arrives as audio-only frames.
  ASSERT_TRUE(Eventually([&] { return Count("ctl", "\"op\": 8") == 1; }, 10000));
  EXPECT_EQ(device->SetChannelAudio(0, 1), 0);
  ASSERT_TRUE(sim.Steer(R"({"cmd": "media_audio", "hex": "0102030405060708", "ts": 7})"));
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard<std::mutex> lock(log.mutex);
    return !log.audio.empty();
  }, 10000));
  vx::SleepMs(200);
  EXPECT_EQ(Count("ctl", "\"op\": 8"), 1u);
  {
    std::lock_guard<std::mutex> lock(log.mutex);
    EXPECT_EQ(log.audio[0], std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
  }
  EXPECT_EQ(device->RemoveChannelDisplay(0, display), 0);
}

TEST_F(CameraLive, PtzAndAlarmOutputAreCameraCommands) {
  ASSERT_EQ(device->Login(u"admin", u"secret"), 0);
  struct Case {
    u32 command;
    const char* sent;
  };
  // (30 and 31 the library rewrites as its own commands.)
  for (Case c : {Case{12, "command=8"}, Case{8, "command=28"}, Case{25, "command=0"}}) {
    SCOPED_TRACE(c.command);
    const std::size_t before = Count("http", c.sent);
    EXPECT_EQ(device->PtzControl(5, c.command, 0), 0);
    EXPECT_EQ(Count("http", std::string("decoder_control.cgi?") + c.sent), before + 1);
  }
  EXPECT_EQ(device->SetAlarmOutput(2, 1), 0);
  EXPECT_EQ(Count("http", "decoder_control.cgi?command=94"), 1u);
  EXPECT_EQ(device->SetAlarmOutput(2, 0), 0);
  EXPECT_EQ(Count("http", "decoder_control.cgi?command=95"), 1u);
  u32 mask = 0;
  EXPECT_EQ(device->GetAlarmOutputMask(&mask), -1);
}

TEST_F(CameraLive, AlarmsAndALostConnection) {
  ASSERT_EQ(device->Login(u"admin", u"secret"), 0);
  device->Channel(0).alarm_watch = 0;
  ASSERT_TRUE(sim.Steer(R"({"cmd": "ctl_send", "op": 25, "payload": "01"})"));  // unwatched
  ASSERT_TRUE(sim.Steer(R"({"cmd": "ctl_send", "op": 25, "payload": "02"})"));
  ASSERT_TRUE(Eventually([&] { return Events(kEventAlarmInput) == 1; }, 10000));
  device->Channel(0).alarm_watch = 1;
  ASSERT_TRUE(sim.Steer(R"({"cmd": "ctl_send", "op": 25, "payload": "01"})"));
  ASSERT_TRUE(Eventually([&] { return Events(kEventMotion) == 1; }, 10000));
  for (const auto& entry : host.Logs())
    if (entry.event == kEventAlarmInput) EXPECT_EQ(entry.value, 0u);

  // The camera goes away: one event 14, then the device logs in again.
  const std::size_t hellos = Count("ctl", "\"op\": 0,");
  device->unsaved_parameters = 1;
  ASSERT_TRUE(sim.Steer(R"({"cmd": "ctl_close"})"));
  ASSERT_TRUE(Eventually([&] { return Events(kEventConnectionLost) >= 1; }, 20000));
  EXPECT_EQ(device->unsaved_parameters.load(), 0);
  ASSERT_TRUE(Eventually([&] { return Count("ctl", "\"op\": 0,") > hellos && device->LoggedIn(); },
                         45000));
  EXPECT_EQ(Events(kEventConnectionLost), 1);
}

TEST_F(CameraLive, DescriptionReadsTheNetworkSettingsWhereTheLibraryFillsThem) {
  ASSERT_TRUE(sim.Steer(R"({"cmd": "store", "values": {"ip": "198.18.4.7", "mask": "255.255.252.0", "gateway": "198.18.4.1", "dns": "198.18.4.2", "port": 8081}})"));
  ASSERT_EQ(device->Login(u"admin", u"secret"), 0);
  std::vector<u8> buffer(600, 0xEE);
  int size = 0;
  EXPECT_EQ(device->GetDeviceDescription(buffer.data(), 435, &size), -1);
  ASSERT_EQ(device->GetDeviceDescription(buffer.data(), int(buffer.size()), &size), 0);
  EXPECT_EQ(size, 436);
  auto text = [&](int at) { return std::string(reinterpret_cast<const char*>(&buffer[at])); };
  EXPECT_EQ(text(0), "gate");
  EXPECT_EQ(text(32), "CAM0123456789");
  u32 dhcp, channels;
  std::memcpy(&dhcp, &buffer[256], 4);
  std::memcpy(&channels, &buffer[108], 4);
  EXPECT_EQ(dhcp, 0u);
  EXPECT_EQ(channels, 1u);
  EXPECT_EQ(text(260), "198.18.4.7");
  EXPECT_EQ(text(276), "255.255.252.0");
  EXPECT_EQ(text(292), "198.18.4.1");
  EXPECT_EQ(text(308), "198.18.4.2");
  u16 port;
  std::memcpy(&port, &buffer[340], 2);
  EXPECT_EQ(port, 8081);
  VEXA_AVFORMAT format{};
  ASSERT_EQ(device->GetAVInfoEx(0, &format), 0);
  EXPECT_EQ(std::memcmp(&buffer[356], &format, 40), 0);
  EXPECT_EQ(std::memcmp(&buffer[396], &format, 40), 0);
  EXPECT_EQ(buffer[436], 0xEE);  // nothing beyond

  // An empty address is the DHCP word 1.
  ASSERT_TRUE(sim.Steer(R"({"cmd": "store", "values": {"ip": ""}})"));
  ASSERT_EQ(device->GetDeviceDescription(buffer.data(), int(buffer.size()), &size), 0);
  std::memcpy(&dhcp, &buffer[256], 4);
  EXPECT_EQ(dhcp, 1u);
  EXPECT_EQ(text(260), "");
}

TEST_F(CameraLive, ParametersOfAnyChannelAreTheCamerasAndUnsupportedSlotsRefuse) {
  ASSERT_EQ(device->Login(u"admin", u"secret"), 0);
  std::vector<u8> a(5132, 0), b(5132, 0);
  ASSERT_EQ(device->GetServerParam(0x1002, 0, a.data(), int(a.size())), 0);
  ASSERT_EQ(device->GetServerParam(0x1002, 3, b.data(), int(b.size())), 0);
  EXPECT_EQ(a, b);
  VEXANET_HANDLE handle = nullptr;
  EXPECT_EQ(device->ServerFindFile(0, 0, 255, nullptr, nullptr, nullptr, 0, &handle), -1);
  EXPECT_EQ(device->FormatDisk({}, &handle), -1);
  EXPECT_EQ(device->UploadPTZFile("/dev/null", 0), -1);
  EXPECT_EQ(device->RequestSnapshot(0, 1), 1);
  EXPECT_EQ(device->RequestSnapshot(1, 1), -1);
}

}  // namespace
}  // namespace devices
