// The library's device client through its exports against tests/sim/devsim.py: the calling
// conventions, streams reached directly (heads checked by length only), the link's own view
// with this library's engine build, and devices that dial in to the relay service.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RelayHubSDK.h"
#include "command_output.h"
#include "device_test_support.h"
#include "net_testing.h"
#include "recording_presenter.h"
#include "recording_window.h"
#include "sim_process.h"
#include "test_host.h"

namespace {

using relay_test::ClipDir;
using relay_test::FrameMd5;
using relay_test::Host;
using relay_test::OpenRebuilt;
using relay_test::Q;
using relay_test::Rebuilt;
using relay_test::Request;
using relay_test::Temp;
using relay_test::WaitUntil;
using vx::sim::JsonInt;

// The engine build is the record client's: every decoder and codec library is linked (the
// device client library links none of MPEG-4, MP3 and AMR).
TEST(RelayLibrary, LinksEveryDecoderOfItsEngineBuild) {
  const std::string needed =
      vx::testing::CommandOutput("readelf -d '" VX_RELAY_SDK_PATH "' | grep NEEDED");
  for (const char* library : {"libavcodec", "libturbojpeg", "xvidcore", "libmad", "opencore-amrnb"})
    EXPECT_NE(std::string::npos, needed.find(library)) << library << " not in\n" << needed;
}

// Device search, broadcast talk and the device client's listening service are not linked in.
TEST(RelayLibrary, CarriesNoSearchBroadcastTalkOrListeningServiceOfTheDeviceClient) {
  const std::string symbols = vx::testing::CommandOutput("nm -C '" VX_RELAY_SDK_PATH "'");
  ASSERT_NE(std::string::npos, symbols.find("vx::CNetServer::Connect")) << "no symbol table";
  for (const char* absent : {"vx::DeviceSearch", "vx::CTalkBroadcast", "DeviceBackend"})
    EXPECT_EQ(std::string::npos, symbols.find(absent)) << absent;
}

class Direct : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim_.running());
    h264_ = ClipDir() + "/stream.h264";
    ASSERT_TRUE(Stream("\"clip\":" + Q(h264_)));
  }
  void TearDown() override {
    if (server_) {
      EXPECT_EQ(0, RELAYHUB_CloseServer(server_));
    }
  }
  bool Stream(const std::string& fields) {
    return sim_.Steer("{\"cmd\":\"stream\"," + fields + "}");
  }
  int Open(RELAYHUB_HANDLE* server, const char* password = "secret") {
    return RELAYHUB_OpenServer("devsim", "127.0.0.1", uint16_t(sim_.Port()), "admin", password,
                               server, 0, 0);
  }
  // Opens channel 1 of server_ and has its fragments rebuilt.
  int OpenChannel(uint32_t transport, Rebuilt& rebuilt, RELAYHUB_HANDLE* channel) {
    return OpenRebuilt(server_, 1, Request(transport), &rebuilt, channel);
  }

  vx::testing::ScaledWaits scale_{0.05};
  vx::sim::PySimulator sim_{"devsim.py"};
  RELAYHUB_HANDLE server_ = nullptr;
  std::string h264_;
};

// Beyond the audit table's null and closed handles (exports_audit_test.cpp).
TEST_F(Direct, TheCallingConventions) {
  RELAYHUB_DEVICEINFO info{};
  info.size = sizeof info;
  RELAYHUB_CHANNELREQUEST r = Request(0);
  RELAYHUB_HANDLE out = nullptr;
  // A null out pointer creates nothing: devsim sees no login.
  EXPECT_EQ(-2, RELAYHUB_OpenServer("devsim", "127.0.0.1", uint16_t(sim_.Port()), "admin", "secret",
                                    nullptr, 0, 0));
  EXPECT_EQ(-2, RELAYHUB_CloseServer(nullptr));
  EXPECT_TRUE(sim_.LogWith({"\"event\":\"login\""}).empty());

  // A refused login leaves the out value 0.
  out = reinterpret_cast<RELAYHUB_HANDLE>(0x1);
  EXPECT_EQ(RELAYHUB_ERR_USER_PASSWORD, Open(&out, "wrong"));
  EXPECT_EQ(nullptr, out);

  // The device client's bounds hold in this build: a device of 33 channels is refused.
  ASSERT_TRUE(sim_.Steer("{\"cmd\":\"set\",\"channels\":33}"));
  EXPECT_EQ(RELAYHUB_ERR_NO_REPLY, Open(&out));
  EXPECT_EQ(nullptr, out);
  ASSERT_TRUE(sim_.Steer("{\"cmd\":\"set\",\"channels\":4}"));

  // Two servers of one name are independent; channels at or above the count are refused.
  RELAYHUB_HANDLE second = nullptr;
  ASSERT_EQ(0, Open(&server_));
  ASSERT_EQ(0, Open(&second));
  EXPECT_NE(server_, second);
  ASSERT_EQ(0, RELAYHUB_GetServerInfo(second, &info));
  EXPECT_EQ(4u, info.channel_count);
  EXPECT_EQ(-2, RELAYHUB_OpenChannel(second, 4, &r, &out));
  EXPECT_EQ(-2, RELAYHUB_OpenChannel(second, -1, &r, &out));
  EXPECT_EQ(0, RELAYHUB_CloseServer(second));
  info.size = sizeof info;
  EXPECT_EQ(0, RELAYHUB_GetServerInfo(server_, &info));
  EXPECT_STREQ("devsim", info.name);
  uint32_t standard = 7;
  EXPECT_EQ(0, RELAYHUB_GetServerParam(server_, 0x10002, 0, &standard, 4, 0));
}

