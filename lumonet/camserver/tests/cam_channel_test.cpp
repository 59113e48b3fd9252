// The media channel against the camera simulator: opens, frames, the library's player, talk.
#include "camserver/cam_channel.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <turbojpeg.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "camserver/cam_server.h"
#include "camserver/jpeg_size.h"
#include "command_output.h"
#include "fake_sound_backend.h"
#include "net_testing.h"
#include "recording_presenter.h"
#include "recording_window.h"
#include "sim_process.h"
#include "sim_suite.h"
#include "vx/socket.h"

namespace lumo {
namespace {

using vx::u32;
using vx::u8;
using vx::sim::JsonInt;
using vx::sim::JsonText;
using vx::sim::PySimulator;

const std::string& Fixtures() {
  static std::once_flag once;
  static std::string dir = VX_CAM_FIXTURE_DIR;
  std::call_once(once, [] {
    const std::string command = "bash '" VX_CAM_FIXTURE_SCRIPT "' '" + dir + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("fixture script failed");
  });
  return dir;
}

std::string FixturePath(const std::string& name) { return Fixtures() + "/" + name; }

std::vector<u8> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Hex(const std::vector<u8>& bytes) {
  std::string out;
  char b[3];
  for (u8 c : bytes) {
    std::snprintf(b, sizeof b, "%02x", c);
    out += b;
  }
  return out;
}

std::vector<u8> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// ffmpeg's decoding of IMA ADPCM bytes, given to it in a KVAG file (the container of its
// adpcm_ima_ssi decoder): 16-bit mono PCM.
std::vector<u8> FfmpegAdpcm(const std::vector<u8>& adpcm) {
  char name[] = "/tmp/vx-kvag-XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) return {};
  std::vector<u8> file = Bytes("KVAG");
  auto u32le = [&](u32 v) {
    for (int i = 0; i < 4; ++i) file.push_back(static_cast<u8>(v >> (8 * i)));
  };
  u32le(static_cast<u32>(adpcm.size()));
  u32le(8000);
  file.push_back(0);  // mono
  file.push_back(0);
  file.insert(file.end(), adpcm.begin(), adpcm.end());
  const bool written = write(fd, file.data(), file.size()) == static_cast<ssize_t>(file.size());
  close(fd);
  std::vector<u8> pcm;
  if (written)
    pcm = Bytes(vx::testing::CommandOutputIfOk("ffmpeg -nostdin -v error -f kvag -i " + std::string(name) +
                    " -f s16le -acodec pcm_s16le -"));
  unlink(name);
  return pcm;
}

std::vector<u8> OurAdpcmDecode(const std::vector<u8>& adpcm) {
  std::unique_ptr<vx::CAudioCodec> codec(vx::NewAdpcmCodec());
  const u8* out = nullptr;
  vx::i32 n = 0;
  if (codec->Decode(adpcm.data(), static_cast<vx::i32>(adpcm.size()), &out, &n) != 0) return {};
  return {out, out + n};
}

double SnrDb(const std::vector<u8>& reference, const std::vector<u8>& test) {
  const std::size_t samples = std::min(reference.size(), test.size()) / 2;
  double signal = 0, noise = 0;
  for (std::size_t i = 0; i < samples; ++i) {
    const double r = static_cast<vx::i16>(reference[2 * i] | reference[2 * i + 1] << 8);
    const double t = static_cast<vx::i16>(test[2 * i] | test[2 * i + 1] << 8);
    signal += r * r;
    noise += (r - t) * (r - t);
  }
  return noise == 0 ? 99.0 : 10.0 * std::log10(signal / noise);
}

// What the callbacks saw.
struct Seen {
  struct Video {
    std::vector<u8> jpeg;
    u32 timestamp, value, width, height;
    vx::AvFormat channel_format, server_format;
  };
  struct Audio {
    std::vector<u8> data;
    u32 timestamp;
    void* user;
  };
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<Video> video;
  std::vector<Audio> audio;
  void* handle = nullptr;
  CCamChannel* channel = nullptr;
  CCamServer* server = nullptr;

