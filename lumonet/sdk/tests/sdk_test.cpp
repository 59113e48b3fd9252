// The camera library as a host sees it: loaded with dlopen, called through its exports only,
// against the camera simulator.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "LumoNetClientSDK.h"
#include "sim_process.h"
#include "camparams/param_blocks.h"

#include "library_testing.h"

namespace {

using vx::sim::PySimulator;

struct Sdk : vx::testing::LoadedLibrary {
  Sdk() : LoadedLibrary(LUMONET_SDK_PATH) {}
};


// The comparison is for equality, so an export missing from the list fails the test just as a
// listed name missing from the library does.
TEST(LumoSdk, ExportsExactlyTheDocumentedFunctions) {
  int status = -1;
  const auto exported = vx::testing::DefinedExports(LUMONET_SDK_PATH, &status);
  ASSERT_EQ(0, status);
  EXPECT_EQ(vx::testing::NamesInFile(LUMONET_SDK_EXPORTS, " \n"), exported);
}

// Each test gets a fresh library and simulator, as the framework builds a new fixture per test.
// Members are destroyed in reverse order, so the simulator goes before the library is unloaded.
class LumoSdkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sdk_.loaded()) << dlerror();
    ASSERT_TRUE(sim_.running());
  }
  Sdk sdk_;
  PySimulator sim_{"camera_sim.py"};
};

TEST_F(LumoSdkTest, NullAndClosedHandles) {
  auto open = SDK_FN(sdk_, LUMONET_OpenServer);
  auto close = SDK_FN(sdk_, LUMONET_CloseServer);
  auto info = SDK_FN(sdk_, LUMONET_GetServerInfo);
  auto set_cb = SDK_FN(sdk_, LUMONET_SetMsgCallback);
  auto av = SDK_FN(sdk_, LUMONET_GetAVInfoEx);
  auto get_param = SDK_FN(sdk_, LUMONET_GetServerParam);
  auto set_param = SDK_FN(sdk_, LUMONET_SetServerParam);
  auto wifi = SDK_FN(sdk_, LUMONET_GetWifiScanResult);
  auto upgrade = SDK_FN(sdk_, LUMONET_UpgradeDevice);
  auto backup = SDK_FN(sdk_, LUMONET_BackupServerParam);
  auto restore = SDK_FN(sdk_, LUMONET_RestoreServerParam);
  auto status = SDK_FN(sdk_, LUMONET_GetSearchStatus);
  EXPECT_EQ(-2, open("c", "127.0.0.1", sim_.Port(), "admin", "secret", nullptr));
  // An empty event after 200 ms of waiting shows that the null result pointer was refused before
  // any connection was made.
  EXPECT_EQ("", sim_.NextEvent("ctl", 200));  // without connecting
  EXPECT_EQ(-2, status(nullptr));
  // A value that is not null, so the checks after the call can tell a written handle from an
  // untouched one.
  LUMONET_HANDLE camera = reinterpret_cast<void*>(1);
  ASSERT_EQ(0, open("c", "127.0.0.1", sim_.Port(), "admin", "secret", &camera));
  ASSERT_NE(nullptr, camera);
  ASSERT_EQ(0, close(camera));
  LUMONET_DEVICEINFO di;
  VEXA_AVFORMAT f;
  lumo::CamNetworkBlock net{};
  // Every export is tried with both bad handles: null must give -2 and the closed one -3. Other
  // arguments may be null here, because the handle is judged before them.
  for (LUMONET_HANDLE h : {static_cast<LUMONET_HANDLE>(nullptr), camera}) {
    const int expected = h ? -3 : -2;
    EXPECT_EQ(expected, close(h));
    EXPECT_EQ(expected, info(h, &di));
    EXPECT_EQ(expected, set_cb(h, nullptr, nullptr));
    EXPECT_EQ(expected, av(h, 0, &f));
    EXPECT_EQ(expected, get_param(h, lumo::kCamNetwork, 0, &net, sizeof net));
    EXPECT_EQ(expected, set_param(h, lumo::kCamNetwork, 0, &net, sizeof net));
    EXPECT_EQ(expected, wifi(h, nullptr, nullptr));
    EXPECT_EQ(expected, upgrade(h, 0, "/dev/null", nullptr, nullptr));
    EXPECT_EQ(expected, backup(h, nullptr, nullptr));
    EXPECT_EQ(expected, restore(h, "/dev/null"));
  }
  // A refused login leaves no handle.
  camera = reinterpret_cast<void*>(1);
  // The variable held 1 before the call, so finding null afterwards proves the export cleared it
  // when the login was refused with -12.
  EXPECT_EQ(-12, open("c", "127.0.0.1", sim_.Port(), "admin", "wrong", &camera));
  EXPECT_EQ(nullptr, camera);
}