TEST_F(Direct, TcpAndUdpStreamsAreTheClip) {
  const auto expected = FrameMd5(h264_, "h264");
  ASSERT_FALSE(expected.empty());
  ASSERT_EQ(0, Open(&server_));
  for (uint32_t transport : {0u, 1u}) {
    SCOPED_TRACE(transport);
    // A datagram link is open once the stream flows: the clip comes twice, the last is compared.
    const bool datagrams = transport != 0;
    ASSERT_TRUE(Stream("\"clip\":" + Q(h264_) + ",\"repeat\":" +
                       (datagrams ? "2,\"start_delay_ms\":0" : "1,\"start_delay_ms\":200")));
    const std::size_t done_before = sim_.LogWith({"\"event\":\"stream_done\""}).size();
    Rebuilt rebuilt;
    RELAYHUB_HANDLE channel = nullptr;
    ASSERT_EQ(0, OpenChannel(transport, rebuilt, &channel));
    ASSERT_TRUE(rebuilt.WaitFrames(expected.size(), 10000)) << rebuilt.count();
    sim_.WaitForLog({"\"event\":\"stream_done\""}, done_before + 1, 5000);
    // Over TCP the clip's frames came whole. Datagrams tell no end that this library counts:
    // the second pass's last frame is waited for.
    if (datagrams) {
      EXPECT_TRUE(rebuilt.WaitSecondPassEnd(vx::testing::DevSimStamp(expected.size() - 1), 10000));
    }
    auto got = FrameMd5(rebuilt.Write(Temp("direct.h264")), "h264");
    if (datagrams) {
      ASSERT_GE(got.size(), expected.size());
      got.erase(got.begin(), got.end() - expected.size());
    }
    EXPECT_EQ(expected, got);
    RELAYHUB_AVFORMAT format{};
    EXPECT_EQ(0, RELAYHUB_GetAVInfoEx(server_, 1, 0, &format));
    EXPECT_EQ(0, std::memcmp(&format.video_fourcc, "HISI", 4));
    EXPECT_EQ(0, RELAYHUB_CloseChannel(channel));
    EXPECT_EQ(-3, RELAYHUB_CloseChannel(channel));
    std::remove(Temp("direct.h264").c_str());
  }
}