  static void OnVideo(void* handle, const u8* jpeg, u32 length, u32 timestamp, u32 value,
                      u32 width, u32 height, void* user) {
    auto* self = static_cast<Seen*>(user);
    Video v{{jpeg, jpeg + length}, timestamp, value, width, height, {}, {}};
    v.channel_format = self->channel->GetAvFormat();
    self->server->GetAvFormat(&v.server_format);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->handle = handle;
    self->video.push_back(std::move(v));
    self->arrived.notify_all();
  }
  static void OnAudio(void* handle, const u8* data, u32 length, u32 timestamp, void* user) {
    // The audio user value is this record's address plus one: its own, not the video's.
    auto* self = reinterpret_cast<Seen*>(static_cast<char*>(user) - 1);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->audio.push_back({{data, data + length}, timestamp, user});
    self->arrived.notify_all();
  }
  bool WaitVideo(std::size_t count, int ms = 10000) {
    std::unique_lock<std::mutex> lock(mutex);
    return arrived.wait_for(lock, std::chrono::milliseconds(ms),
                            [&] { return video.size() >= count; });
  }
  bool WaitAudio(std::size_t count, int ms = 10000) {
    std::unique_lock<std::mutex> lock(mutex);
    return arrived.wait_for(lock, std::chrono::milliseconds(ms),
                            [&] { return audio.size() >= count; });
  }
  void Watch(CCamChannel& c, CCamServer& s) {
    channel = &c;
    server = &s;
    c.SetStreamCallbacks(&OnVideo, this, &OnAudio, reinterpret_cast<char*>(this) + 1);
  }
};

template <class Pred>
bool WaitUntil(Pred pred, int ms = 10000) {
  for (int i = 0; i < ms / 5; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return pred();
}

class CamChannelTest : public vx::sim::SimulatorSuite<CamChannelTest> {
 public:
  static constexpr const char* kSimScript = "camera_sim.py";

 protected:
  void SetUp() override {
    SimulatorSuite::SetUp();
    if (HasFatalFailure()) return;
    Fixtures();
    Ctl("\"silent\": false, \"request_result\": 0, \"reply_short\": false");
    server_ = std::make_unique<CCamServer>("gate", "127.0.0.1", sim_->Port());
    server_->UseSoundBackend(sound_);
    ASSERT_EQ(0, server_->LogonServer("admin", "secret"));
    sim_->ClearEvents();
  }
  void TearDown() override {
    if (server_) server_->Disconnect();
  }
  void Ctl(const std::string& options) { Steer("{\"cmd\": \"ctl\", " + options + "}"); }
  void Steer(const std::string& json) { ASSERT_TRUE(sim_->Steer(json)); }
  // Media the camera could not send (no media connection) fails here, not later as a wait for
  // pictures that never come. (A close may find the connection gone already: that is no fault.)
  void SteerMedia(const std::string& json) {
    while (!sim_->NextEvent("error", 0).empty()) continue;  // earlier orders' own
    Steer(json);
    EXPECT_EQ("", sim_->NextEvent("error", 0)) << json;
  }
  void SendFrames(const std::vector<std::string>& names, int ts, int value) {
    std::string files;
    for (const std::string& n : names) files += (files.empty() ? "\"" : ", \"") + FixturePath(n) + "\"";
    SteerMedia("{\"cmd\": \"media_video\", \"files\": [" + files + "], \"ts\": " +
               std::to_string(ts) + ", \"value\": " + std::to_string(value) + "}");
  }
  void SendRaw(int op, const std::string& hex, long length = -1) {
    SteerMedia("{\"cmd\": \"media_raw\", \"op\": " + std::to_string(op) + ", \"payload\": \"" +
               hex + "\"" + (length >= 0 ? ", \"length\": " + std::to_string(length) : std::string()) +
               "}");
  }
  // The next control packet as "op:payload hex"; "" when none came in time.
  std::string NextControl(int ms = 3000) {
    const std::string e = sim_->NextEvent("ctl", ms);
    return e.empty() ? "" : JsonText(e, "op") + ":" + JsonText(e, "payload");
  }
  // Opens video and waits until the camera has the media login (so commands find the
  // connection); the login event is kept in login_.
  std::shared_ptr<CCamChannel> OpenVideo(CamOpenRequest request = {28, 0, 0, 0, 0, 0, 0}) {
    std::shared_ptr<CCamChannel> channel;
    EXPECT_EQ(0, server_->OpenChannel(0, request, &channel));
    login_ = sim_->NextEvent("media_login");
    EXPECT_NE("", login_);
    return channel;
  }
  std::shared_ptr<CCamChannel> OpenTalk(bool capture, bool playback) {
    std::shared_ptr<CCamChannel> talk;
    EXPECT_EQ(0, server_->TalkOpen(capture, playback, &talk));
    login_ = sim_->NextEvent("media_login");
    EXPECT_NE("", login_);
    return talk;
  }

  vx::FakeSoundBackend sound_;
  std::unique_ptr<CCamServer> server_;
  std::string login_;
};

TEST_F(CamChannelTest, OpenResults) {
  vx::testing::ScaledWaits fast(0.05);
  std::shared_ptr<CCamChannel> channel;
  const CamOpenRequest request{28, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(-2, server_->OpenChannel(1, request, &channel));
  EXPECT_EQ("", NextControl(200));  // nothing sent

  struct Row {
    const char* options;
    int result;
  };
  const Row rows[] = {
      {"\"request_result\": 2", kCamUserLimit},
      {"\"request_result\": 7", -1},
      {"\"silent\": true", kCamNoReply},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.options);
    Ctl(std::string("\"silent\": false, \"request_result\": 0, ") + r.options);
    EXPECT_EQ(r.result, server_->OpenChannel(0, request, &channel));
    EXPECT_EQ(nullptr, channel);
    EXPECT_EQ("4:02", NextControl());
    EXPECT_EQ("", NextControl(200));  // the camera never started: no stop
  }
  EXPECT_EQ(nullptr, server_->Channel());

  Ctl("\"silent\": false, \"request_result\": 0");
  channel = OpenVideo({28, 0, 0, 0, 0, 1, 0});
  ASSERT_NE(nullptr, channel);
  EXPECT_EQ("4:02", NextControl());
  EXPECT_EQ("7:00000000", NextControl());
  EXPECT_EQ("8:02", NextControl());
  EXPECT_EQ("video", JsonText(login_, "kind"));
  EXPECT_EQ(0x5004, JsonInt(login_, "id"));
  EXPECT_EQ(channel, server_->Channel());
  EXPECT_TRUE(channel->Receiving());
}

// A camera whose media connection cannot be made: the test plays the control side itself.
TEST(CamChannelRefused, FailedMediaConnectStopsTheStream) {
  const vx::u16 dead_port = vx::testing::ReservedPort();
  int pair[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair));
  CCamServer server("gate", "127.0.0.1", dead_port);
  ASSERT_TRUE(server.AdoptControlSocketForTesting(pair[0]));
  // Reads one control packet from the camera's side: op and payload.
  auto read_packet = [&](std::vector<u8>* payload) {
    CamPacketHeader h{};
    if (vx::RecvExact(pair[1], &h, sizeof h, nullptr, 5000) != static_cast<int>(sizeof h)) return -1;
    payload->assign(h.length, 0);
    if (h.length && vx::RecvExact(pair[1], payload->data(), h.length, nullptr, 5000) !=
                        static_cast<int>(h.length))
      return -1;
    return static_cast<int>(h.op);
  };
  auto reply = [&](vx::u16 op) {
    const u8 body[6] = {0, 0, 0x44, 0x33, 0, 0};
    const CamPacketHeader h = MakeCamHeader(kCamControlMagic, op, sizeof body);
    vx::SendAll(pair[1], &h, sizeof h, nullptr);
    vx::SendAll(pair[1], body, sizeof body, nullptr);
  };
  auto opened = std::async(std::launch::async, [&] {
    std::shared_ptr<CCamChannel> channel;
    return server.OpenChannel(0, CamOpenRequest{28, 0, 0, 0, 0, 1, 0}, &channel);
  });
  std::vector<u8> payload;
  EXPECT_EQ(4, read_packet(&payload));
  reply(5);
  EXPECT_EQ(7, read_packet(&payload));
  EXPECT_EQ(8, read_packet(&payload));
  reply(9);
  EXPECT_EQ(kCamSocketError, opened.get());
  EXPECT_EQ(6, read_packet(&payload));
  EXPECT_EQ(10, read_packet(&payload));
  EXPECT_EQ(nullptr, server.Channel());
  server.Disconnect();
  close(pair[1]);
}

TEST_F(CamChannelTest, VideoAndTalkShareOneConnectionAndEndWithTheLast) {
  auto video = OpenVideo();
  ASSERT_NE(nullptr, video);
  const std::string first = login_;
  auto talk = OpenTalk(false, false);
  EXPECT_EQ(video, talk);
  const std::string second = login_;
  EXPECT_EQ("talk", JsonText(second, "kind"));
  EXPECT_EQ(0x500B, JsonInt(second, "id"));
  EXPECT_EQ(JsonInt(first, "conn"), JsonInt(second, "conn"));  // the same socket

  EXPECT_EQ(0, video->CloseVideo());
  EXPECT_TRUE(video->alive());
  EXPECT_FALSE(video->Receiving());
  const std::vector<u8> pcm(1280, 0);
  EXPECT_EQ(0, talk->SendTalk(pcm.data(), static_cast<u32>(pcm.size())));
  EXPECT_EQ(JsonInt(first, "conn"), JsonInt(sim_->NextEvent("talk"), "conn"));

  EXPECT_EQ(0, talk->CloseTalk());
  EXPECT_FALSE(talk->alive());
  EXPECT_EQ(nullptr, server_->Channel());
  EXPECT_EQ(JsonInt(first, "conn"), JsonInt(sim_->NextEvent("media_closed"), "conn"));
  std::vector<std::string> ops;
  for (std::string c; !(c = NextControl(300)).empty();) ops.push_back(c);
  EXPECT_EQ((std::vector<std::string>{"4:02", "7:00000000", "11:01", "6:", "10:", "13:"}), ops);
}

TEST_F(CamChannelTest, FramesReachTheCallbacksExactly) {
  auto channel = OpenVideo();
  ASSERT_NE(nullptr, channel);
  Seen seen;
  seen.Watch(*channel, *server_);
  const std::vector<std::string> vga = {"vga01.jpg", "vga02.jpg", "vga03.jpg", "vga04.jpg", "vga05.jpg"};
  const std::vector<std::string> hd = {"hd01.jpg", "hd02.jpg", "hd03.jpg", "hd04.jpg", "hd05.jpg"};
  SendFrames(vga, 100, 7);
  SendFrames(hd, 200, 0x12345678);
  SendFrames({"pal.jpg"}, 300, 1);
  SendFrames({"size_none.jpg"}, 400, 2);
  ASSERT_TRUE(seen.WaitVideo(12));
  std::vector<std::string> names = vga;
  names.insert(names.end(), hd.begin(), hd.end());
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    const Seen::Video& v = seen.video[i];
    EXPECT_EQ(ReadFile(FixturePath(names[i])), v.jpeg);
    const bool is_vga = i < vga.size();
    const u32 ts = is_vga ? 100 + 4 * u32(i) : 200 + 4 * u32(i - vga.size());
    EXPECT_EQ(ts * 10, v.timestamp);
    EXPECT_EQ(is_vga ? 7u : 0x12345678u, v.value);
    EXPECT_EQ(is_vga ? 640u : 1280u, v.width);
    EXPECT_EQ(is_vga ? 480u : 720u, v.height);
  }
  EXPECT_EQ(seen.handle, nullptr);  // no handle set in this test
  // Both format records change before the callback of the picture that changes the size.
  const Seen::Video& pal = seen.video[10];
  EXPECT_EQ(720u, pal.width);
  EXPECT_EQ(576u, pal.height);
  EXPECT_EQ(720u, pal.channel_format.width);
  EXPECT_EQ(576u, pal.channel_format.height);
  EXPECT_EQ(720u, pal.server_format.width);
  EXPECT_EQ(576u, pal.server_format.height);
  const Seen::Video& none = seen.video[11];
  EXPECT_EQ(0u, none.width);
  EXPECT_EQ(0u, none.channel_format.height);
  EXPECT_EQ(0u, none.server_format.width);
  EXPECT_EQ(vx::kFourCC_MJPG, none.channel_format.video_fourcc);