// Shared between the test and the library's message thread, hence the atomics. The close result
// starts at 1, which no check here expects, so a callback that never ran cannot pass for a
// refusal.
struct Host {
  LUMONET_HANDLE camera = nullptr;
  decltype(&LUMONET_CloseServer) close = nullptr;
  std::atomic<int> alarms{0};
  std::atomic<int> close_from_callback{1};
};

void OnMessage(LUMONET_HANDLE camera, uint32_t code, uint32_t value, void* data, uint32_t length,
               void* user) {
  auto* host = static_cast<Host*>(user);
  if (code == LUMONET_MSG_ALARM && camera == host->camera && length == 12) {
    // The result is stored before the counter goes up. The test waits for the counter, so by then
    // the result is there to read.
    host->close_from_callback = host->close(camera);
    ++host->alarms;
  }
}

TEST_F(LumoSdkTest, ACameraThroughTheExports) {
  auto open = SDK_FN(sdk_, LUMONET_OpenServer);
  auto close = SDK_FN(sdk_, LUMONET_CloseServer);
  auto info = SDK_FN(sdk_, LUMONET_GetServerInfo);
  auto set_cb = SDK_FN(sdk_, LUMONET_SetMsgCallback);
  auto av = SDK_FN(sdk_, LUMONET_GetAVInfoEx);
  auto get_param = SDK_FN(sdk_, LUMONET_GetServerParam);
  auto set_param = SDK_FN(sdk_, LUMONET_SetServerParam);
  auto wifi = SDK_FN(sdk_, LUMONET_GetWifiScanResult);
  auto upgrade = SDK_FN(sdk_, LUMONET_UpgradeDevice);
  auto backup = SDK_FN(sdk_, LUMONET_BackupServerParam);
  auto restore = SDK_FN(sdk_, LUMONET_RestoreServerParam);
  Host host;
  host.close = close;
  ASSERT_EQ(0, open("gate", "localhost", sim_.Port(), "admin", "secret", &host.camera));

  LUMONET_DEVICEINFO di;
  ASSERT_EQ(0, info(host.camera, &di));
  // The record states its own length, and hosts rely on this number staying as it is.
  EXPECT_EQ(156u, di.size);
  EXPECT_STREQ("CAM0123456789", di.serial);
  EXPECT_EQ(-2, info(host.camera, nullptr));
  VEXA_AVFORMAT f;
  // Channel number 5 is accepted and still gives the camera's 640 wide format.
  ASSERT_EQ(0, av(host.camera, 5, &f));
  EXPECT_EQ(640u, f.width);
  EXPECT_EQ(-2, av(host.camera, 0, nullptr));

  lumo::CamNetworkBlock net{};
  std::strcpy(net.ip, "198.18.0.7");
  std::strcpy(net.mask, "255.255.0.0");
  net.port = 8080;
  // What is written here is read back into a second, zeroed block, so the values compared below
  // can only have come through the camera.
  EXPECT_EQ(0, set_param(host.camera, lumo::kCamNetwork, 0, &net, sizeof net));
  lumo::CamNetworkBlock back{};
  EXPECT_EQ(0, get_param(host.camera, lumo::kCamNetwork, 0, &back, sizeof back));
  EXPECT_STREQ("198.18.0.7", back.ip);
  EXPECT_EQ(8080, back.port);
  EXPECT_EQ(-2, get_param(host.camera, lumo::kCamNetwork, 0, nullptr, 0));
  // One byte less than the record needs is enough to be refused.
  EXPECT_EQ(-2, get_param(host.camera, lumo::kCamNetwork, 0, &back, sizeof back - 1));
  EXPECT_EQ(0, set_param(host.camera, lumo::kCamReboot, 0, nullptr, 0));
  // The size of 0 skips the length check and the code has no settable record, so this -2 comes
  // from the CGI client and not from the export's own checks.
  EXPECT_EQ(-2, set_param(host.camera, lumo::kCamImage, 0, &back, 0));
  // An HTTP status of 500 must reach the host as -10. The simulator is then set back to 200, or
  // the later calls would fail too.
  sim_.Steer("{\"cmd\": \"http\", \"status\": 500}");
  EXPECT_EQ(-10, get_param(host.camera, lumo::kCamNetwork, 0, &back, sizeof back));
  sim_.Steer("{\"cmd\": \"http\", \"status\": 200}");

  sim_.Steer("{\"cmd\": \"wifi\", \"aps\": [{\"bssid\": \"b\", \"ssid\": \"s\", \"mode\": 1, "
               "\"security\": 2}]}");
  // A plain int is enough because the count is read straight after the call: the test expects the
  // access points to be reported before LUMONET_GetWifiScanResult returns.
  struct Seen {
    int count = 0;
    LUMONET_HANDLE camera = nullptr;
  } seen;
  auto on_ap = [](LUMONET_HANDLE camera, const char* bssid, const char* ssid, uint32_t mode,
                  uint32_t security, void* user) {
    auto* s = static_cast<Seen*>(user);
    if (std::strcmp(bssid, "b") == 0 && mode == 1 && security == 2) ++s->count;
    s->camera = camera;
  };
  EXPECT_EQ(0, wifi(host.camera, on_ap, &seen));
  EXPECT_EQ(1, seen.count);
  EXPECT_EQ(host.camera, seen.camera);

  // Backup through the export; an upload whose callback tries to close the camera.
  sim_.Steer("{\"cmd\": \"http\", \"status\": 200, \"backup_bytes\": 300}");
  const uint8_t* data = nullptr;
  uint32_t length = 0;
  EXPECT_EQ(0, backup(host.camera, &data, &length));
  ASSERT_EQ(300u, length);
  // Checks one byte of the contents, so a buffer of the right length with wrong data fails. The
  // test reads the library's buffer in place and does not free it.
  EXPECT_EQ(7, data[1]);
  // An unknown upgrade kind gives -2, while a file that cannot be opened gives -18 in the next
  // line.
  EXPECT_EQ(-2, upgrade(host.camera, 2, "/dev/null", nullptr, nullptr));
  EXPECT_EQ(-18, restore(host.camera, "/no/such/file"));
  struct Upload {
    // Both results start at 1, meaning not yet reported, because success is 0 and errors are
    // negative.
    decltype(&LUMONET_CloseServer) close;
    std::atomic<int> close_result{1};
    std::atomic<int> result{1};
  } upload{close};
  auto on_progress = [](LUMONET_HANDLE camera, const LUMONET_UPGRADEPROGRESS* p, void* user) {
    auto* u = static_cast<Upload*>(user);
    // Progress is reported several times at most of which nothing is done; only a finished or
    // failed upload triggers the close attempt.
    if (p->percent == 100 || p->result != 0) {
      // The close runs on the upload thread and must be refused with -1. The upload's own result
      // is stored last because the waiting loop watches it.
      u->close_result = u->close(camera);
      u->result = p->result;
    }
  };
  // The list of exports serves as the upload simply because it is a file that exists wherever the
  // test runs.
  EXPECT_EQ(0, upgrade(host.camera, 0, LUMONET_SDK_EXPORTS, on_progress, &upload));
  // Polls up to 500 times with 10 ms between, so about 5 seconds at the longest, and goes on as
  // soon as the result arrives.
  for (int i = 0; i < 500 && upload.result == 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(0, upload.result.load());
  EXPECT_EQ(-1, upload.close_result.load());

  // A close from the message callback is refused; the camera stays usable.
  ASSERT_EQ(0, set_cb(host.camera, &OnMessage, &host));
  // The simulator sends one control message, which the library must deliver as an alarm with 12
  // bytes of data for OnMessage to count it.
  sim_.Steer("{\"cmd\": \"ctl_send\", \"op\": 25, \"payload\": \"01\"}");
  for (int i = 0; i < 500 && host.alarms == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(1, host.alarms.load());
  EXPECT_EQ(-1, host.close_from_callback.load());
  // The refused close must have changed nothing: the camera still answers, closes normally from
  // this thread, and only then is its handle unknown.
  EXPECT_EQ(0, info(host.camera, &di));
  EXPECT_EQ(0, close(host.camera));
  EXPECT_EQ(-3, close(host.camera));
}

// What a stream callback tried from inside the call.
struct Inside {
  decltype(&LUMONET_CloseChannel) close_channel = nullptr;
  decltype(&LUMONET_CloseServer) close_server = nullptr;
  LUMONET_HANDLE camera = nullptr;
  LUMONET_HANDLE channel = nullptr;
  std::atomic<int> frames{0};
  std::atomic<int> channel_result{1}, server_result{1};
};

void OnVideo(LUMONET_HANDLE channel, const uint8_t* jpeg, uint32_t length, uint32_t timestamp,
             uint32_t value, uint32_t width, uint32_t height, void* user) {
  auto* in = static_cast<Inside*>(user);
  // Only the frame the test sends is counted; its fields must all match, so a wrongly parsed
  // header shows up as no frame at all.
  if (channel != in->channel || length != 4 || jpeg[0] != 0xFF || timestamp != 20 || value != 3)
    return;
  in->channel_result = in->close_channel(channel);
  in->server_result = in->close_server(in->camera);
  // Counted last, since the test reads both results as soon as it sees a frame.
  ++in->frames;
}

TEST_F(LumoSdkTest, ChannelAndTalkHandles) {
  auto open = SDK_FN(sdk_, LUMONET_OpenServer);
  auto close = SDK_FN(sdk_, LUMONET_CloseServer);
  auto open_channel = SDK_FN(sdk_, LUMONET_OpenChannel);
  auto close_channel = SDK_FN(sdk_, LUMONET_CloseChannel);
  auto connect_audio = SDK_FN(sdk_, LUMONET_ConnectAudio);
  auto disconnect_audio = SDK_FN(sdk_, LUMONET_DisconnectAudio);
  auto set_stream = SDK_FN(sdk_, LUMONET_SetStreamCallback);
  auto av = SDK_FN(sdk_, LUMONET_GetAVInfo);
  auto start_audio = SDK_FN(sdk_, LUMONET_StartAudio);
  auto stop_audio = SDK_FN(sdk_, LUMONET_StopAudio);
  auto set_volume = SDK_FN(sdk_, LUMONET_SetVolume);
  auto get_volume = SDK_FN(sdk_, LUMONET_GetVolume);
  auto talk_open = SDK_FN(sdk_, LUMONET_TalkOpen);
  auto talk_close = SDK_FN(sdk_, LUMONET_TalkClose);
  auto talk_send = SDK_FN(sdk_, LUMONET_TalkSendData);
  auto talk_param = SDK_FN(sdk_, LUMONET_TalkGetParam);

  LUMONET_HANDLE camera = nullptr;
  ASSERT_EQ(0, open("c", "127.0.0.1", sim_.Port(), "admin", "secret", &camera));
  LUMONET_CHANNELREQUEST request{};
  request.size = 28;
  LUMONET_HANDLE video = reinterpret_cast<void*>(1);
  EXPECT_EQ(-2, open_channel(camera, 0, nullptr, &video));
  EXPECT_EQ(-2, open_channel(camera, 0, &request, nullptr));
  EXPECT_EQ(-2, open_channel(nullptr, 0, &request, &video));
  // This request passes the null checks, so the export clears the handle before the camera refuses
  // channel 1. The three calls above return earlier and leave the variable at 1.
  EXPECT_EQ(-2, open_channel(camera, 1, &request, &video));
  EXPECT_EQ(nullptr, video);
  ASSERT_EQ(0, open_channel(camera, 0, &request, &video));
  ASSERT_NE(nullptr, video);
  int volume = 0;
  EXPECT_EQ(0, get_volume(video, &volume));
  EXPECT_EQ(10000, volume);
  EXPECT_EQ(-2, get_volume(video, nullptr));
  EXPECT_EQ(0, set_volume(video, 5000));
  EXPECT_EQ(0, get_volume(video, &volume));
  EXPECT_EQ(5000, volume);
  EXPECT_EQ(0, start_audio(video));
  EXPECT_EQ(0, stop_audio(video));
  EXPECT_EQ(0, connect_audio(video));
  EXPECT_EQ(0, disconnect_audio(video));
  VEXA_AVFORMAT f;
  EXPECT_EQ(0, av(video, &f));
  EXPECT_EQ(640u, f.width);
  EXPECT_EQ(-2, av(video, nullptr));

  LUMONET_HANDLE talk = nullptr;
  EXPECT_EQ(-2, talk_open(camera, 0, 0, nullptr));
  ASSERT_EQ(0, talk_open(camera, 0, 0, &talk));
  ASSERT_NE(nullptr, talk);
  // Video and talk run on the same channel but must have handles of their own, or closing one
  // would close the other.
  EXPECT_NE(video, talk);
  int params[8] = {};
  EXPECT_EQ(0, talk_param(talk, params));
  // Receiving format first, then sending: kind 2, one channel, 16 bits, 8000 a second, the same
  // both ways.
  EXPECT_EQ((std::vector<int>{2, 1, 16, 8000, 2, 1, 16, 8000}), std::vector<int>(params, params + 8));
  EXPECT_EQ(-2, talk_param(talk, nullptr));
  // Each handle is of its own kind.
  EXPECT_EQ(-3, talk_param(video, params));
  EXPECT_EQ(-3, get_volume(talk, &volume));
  EXPECT_EQ(-3, talk_close(video));
  EXPECT_EQ(-3, close_channel(talk));

  // A closed one gives -3 while the other lives on; closing both ends the channel.
  EXPECT_EQ(0, close_channel(video));
  EXPECT_EQ(-3, close_channel(video));
  EXPECT_EQ(-3, get_volume(video, &volume));
  // 1280 bytes are 640 samples of 16 bits, which is 80 ms of silence at 8000 a second.
  const std::vector<uint8_t> pcm(1280, 0);
  // The video handle is already closed, so success here shows that the talk handle alone keeps the
  // channel working.
  EXPECT_EQ(0, talk_send(talk, pcm.data(), static_cast<uint32_t>(pcm.size())));
  EXPECT_EQ(0, talk_param(talk, params));
  EXPECT_EQ(0, talk_close(talk));
  EXPECT_EQ(-3, talk_close(talk));
  EXPECT_EQ(-3, talk_send(talk, pcm.data(), 4));
  for (LUMONET_HANDLE h : {static_cast<LUMONET_HANDLE>(nullptr)}) {
    EXPECT_EQ(-2, close_channel(h));
    EXPECT_EQ(-2, talk_close(h));
    EXPECT_EQ(-2, set_stream(h, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(-2, talk_send(h, pcm.data(), 4));
  }

  // Closes from inside the video callback are refused; closing the camera ends its handles.
  ASSERT_EQ(0, open_channel(camera, 0, &request, &video));
  ASSERT_EQ(0, talk_open(camera, 0, 0, &talk));
  // Nothing above has taken these events, so the logins of the channel closed earlier are still
  // queued ahead of the new one's. Stopping sooner could send the frame before the new channel is
  // ready for it.
  for (int i = 0; i < 4; ++i) ASSERT_NE("", sim_.NextEvent("media_login"));  // both channels
  Inside inside;
  inside.close_channel = close_channel;
  inside.close_server = close;
  inside.camera = camera;
  inside.channel = video;
  ASSERT_EQ(0, set_stream(video, &OnVideo, &inside, nullptr, nullptr));
  // The payload is little-endian: 02000000 is the time 2, which the callback sees as 20, 03000000
  // is the value 3, and after one zero byte 04000000 gives the length of the four JPEG bytes
  // ffd8ffd9.
  ASSERT_TRUE(sim_.Steer("{\"cmd\": \"media_raw\", \"op\": 1, \"payload\": "
                         "\"020000000300000000" "04000000" "ffd8ffd9\"}"));
  for (int i = 0; i < 500 && inside.frames == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(1, inside.frames.load());
  // Both closes ran on the receive thread, so both must be refused, which also leaves the camera
  // open for the close below.
  EXPECT_EQ(-1, inside.channel_result.load());
  EXPECT_EQ(-1, inside.server_result.load());
  EXPECT_EQ(0, close(camera));
  // Neither channel handle was closed by hand. Closing the camera ended their channel, and each
  // handle is found dead on its next use.
  EXPECT_EQ(-3, get_volume(video, &volume));
  EXPECT_EQ(-3, talk_param(talk, params));
  EXPECT_EQ(-3, close_channel(video));
}

}  // namespace