// Heads are checked by their length only: another magic is read; a length over 1324 ends the
// link's receive thread.
TEST_F(Direct, StreamHeadsAreCheckedByLengthOnly) {
  const auto expected = FrameMd5(h264_, "h264");
  ASSERT_EQ(0, Open(&server_));
  struct Case {
    const char* fault;
    int at;
    uint32_t transport;
    std::size_t frames;  // whole frames rebuilt
  } cases[] = {
      // Frame 25's first fragment is a whole one: its head says 1324.
      {"wrong_magic", 25, 0, expected.size()},
      {"wrong_magic", 25, 1, expected.size()},
      {"length_1325", 3, 0, 3},
      {"length_1325", 3, 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fault) + " transport " + std::to_string(c.transport));
    // A datagram link opens on the first datagram and may miss the ones before its callback:
    // the clip comes twice there, and the last of it is compared.
    const bool datagrams = c.transport != 0;
    ASSERT_TRUE(Stream("\"clip\":" + Q(h264_) + ",\"start_delay_ms\":" +
                       (datagrams ? "0,\"repeat\":2" : "200,\"repeat\":1") +
                       ",\"fault\":" + Q(c.fault) + ",\"fault_at\":" + std::to_string(c.at)));
    const std::size_t done_before = sim_.LogWith({"\"event\":\"stream_done\""}).size();
    Rebuilt rebuilt;
    RELAYHUB_HANDLE channel = nullptr;
    ASSERT_EQ(0, OpenChannel(c.transport, rebuilt, &channel));
    sim_.WaitForLog({"\"event\":\"stream_done\""}, done_before + 1, 8000);
    if (c.frames == expected.size()) {
      ASSERT_TRUE(rebuilt.WaitFrames(c.frames, 5000)) << rebuilt.count();
      // As above: datagrams tell no end this library counts.
      if (datagrams) {
        EXPECT_TRUE(rebuilt.WaitSecondPassEnd(vx::testing::DevSimStamp(expected.size() - 1), 10000));
      }
      auto got = FrameMd5(rebuilt.Write(Temp("heads.h264")), "h264");
      ASSERT_GE(got.size(), expected.size());
      got.erase(got.begin(), got.end() - expected.size());
      EXPECT_EQ(expected, got);
    } else {
      // Nothing comes after the bad head: a bound on an absence, not a wait for a state.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (datagrams) {
        EXPECT_LE(rebuilt.count(), c.frames);  // in either pass
      } else {
        EXPECT_EQ(c.frames, rebuilt.count());
      }
    }
    EXPECT_EQ(0, RELAYHUB_CloseChannel(channel));
    std::remove(Temp("heads.h264").c_str());
  }
}

// A stream's close ends the closing login's link only: another login's link of the same
// channel goes on to the clip's end. (Two views one after another met it as well: the first
// login's close, taken late, ended the second login's stream before its first frame.)
TEST_F(Direct, AStreamCloseEndsOnlyTheClosingLoginsLink) {
  const auto expected = FrameMd5(h264_, "h264");
  ASSERT_FALSE(expected.empty());
  // Two seconds of clip: the close is taken long before its end.
  ASSERT_TRUE(Stream("\"clip\":" + Q(h264_) + ",\"pace_ms\":40"));
  RELAYHUB_HANDLE second = nullptr;
  ASSERT_EQ(0, Open(&server_));
  ASSERT_EQ(0, Open(&second));
  Rebuilt first_frames, second_frames;
  RELAYHUB_HANDLE first_channel = nullptr, second_channel = nullptr;
  ASSERT_EQ(0, OpenRebuilt(server_, 1, Request(0), &first_frames, &first_channel));
  ASSERT_EQ(0, OpenRebuilt(second, 1, Request(0), &second_frames, &second_channel));
  // Expectations from here on: the links are closed before the frames they fill go away.
  EXPECT_TRUE(second_frames.WaitFrames(3, 10000)) << second_frames.count();
  EXPECT_EQ(0, RELAYHUB_CloseChannel(first_channel));
  EXPECT_FALSE(sim_.WaitForLog({"\"event\":\"stream_close\""}, 1, 5000).empty());
  EXPECT_TRUE(second_frames.WaitFrames(expected.size(), 10000)) << second_frames.count();
  EXPECT_EQ(expected, FrameMd5(second_frames.Write(Temp("second.h264")), "h264"));
  EXPECT_EQ(0, RELAYHUB_CloseChannel(second_channel));
  EXPECT_EQ(0, RELAYHUB_CloseServer(second));
  std::remove(Temp("second.h264").c_str());
}