  const std::vector<u8> adpcm = {1, 2, 3, 0xF0, 0x0F};
  Steer("{\"cmd\": \"media_audio\", \"hex\": \"" + Hex(adpcm) + "\", \"ts\": 50}");
  ASSERT_TRUE(seen.WaitAudio(1));
  EXPECT_EQ(adpcm, seen.audio[0].data);
  EXPECT_EQ(500u, seen.audio[0].timestamp);
  EXPECT_EQ(reinterpret_cast<char*>(&seen) + 1, seen.audio[0].user);
}

TEST_F(CamChannelTest, MediaPacketsTheThreadSurvivesAndThoseThatEndIt) {
  auto channel = OpenVideo();
  ASSERT_NE(nullptr, channel);
  Seen seen;
  seen.Watch(*channel, *server_);
  // A keep-alive is answered; short payloads are dropped; a JPEG length past the payload is
  // cut to it.
  SendRaw(255, "");
  EXPECT_NE("", sim_->NextEvent("media_keepalive"));
  SendRaw(1, std::string(24, '0'));  // 12 bytes
  SendRaw(2, std::string(32, '0'));  // 16 bytes
  SendRaw(1, "0a000000" "05000000" "00" "ffffff00" "ffd8ffd9");
  SendFrames({"vga01.jpg"}, 1, 1);
  ASSERT_TRUE(seen.WaitVideo(2));
  EXPECT_EQ((std::vector<u8>{0xFF, 0xD8, 0xFF, 0xD9}), seen.video[0].jpeg);
  EXPECT_EQ(100u, seen.video[0].timestamp);
  EXPECT_EQ(5u, seen.video[0].value);
  EXPECT_EQ(ReadFile(FixturePath("vga01.jpg")), seen.video[1].jpeg);
  EXPECT_TRUE(seen.audio.empty());
  EXPECT_TRUE(channel->Receiving());

  // An opcode the media connection does not carry ends the thread.
  SendRaw(9, "00");
  EXPECT_TRUE(WaitUntil([&] { return !channel->Receiving(); }));
  ASSERT_EQ(0, channel->CloseVideo());

  // So does a payload above 4 MiB, before anything is sized for it.
  channel = OpenVideo();
  ASSERT_NE(nullptr, channel);
  EXPECT_TRUE(channel->Receiving());
  SendRaw(1, "", 4 * 1024 * 1024 + 1);
  EXPECT_TRUE(WaitUntil([&] { return !channel->Receiving(); }));
}

using SteadyClock = std::chrono::steady_clock;
long long MsSince(SteadyClock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - t).count();
}

// A camera that floods keep-alives and never reads: the answer to one cannot be sent. (A camera
// that never reads never sees a close either: the test ends its flood by hand.)
TEST_F(CamChannelTest, AFloodOfKeepAlivesWithoutReadingWedgesNeitherTheClosesNorTheThread) {
  server_.reset();
  const int descriptors = vx::testing::OpenDescriptors();
  auto login = [&] {
    server_ = std::make_unique<CCamServer>("gate", "127.0.0.1", sim_->Port());
    server_->UseSoundBackend(sound_);
    // With the system's send buffer (megabytes) the replies could sit unsent for good while
    // loopback TCP backs off retransmitting in both directions, and no reply would ever wait.
    // A small one fills after a few hundred replies, so the channel's own reply stalls.
    server_->SetMediaSendBufferForTesting(16384);
    ASSERT_EQ(0, server_->LogonServer("admin", "secret"));
  };
  auto flood = [&] {
    Steer("{\"cmd\": \"media_flood\"}");
    // The camera stalls once the channel's reply has stalled and its receive buffer is full:
    // a hang guard, long for a loaded machine.
    const std::string stalled = sim_->NextEvent("media_flood_stalled", 120000);
    ASSERT_NE("", stalled);
    std::printf("the camera stalled after %lld keep-alives\n",
                static_cast<long long>(vx::sim::JsonInt(stalled, "sent")));
  };
  // The designed reply time (10 s) as it is: the close of the channel and the close of the
  // camera, from two threads at once, both return at once.
  login();
  auto channel = OpenVideo();
  ASSERT_NE(nullptr, channel);
  flood();
  SteadyClock::time_point start = SteadyClock::now();
  auto close_channel = std::async(std::launch::async, [&] { return channel->CloseVideo(); });
  server_->Disconnect();
  EXPECT_EQ(0, close_channel.get());
  EXPECT_LT(MsSince(start), 1000);
  EXPECT_FALSE(channel->Receiving());
  channel.reset();
  server_.reset();
  EXPECT_EQ(descriptors, vx::testing::OpenDescriptors());
  Steer("{\"cmd\": \"media_close\"}");
  EXPECT_NE("", sim_->NextEvent("media_flood_end"));

  // Left alone, the link ends once an answer has waited the reply time (scaled to 2 s). The
  // camera calls it a stall after 300 ms without room, so the reply time stays well above that:
  // a link that ended first would end the flood before the camera saw its stall.
  vx::testing::ScaledWaits fast(0.2);
  login();
  channel = OpenVideo();
  ASSERT_NE(nullptr, channel);
  flood();
  start = SteadyClock::now();
  EXPECT_TRUE(WaitUntil([&] { return !channel->Receiving(); }, 120000));  // a hang guard
  std::printf("the flooded link ended %lld ms after the camera stalled\n", MsSince(start));
  start = SteadyClock::now();
  EXPECT_EQ(0, channel->CloseVideo());
  EXPECT_LT(MsSince(start), 1000);
  Steer("{\"cmd\": \"media_close\"}");
  EXPECT_NE("", sim_->NextEvent("media_flood_end"));

  // A camera that behaves streams on the same login.
  channel = OpenVideo();
  ASSERT_NE(nullptr, channel);
  Seen seen;
  seen.Watch(*channel, *server_);
  SendFrames({"vga01.jpg"}, 1, 1);
  EXPECT_TRUE(seen.WaitVideo(1));
}