// The link's own player is this library's engine build: MPEG-4 plays, named by the frames'
// codec byte or by the format the login announced (the device client's build has no MPEG-4
// decoder and shows nothing of it).
TEST_F(Direct, TheViewPlaysMpeg4) {
  const std::string clip = ClipDir() + "/stream.m4v";
  const auto frames = FrameMd5(clip, "m4v");
  ASSERT_FALSE(frames.empty());
  struct Case {
    const char* name;
    const char* fourcc;  // of the login's stream formats
    int codec;           // the frames' codec byte
  } cases[] = {{"codec byte 2", "HISI", 2}, {"MP4V, no codec named", "MP4V", 255}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(sim_.Steer("{\"cmd\":\"set\",\"fourcc\":" + Q(c.fourcc) + "}"));
    ASSERT_TRUE(Stream("\"clip\":" + Q(clip) + ",\"codec\":" + std::to_string(c.codec) +
                       ",\"pace_ms\":40,\"start_delay_ms\":200"));
    RELAYHUB_HANDLE server = nullptr;
    ASSERT_EQ(0, Open(&server));
    RELAYHUB_AVFORMAT format{};
    ASSERT_EQ(0, RELAYHUB_GetAVInfoEx(server, 1, 0, &format));
    EXPECT_EQ(0, std::memcmp(&format.video_fourcc, c.fourcc, 4));
    auto presenter = std::make_shared<vx::testing::RecordingPresenter>();
    vx::testing::RecordingWindow window(presenter);
    RELAYHUB_CHANNELREQUEST r = Request(0);
    r.window = window.id();
    r.view = 1;
    RELAYHUB_HANDLE channel = nullptr;
    ASSERT_EQ(0, RELAYHUB_OpenChannel(server, 1, &r, &channel));
    EXPECT_TRUE(
        WaitUntil([&] { return presenter->PresentCount() >= int(frames.size()) - 3; }, 15000))
        << presenter->PresentCount();
    EXPECT_EQ(352, presenter->LastFrame().width);
    EXPECT_EQ(288, presenter->LastFrame().height);
    EXPECT_EQ(0, RELAYHUB_CloseChannel(channel));
    EXPECT_EQ(0, RELAYHUB_CloseServer(server));
  }
}

// --- Devices that dial in to the relay service ------------------------------------------------

struct Messages {
  std::mutex mutex;
  std::vector<uint32_t> codes;
  static void Callback(RELAYHUB_HANDLE, uint32_t code, uint32_t, const void*, uint32_t,
                       uintptr_t user) {
    auto* self = reinterpret_cast<Messages*>(user);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->codes.push_back(code);
  }
};

class DialIn : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(device_.running());
    service_ = StartOnFreePort(host_, &port_);
    ASSERT_NE(nullptr, service_);
  }
  void TearDown() override {
    if (server_) {
      EXPECT_EQ(0, RELAYHUB_CloseServer(server_));
    }
    EXPECT_EQ(0, RELAYHUB_StopService(service_));
  }
  void Dial(int value, const std::string& bind = "") {
    ASSERT_TRUE(device_.Steer("{\"cmd\":\"dial\",\"port\":" + std::to_string(port_) +
                              ",\"value\":" + std::to_string(value) +
                              (bind.empty() ? "" : ",\"bind\":" + Q(bind)) + "}"));
  }
  // The device dials in; the server 0x50002 handed over, adopted as the monitoring client
  // does (message callback, then parameter 0x10052), or null.
  RELAYHUB_HANDLE Adopted(int value = 0) {
    const std::size_t before = host_.Of(RELAYHUB_EVT_DEVICE_REGISTERED).size();
    Dial(value);
    if (!host_.WaitFor(RELAYHUB_EVT_DEVICE_REGISTERED, before + 1, 5000)) return nullptr;
    RELAYHUB_HANDLE server = host_.Of(RELAYHUB_EVT_DEVICE_REGISTERED)[before].info.server;
    EXPECT_EQ(0, RELAYHUB_RegServerMsgCallback(server, &Messages::Callback,
                                               reinterpret_cast<uintptr_t>(&messages_)));
    uint32_t word = 0;
    EXPECT_EQ(0, RELAYHUB_GetServerParam(server, 0x10052, 0, &word, sizeof word, 0));
    return server;
  }
  void Set(const std::string& fields) {
    ASSERT_TRUE(device_.Steer("{\"cmd\":\"set\"," + fields + "}"));
  }
  int OpenChannel(uint32_t stream, Rebuilt* rebuilt, RELAYHUB_HANDLE* channel) {
    RELAYHUB_CHANNELREQUEST r = Request(0);
    r.stream = stream;
    return OpenRebuilt(server_, 1, r, rebuilt, channel);
  }

  vx::testing::ScaledWaits scale_{0.1};
  vx::sim::PySimulator device_{"devsim.py"};
  Host host_;
  uint16_t port_ = 0;
  RELAYHUB_HANDLE service_ = nullptr;
  RELAYHUB_HANDLE server_ = nullptr;
  Messages messages_;
};