// A media packet that trickles in a byte every 40 ms: the reply time (scaled to 500 ms) is for
// the whole packet, not for each byte.
TEST_F(CamChannelTest, ATricklingMediaPacketEndsTheLinkInTheReplyTime) {
  vx::testing::ScaledWaits fast(0.05);
  auto channel = OpenVideo();
  ASSERT_NE(nullptr, channel);
  Steer("{\"cmd\": \"media_raw\", \"op\": 1, \"payload\": \"" + std::string(2 * 60, '0') +
        "\", \"dribble_ms\": 40}");  // 83 bytes: 3.3 s
  const SteadyClock::time_point start = SteadyClock::now();
  EXPECT_TRUE(WaitUntil([&] { return !channel->Receiving(); }, 5000));
  EXPECT_LT(MsSince(start), 1500);
  const std::string end = sim_->NextEvent("media_dribble_end", 5000);
  EXPECT_LT(JsonInt(end, "sent"), 40);
  EXPECT_EQ(0, channel->CloseVideo());

  channel = OpenVideo();
  ASSERT_NE(nullptr, channel);
  Seen seen;
  seen.Watch(*channel, *server_);
  SendFrames({"vga01.jpg"}, 1, 1);
  EXPECT_TRUE(seen.WaitVideo(1));
}