TEST_F(DialIn, RefusedRegistrationsAndLogins) {
  struct Case {
    const char* name;
    int host_result;       // the host's answer to 0x50001 (besides its address check)
    const char* bind;      // the device's address
    const char* password;  // what the host writes
    bool login_tried;
    int failed_result;  // 0x50003's result; 1: no 0x50003
  } cases[] = {
      {"host refuses", -1, "", "secret", false, 1},
      {"from another address", 0, "127.0.0.2", "secret", false, 1},
      {"login refused", 0, "", "wrong", true, RELAYHUB_ERR_USER_PASSWORD},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host_.Answer(RELAYHUB_EVT_DEVICE_REGISTER, c.host_result);
    host_.register_password = c.password;
    const std::size_t closed = device_.LogWith({"\"event\":\"dial_closed\""}).size();
    const std::size_t logins = device_.LogWith({"\"event\":\"login\""}).size();
    const std::size_t asked = host_.Of(RELAYHUB_EVT_DEVICE_REGISTER).size();
    const std::size_t failed = host_.Of(RELAYHUB_EVT_DEVICE_REGISTER_FAILED).size();
    Dial(0, c.bind);
    if (c.login_tried) {
      EXPECT_TRUE(host_.WaitFor(RELAYHUB_EVT_DEVICE_REGISTER_FAILED, failed + 1, 5000));
    } else {  // closed before any login
      EXPECT_EQ(closed + 1,
                device_.WaitForLog({"\"event\":\"dial_closed\""}, closed + 1, 5000).size());
    }
    EXPECT_EQ(asked + 1, host_.Of(RELAYHUB_EVT_DEVICE_REGISTER).size());
    EXPECT_EQ(logins + (c.login_tried ? 1 : 0), device_.LogWith({"\"event\":\"login\""}).size());
    const auto fails = host_.Of(RELAYHUB_EVT_DEVICE_REGISTER_FAILED);
    if (c.failed_result == 1) {
      EXPECT_EQ(failed, fails.size());
    } else {
      ASSERT_EQ(failed + 1, fails.size());
      EXPECT_EQ(c.failed_result, fails.back().info.result);
      EXPECT_STREQ("", fails.back().info.password);  // wiped before the host sees the result
    }
  }
  EXPECT_TRUE(host_.Of(RELAYHUB_EVT_DEVICE_REGISTERED).empty());
  const auto asked = host_.Of(RELAYHUB_EVT_DEVICE_REGISTER);
  EXPECT_STREQ("devsim", asked[0].info.server_name);
  EXPECT_STREQ("SN0001", asked[0].info.server_serial);
  EXPECT_STREQ("198.18.0.20", asked[0].info.device_ip);
  EXPECT_EQ(6100, asked[0].info.device_port);
}