// The library's player for a recording window: pictures as djpeg decodes them, switches off.
TEST_F(CamChannelTest, PlayerShowsThePicturesInARegisteredWindow) {
  auto presenter = std::make_shared<vx::testing::RecordingPresenter>();
  presenter->SetFourCCs({vx::MakeFourCC('I', '4', '2', '0')});  // pictures as decoded
  vx::testing::RecordingWindow window(presenter);
  std::shared_ptr<CCamChannel> channel;
  EXPECT_EQ(kCamNoThread,
            server_->OpenChannel(0, CamOpenRequest{28, 0, window.id() + 1000, 1, 1, 0, 0}, &channel));
  EXPECT_EQ(nullptr, channel);
  EXPECT_EQ(nullptr, server_->Channel());
  // The refused open had made its media connection and logged in before it found no window.
  // Its login can reach the camera after the next open's request, so both ends are waited for
  // here: the next login is then the new connection's, and the pictures go to it.
  const std::string refused = sim_->NextEvent("media_login");
  ASSERT_NE("", refused);
  std::string closed;  // an earlier test's connection may end first
  do {
    closed = sim_->NextEvent("media_closed");
  } while (!closed.empty() && JsonInt(closed, "conn") != JsonInt(refused, "conn"));
  ASSERT_NE("", closed);

  channel = OpenVideo({28, 0, window.id(), 1, 1, 0, 0});
  ASSERT_NE(nullptr, channel);
  CCamChannel::PlayerState state{-1, -1, -1};
  ASSERT_TRUE(channel->GetPlayerState(&state));
  EXPECT_EQ(0, state.deinterlace);
  EXPECT_EQ(0, state.vertical_flip);
  EXPECT_EQ(0, state.horizontal_mirror);

  const std::vector<std::string> vga = {"vga01.jpg", "vga02.jpg", "vga03.jpg", "vga04.jpg", "vga05.jpg"};
  SendFrames(vga, 100, 0);
  ASSERT_TRUE(WaitUntil([&] { return presenter->PresentCount() >= 3; }));
  const vx::testing::PresentedFrame frame = presenter->LastFrame();
  ASSERT_EQ(640, frame.width);
  ASSERT_EQ(480, frame.height);
  ASSERT_TRUE(vx::IsPlanarKind(frame.kind)) << int(frame.kind);
  // The frame shown is one of the five: its luma matches djpeg's decoding of one of them.
  double best = 0;
  for (const std::string& name : vga) {
    const std::vector<u8> pgm = ReadFile(FixturePath(name.substr(0, name.size() - 4) + ".pgm"));
    ASSERT_GE(pgm.size(), 640u * 480u);
    const u8* reference = pgm.data() + (pgm.size() - 640 * 480);
    double sum = 0;
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x)
        sum += std::pow(double(frame.bytes[y * frame.pitch + x]) - reference[y * 640 + x], 2);
    best = std::max(best, sum == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * 640 * 480 / sum));
  }
  EXPECT_GE(best, 35.0);
  EXPECT_EQ(0, channel->CloseVideo());
  EXPECT_FALSE(channel->HasPlayer());
}

TEST_F(CamChannelTest, PlayerPlaysTheCameraSoundAsFfmpegDecodesIt) {
  auto presenter = std::make_shared<vx::testing::RecordingPresenter>();
  vx::testing::RecordingWindow window(presenter);
  auto channel = OpenVideo({28, 0, window.id(), 1, 1, 0, 0});
  ASSERT_NE(nullptr, channel);
  EXPECT_EQ(0, channel->EnableSound(true));
  SendFrames({"vga01.jpg"}, 1, 0);  // the stream starts at a picture
  // 10 frames of 200 bytes (8000 bytes of PCM, not more than the output's half second of
  // lead); the player holds the newest frame back, so the first nine are compared.
  const std::vector<u8> adpcm = ReadFile(FixturePath("adpcm.bin"));
  const std::vector<u8> fed(adpcm.begin(), adpcm.begin() + 2000);
  std::string hexes;
  for (int i = 0; i < 10; ++i) {
    const std::vector<u8> part(fed.begin() + 200 * i, fed.begin() + 200 * (i + 1));
    hexes += (i ? ", \"" : "\"") + Hex(part) + "\"";
  }
  const std::vector<u8> reference = FfmpegAdpcm({fed.begin(), fed.begin() + 1800});
  ASSERT_EQ(7200u, reference.size());
  // What the output wrote into its ring, from its start (the fake device has played nothing),
  // looked at before half a second without sound has the player silence the ring.
  std::vector<u8> written;
  Steer("{\"cmd\": \"media_audio\", \"hexes\": [" + hexes + "], \"ts\": 10}");
  EXPECT_TRUE(WaitUntil([&] {
    vx::SoundRing* ring = sound_.ring();
    if (!ring) return false;
    vx::RingSpan span = ring->Lock(0, 7200);
    if (!span) return false;
    written.assign(span.data1, span.data1 + span.size1);
    return written == reference;
  }));
  EXPECT_EQ(reference, written);
}

TEST_F(CamChannelTest, TalkRecordsAndTheirBatching) {
  auto talk = OpenTalk(false, false);
  ASSERT_NE(nullptr, talk);
  EXPECT_EQ(27, JsonInt(sim_->NextEvent("media_recv"), "n"));  // the login
  const CamTalkParams p = talk->TalkParams();
  EXPECT_EQ((std::vector<u32>{2, 1, 16, 8000, 2, 1, 16, 8000}),
            (std::vector<u32>{p.recv_kind, p.recv_channels, p.recv_bits, p.recv_rate,
                              p.send_kind, p.send_channels, p.send_bits, p.send_rate}));
  const std::vector<u8> tone = ReadFile(FixturePath("tone.raw"));
  ASSERT_EQ(16000u, tone.size());
  // 1280 bytes: two pieces, two 200-byte records, one send of 400 bytes.
  EXPECT_EQ(0, talk->SendTalk(tone.data(), 1280));
  std::vector<u8> coded;
  for (int i = 0; i < 2; ++i) {
    const std::string record = sim_->NextEvent("talk");
    ASSERT_NE("", record);
    EXPECT_EQ(i, JsonInt(record, "sequence"));
    EXPECT_EQ(160, JsonInt(record, "n"));
    EXPECT_EQ("true", JsonText(record, "lengths_ok"));
    EXPECT_EQ("true", JsonText(record, "in_order"));
    EXPECT_EQ(0, JsonInt(record, "zero"));
    EXPECT_NEAR(double(std::time(nullptr)), double(JsonInt(record, "seconds")), 5);
    const std::vector<u8> data = Bytes(vx::sim::FromHex(JsonText(record, "data")));
    coded.insert(coded.end(), data.begin(), data.end());
  }
  const std::string recv = sim_->NextEvent("media_recv");
  EXPECT_EQ(400, JsonInt(recv, "n"));

  // The rest of the second: every send 400 bytes or more, the records in order.
  EXPECT_EQ(0, talk->SendTalk(tone.data() + 1280, static_cast<u32>(tone.size() - 1280)));
  for (int i = 2; i < 24; ++i) {  // 25 pieces; the last record waits for the next
    const std::string record = sim_->NextEvent("talk");
    ASSERT_NE("", record) << i;
    EXPECT_EQ(i, JsonInt(record, "sequence"));
    EXPECT_EQ("true", JsonText(record, "in_order"));
    const std::vector<u8> data = Bytes(vx::sim::FromHex(JsonText(record, "data")));
    coded.insert(coded.end(), data.begin(), data.end());
  }
  for (std::string e; !(e = sim_->NextEvent("media_recv", 300)).empty();)
    EXPECT_GE(JsonInt(e, "n"), 400);
  // ffmpeg decodes the records bit for bit as we do, and they carry the tone.
  const std::vector<u8> ours = OurAdpcmDecode(coded);
  EXPECT_EQ(FfmpegAdpcm(coded), ours);
  EXPECT_GT(SnrDb(tone, ours), 20.0);
  EXPECT_EQ(0, talk->CloseTalk());
}