// The host may take its time over a registration's outcome: the device's next dial-in from the
// same address, made meanwhile, is no login still under way and reaches the host.
TEST_F(DialIn, ADeviceThatDialsAgainWhileTheHostHearsTheOutcomeIsServed) {
  // The host's first hearing of the outcome waits in its callback until released.
  struct Hold {
    std::mutex mutex;
    std::condition_variable changed;
    bool heard = false;
    bool released = false;
    void Release() {
      std::lock_guard<std::mutex> lock(mutex);
      released = true;
      changed.notify_all();
    }
  };
  struct Case {
    const char* name;
    const char* password;  // what the host writes
    uint32_t outcome;      // the event the host is held in
  } cases[] = {
      {"registered", "secret", RELAYHUB_EVT_DEVICE_REGISTERED},
      {"login refused", "wrong", RELAYHUB_EVT_DEVICE_REGISTER_FAILED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host_.register_password = c.password;
    auto hold = std::make_shared<Hold>();
    struct Releaser {
      std::shared_ptr<Hold> hold;
      ~Releaser() { hold->Release(); }
    } releaser{hold};
    host_.Before([hold, outcome = c.outcome](const RELAYHUB_TRANSREQUESTINFO& info) {
      if (info.command != outcome) return;
      std::unique_lock<std::mutex> lock(hold->mutex);
      if (hold->heard) return;
      hold->heard = true;
      hold->changed.notify_all();
      hold->changed.wait(lock, [&] { return hold->released; });
    });
    const std::size_t asked = host_.Of(RELAYHUB_EVT_DEVICE_REGISTER).size();
    const std::size_t outcomes = host_.Of(c.outcome).size();
    const std::size_t closed = device_.LogWith({"\"event\":\"dial_closed\""}).size();
    Dial(0);
    {
      std::unique_lock<std::mutex> lock(hold->mutex);
      ASSERT_TRUE(
          hold->changed.wait_for(lock, std::chrono::seconds(5), [&] { return hold->heard; }));
    }
    Dial(0);
    EXPECT_TRUE(WaitUntil(
        [&] {
          return host_.Of(RELAYHUB_EVT_DEVICE_REGISTER).size() > asked + 1 ||
                 device_.LogWith({"\"event\":\"dial_closed\""}).size() > closed;
        },
        5000));
    EXPECT_EQ(asked + 2, host_.Of(RELAYHUB_EVT_DEVICE_REGISTER).size());
    EXPECT_EQ(closed, device_.LogWith({"\"event\":\"dial_closed\""}).size());
    hold->Release();
    EXPECT_TRUE(host_.WaitFor(c.outcome, outcomes + 2, 5000));
    host_.Before(nullptr);
    if (c.outcome != RELAYHUB_EVT_DEVICE_REGISTERED) continue;
    const auto registered = host_.Of(c.outcome);
    for (std::size_t i = outcomes; i < registered.size(); ++i)
      EXPECT_EQ(0, RELAYHUB_CloseServer(registered[i].info.server));
  }
}

TEST_F(DialIn, ARegisteredDeviceServesStreamTalkAndFilesOverConnectionsBack) {
  const std::string clip = ClipDir() + "/stream.h264";
  const auto expected = FrameMd5(clip, "h264");
  ASSERT_TRUE(device_.Steer("{\"cmd\":\"stream\",\"clip\":" + Q(clip) + "}"));
  for (int value : {0, 1}) {
    SCOPED_TRACE(value ? "by serial" : "by name");
    const std::size_t logins = device_.LogWith({"\"event\":\"login\""}).size();
    RELAYHUB_HANDLE adopted = Adopted(value);
    ASSERT_NE(nullptr, adopted);
    if (server_) {
      // A second dial-in is a server of its own; closing the first leaves its service.
      EXPECT_NE(server_, adopted);
      EXPECT_EQ(0, RELAYHUB_CloseServer(server_));
    }
    server_ = adopted;
    const auto login = device_.WaitForLog({"\"event\":\"login\""}, logins + 1, 3000);
    ASSERT_EQ(logins + 1, login.size());
    EXPECT_NE(std::string::npos, login.back().find(value ? "\"SN0001\"" : "\"devsim\""))
        << login.back();
  }
  RELAYHUB_DEVICEINFO info{};
  info.size = sizeof info;
  ASSERT_EQ(0, RELAYHUB_GetServerInfo(server_, &info));
  EXPECT_STREQ("devsim", info.name);

  // A stream over 0x800B.
  Rebuilt rebuilt;
  RELAYHUB_HANDLE channel = nullptr;
  ASSERT_EQ(0, OpenChannel(0, &rebuilt, &channel));
  ASSERT_TRUE(rebuilt.WaitFrames(expected.size(), 10000)) << rebuilt.count();
  EXPECT_EQ(expected, FrameMd5(rebuilt.Write(Temp("back.h264")), "h264"));
  EXPECT_EQ(0, RELAYHUB_CloseChannel(channel));
  std::remove(Temp("back.h264").c_str());

  // The link's own view shows the stream that came back (this library's engine build).
  {
    auto presenter = std::make_shared<vx::testing::RecordingPresenter>();
    vx::testing::RecordingWindow window(presenter);
    RELAYHUB_CHANNELREQUEST view = Request(0);
    view.window = window.id();
    view.view = 1;
    ASSERT_EQ(0, RELAYHUB_OpenChannel(server_, 1, &view, &channel));
    EXPECT_TRUE(WaitUntil([&] { return presenter->PresentCount() > 10; }, 10000))
        << presenter->PresentCount();
    EXPECT_EQ(0, RELAYHUB_CloseChannel(channel));
  }

  // Talk over 0x800D without the microphone: nothing is sent to the device.
  RELAYHUB_HANDLE talk = nullptr;
  ASSERT_EQ(0, RELAYHUB_TalkOpen(server_, 0, &talk));
  ASSERT_TRUE(device_.Steer("{\"cmd\":\"talk_send\",\"payload\":\"" + std::string(640, '1') +
                            "\",\"count\":5}"));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(device_.LogWith({"\"event\":\"talk_data\""}).empty());
  EXPECT_EQ(0, RELAYHUB_TalkClose(talk));

  // A download over 0x8017: ffmpeg reads the clip's frames from the .asf written.
  const std::string vxr = Temp("served.vxr");
  ASSERT_EQ(0, std::system(("python3 " VX_SIM_SCRIPTS "/vxrgen.py --clip " + clip + " --out " +
                            vxr + " > /dev/null")
                               .c_str()));
  ASSERT_TRUE(
      device_.Steer("{\"cmd\":\"files\",\"files\":{\"ch01/10-00-00.vxr\":" + Q(vxr) + "}}"));
  const std::string out = Temp("download");
  RELAYHUB_HANDLE download = nullptr;
  ASSERT_EQ(0, RELAYHUB_DownloadByName(server_, "ch01/10-00-00.vxr", out.c_str(), 0, 1, nullptr, 0,
                                       &download));
  int percent = 0;
  EXPECT_TRUE(WaitUntil(
      [&] { return RELAYHUB_GetDownloadProgress(download, &percent) != 0 || percent == -1; },
      10000));
  EXPECT_EQ(-1, percent);
  EXPECT_EQ(0, RELAYHUB_StopDownloadFile(download));
  EXPECT_EQ(expected, FrameMd5(out + ".asf", "asf"));
  const auto asked = device_.LogWith({"\"event\":\"backcon_request\""});
  ASSERT_EQ(4u, asked.size());
  EXPECT_EQ(0x800B, JsonInt(asked[0], "command"));
  EXPECT_EQ(0x800B, JsonInt(asked[1], "command"));
  EXPECT_EQ(0x800D, JsonInt(asked[2], "command"));
  EXPECT_EQ(0x8017, JsonInt(asked[3], "command"));
  for (const std::string& f : {vxr, out + ".asf"}) std::remove(f.c_str());
}

TEST_F(DialIn, LikeBackConnectionsAreMatchedOneEachAndOnlyFromTheDevice) {
  server_ = Adopted();
  ASSERT_NE(nullptr, server_);
  // Two like requests of one device, the second made while the first waits: each takes one of
  // the device's connections back (the order is the listener's, tested below the library).
  Set("\"backcon_delay_ms\":100");
  const std::size_t asked = device_.LogWith({"\"event\":\"backcon_request\""}).size();
  RELAYHUB_HANDLE first = nullptr, second = nullptr;
  int first_result = 1, second_result = 1;
  std::thread a([&] { first_result = OpenChannel(0, nullptr, &first); });
  EXPECT_EQ(asked + 1,
            device_.WaitForLog({"\"event\":\"backcon_request\""}, asked + 1, 60000).size());
  std::thread b([&] { second_result = OpenChannel(0, nullptr, &second); });
  a.join();
  b.join();
  EXPECT_EQ(0, first_result);
  EXPECT_EQ(0, second_result);
  EXPECT_EQ(asked + 2, device_.LogWith({"\"event\":\"backcon_request\""}).size());
  if (first) RELAYHUB_CloseChannel(first);
  if (second) RELAYHUB_CloseChannel(second);

  // A back-connection naming another stream, and one from another address: closed, and the
  // requester runs into its (scaled) wait.
  struct Case {
    const char* name;
    const char* fields;
  } cases[] = {
      {"wrong stream", "\"backcon_delay_ms\":0,\"backcon_stream\":1"},
      {"foreign address", "\"backcon_stream\":null,\"backcon_bind\":\"127.0.0.2\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Set(c.fields);
    const std::size_t connected = device_.LogWith({"\"event\":\"backcon_connected\""}).size();
    RELAYHUB_HANDLE channel = nullptr;
    EXPECT_EQ(-1, OpenChannel(0, nullptr, &channel));
    EXPECT_EQ(nullptr, channel);
    EXPECT_GT(device_.LogWith({"\"event\":\"backcon_connected\""}).size(), connected);
  }
}

// --- A relaying host reached like a device ------------------------------------------------------

// The host's stream sink: each packet of its device's channel goes to the relay session that
// asked for it (the monitoring client's RelayPacketSink).
struct Sink {
  std::atomic<RELAYHUB_HANDLE> session{nullptr};
  static void Callback(RELAYHUB_HANDLE, const RELAYHUB_PACKETHEADER* p, uintptr_t user) {
    auto* self = reinterpret_cast<Sink*>(user);
    if (RELAYHUB_HANDLE s = self->session.load()) RELAYHUB_SendOnePacket(s, p, p->channel);
  }
};

TEST(RelayingHost, IsReachedLikeADeviceAndServesItsDevicesStream) {
  vx::testing::ScaledWaits scale{0.1};
  vx::sim::PySimulator device{"devsim.py"};
  ASSERT_TRUE(device.running());
  const std::string clip = ClipDir() + "/stream.h264";
  const auto expected = FrameMd5(clip, "h264");
  ASSERT_TRUE(device.Steer("{\"cmd\":\"stream\",\"clip\":" + Q(clip) + "}"));
  // The host's device, and its relay service.
  RELAYHUB_HANDLE own = nullptr;
  ASSERT_EQ(0, RELAYHUB_OpenServer("devsim", "127.0.0.1", uint16_t(device.Port()), "admin",
                                   "secret", &own, 0, 0));
  Host host;
  const std::vector<uint8_t> standard = {9, 0, 0, 0};
  host.params[{0x10002, 0}] = standard;
  uint16_t port = 0;
  RELAYHUB_HANDLE service = StartOnFreePort(host, &port);
  ASSERT_NE(nullptr, service);

  // The relaying host as a server of this library, logged in with what its host checks.
  RELAYHUB_HANDLE relayed = nullptr;
  ASSERT_EQ(0,
            RELAYHUB_OpenServer("hostcam", "127.0.0.1", port, "operator", "pass", &relayed, 0, 0));
  const auto logins = host.Of(RELAYHUB_CMD_LOGIN);
  ASSERT_EQ(1u, logins.size());
  EXPECT_STREQ("hostcam", logins[0].info.server_name);
  EXPECT_STREQ("operator", logins[0].info.user_name);
  RELAYHUB_DEVICEINFO info{};
  info.size = sizeof info;
  ASSERT_EQ(0, RELAYHUB_GetServerInfo(relayed, &info));
  EXPECT_EQ(4u, info.channel_count);
  EXPECT_STREQ("hostcam", info.name);

  // A parameter read crosses the chain to the host's store.
  uint32_t word = 0;
  EXPECT_EQ(0, RELAYHUB_GetServerParam(relayed, 0x10002, 0, &word, sizeof word, 0));
  EXPECT_EQ(9u, word);

  // Channel 1 through the relay: the host feeds it from its device's channel 1.
  Rebuilt rebuilt;
  RELAYHUB_CHANNELREQUEST r = Request(0);
  RELAYHUB_HANDLE channel = nullptr;
  ASSERT_EQ(0, OpenRebuilt(relayed, 1, r, &rebuilt, &channel));
  ASSERT_TRUE(host.WaitFor(RELAYHUB_CMD_OPEN_STREAM, 1, 3000));
  const auto asked = host.Of(RELAYHUB_CMD_OPEN_STREAM);
  EXPECT_EQ(1, asked[0].info.channel);
  Sink sink;
  sink.session = asked[0].info.trans_instance;
  RELAYHUB_HANDLE feed = nullptr;
  ASSERT_EQ(0, RELAYHUB_OpenChannel(own, 1, &r, &feed));
  ASSERT_EQ(
      0, RELAYHUB_SetNetStreamCallback(feed, &Sink::Callback, reinterpret_cast<uintptr_t>(&sink)));
  ASSERT_TRUE(rebuilt.WaitFrames(expected.size(), 10000)) << rebuilt.count();
  EXPECT_EQ(expected, FrameMd5(rebuilt.Write(Temp("chain.h264")), "h264"));
  std::remove(Temp("chain.h264").c_str());
  EXPECT_EQ(0, RELAYHUB_CloseChannel(channel));
  EXPECT_EQ(0, RELAYHUB_CloseChannel(feed));

  // A relaying host holds no files: its file connection closes unanswered, which fails the open
  // as a wait with no reply does.
  RELAYHUB_HANDLE play = nullptr;
  EXPECT_EQ(RELAYHUB_ERR_FAIL, RELAYHUB_PlayFileByName(relayed, "ch01/10-00-00.vxr", 0, 0, &play));
  EXPECT_EQ(nullptr, play);

  EXPECT_EQ(0, RELAYHUB_CloseServer(relayed));
  EXPECT_EQ(0, RELAYHUB_StopService(service));
  EXPECT_EQ(0, RELAYHUB_CloseServer(own));
}

}  // namespace