TEST_F(CamChannelTest, TalkCapturesFromTheCaptureDevice) {
  const std::vector<u8> tone = ReadFile(FixturePath("tone.raw"));
  vx::CDSoundCapture::SetDeviceSource([&](const char*) { return vx::OpenPcmCapture(tone); });
  std::shared_ptr<CCamChannel> talk;
  ASSERT_EQ(0, server_->TalkOpen(true, true, &talk));
  std::vector<u8> coded;
  for (int i = 0; i < 4; ++i) {
    const std::string record = sim_->NextEvent("talk");
    ASSERT_NE("", record);
    EXPECT_EQ(i, JsonInt(record, "sequence"));
    const std::vector<u8> data = Bytes(vx::sim::FromHex(JsonText(record, "data")));
    coded.insert(coded.end(), data.begin(), data.end());
  }
  EXPECT_EQ(0, talk->CloseTalk());
  vx::CDSoundCapture::SetDeviceSource(nullptr);
  // The microphone's first blocks, coded.
  std::unique_ptr<vx::CAudioCodec> encoder(vx::NewAdpcmCodec());
  const u8* out = nullptr;
  vx::i32 n = 0;
  ASSERT_EQ(0, encoder->Encode(tone.data(), static_cast<vx::i32>(coded.size() * 4), &out, &n));
  EXPECT_EQ(std::vector<u8>(out, out + n), coded);
}

// The picture size against libjpeg's header reader and ffprobe, on a corpus of shapes.
TEST(ParseJpegSize, AgreesWithLibjpegAndFfprobe) {
  const char* names[] = {"baseline", "progressive", "restart", "app1_thumb",
                         "422",      "table_ffc0",  "none"};
  tjhandle tj = tjInitDecompress();
  for (const char* name : names) {
    SCOPED_TRACE(name);
    std::vector<u8> jpeg = ReadFile(FixturePath(std::string("size_") + name + ".jpg"));
    ASSERT_FALSE(jpeg.empty());
    int w = 0, h = 0, sub = 0, space = 0;
    if (tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), &w, &h, &sub, &space) != 0) w = h = 0;
    const std::vector<u8> text = ReadFile(FixturePath(std::string("size_") + name + ".ffprobe"));
    std::string probe(text.begin(), text.end());
    while (!probe.empty() && (probe.back() == '\n' || probe.back() == '\r')) probe.pop_back();
    if (probe.empty()) probe = "0x0";  // ffprobe finds no picture
    u32 width = 1, height = 1;
    const bool found = ParseJpegSize(jpeg.data(), jpeg.size(), &width, &height);
    EXPECT_EQ(found, w != 0);
    EXPECT_EQ(u32(w), width);
    EXPECT_EQ(u32(h), height);
    EXPECT_EQ(std::to_string(width) + "x" + std::to_string(height), probe);
  }
  tjDestroy(tj);
  // Walks that must end: lengths under 2, a cut segment, fill bytes, nothing at all.
  const std::vector<std::vector<u8>> odd = {
      {}, {0xFF}, {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x00}, {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x01},
      {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00}, {0xFF, 0xFF, 0xFF, 0xFF},
      {0xFF, 0xD8, 0xFF, 0xDA, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x10, 0x00, 0x10}};
  for (const auto& bytes : odd) {
    u32 width = 1, height = 1;
    EXPECT_FALSE(ParseJpegSize(bytes.data(), bytes.size(), &width, &height));
    EXPECT_EQ(0u, width + height);
  }
  // Sizes outside the valid range are passed over for a later frame header.
  const std::vector<u8> two = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x00, 0x01, 0x00,
                               0x01, 0x01, 0x11, 0x00, 0xFF, 0xC2, 0x00, 0x0B, 0x08, 0x00, 0x30,
                               0x00, 0x40, 0x01, 0x01, 0x11, 0x00};
  u32 width = 0, height = 0;
  EXPECT_TRUE(ParseJpegSize(two.data(), two.size(), &width, &height));
  EXPECT_EQ(64u, width);
  EXPECT_EQ(48u, height);
  EXPECT_FALSE(IsPictureSizeValid(65535, 4000));
  EXPECT_TRUE(IsPictureSizeValid(65535, 3000));
}

}  // namespace
}  // namespace lumo
