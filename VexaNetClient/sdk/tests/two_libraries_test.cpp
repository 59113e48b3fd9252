// The player library and the device client library in one process, each with its own build of
// the engine: an MPEG-4 stream plays in the player library and stays dark in a link's view (its
// build hands MPEG-4 to the H.264 decoder), while Motion JPEG plays in both.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "VexaNetClient.h"
#include "VexaPlayerSDK.h"
#include "library_testing.h"
#include "net_sdk_library.h"
#include "net_testing.h"
#include "recording_presenter.h"
#include "recording_window.h"
#include "sim_process.h"
#include "stream_test_support.h"
#include "vx/clock.h"
#include "vx/file.h"

namespace {

void CountPicture(const uint8_t*, const uint8_t*, const uint8_t*, int32_t, int32_t, int32_t,
                  uintptr_t user) {
  ++*reinterpret_cast<std::atomic<int>*>(user);
}

void CountFrame(VEXANET_HANDLE, const VEXANET_PACKETHEADER* p, uintptr_t user) {
  if (p->first_fragment) ++*reinterpret_cast<std::atomic<int>*>(user);
}

// The clip's video object planes, the headers before the first going with it; intra planes
// are key frames.
std::vector<std::pair<std::string, bool>> CutMpeg4(const std::string& data) {
  const std::string vop("\x00\x00\x01\xb6", 4);
  std::vector<std::size_t> starts;
  for (std::size_t at = data.find(vop); at != std::string::npos; at = data.find(vop, at + 4))
    starts.push_back(at);
  std::vector<std::pair<std::string, bool>> frames;
  for (std::size_t n = 0; n < starts.size(); ++n) {
    const std::size_t begin = n == 0 ? 0 : starts[n];
    const std::size_t end = n + 1 < starts.size() ? starts[n + 1] : data.size();
    const bool key = starts[n] + 4 < data.size() && (uint8_t(data[starts[n] + 4]) >> 6) == 0;
    frames.emplace_back(data.substr(begin, end - begin), key);
  }
  return frames;
}

TEST(TwoLibraries, EachPlaysByItsOwnEngineBuild) {
  vx::testing::ScaledWaits scale{0.05};
  vx::testing::LoadedLibrary player_lib(VX_PLAYER_SDK_PATH);
  ASSERT_TRUE(player_lib.loaded()) << dlerror();
  Library net_lib;
  ASSERT_TRUE(net_lib.loaded()) << dlerror();
  StreamExports x{net_lib};
  ASSERT_TRUE(x.complete());
  auto start_view = NET_FN(net_lib, VEXANET_StartView);
  auto net_yuv = NET_FN(net_lib, VEXANET_SetYUVCallback);
  auto create = SDK_FN(player_lib, VEXAPLAYER_CreateInstance);
  auto release = SDK_FN(player_lib, VEXAPLAYER_ReleaseInstance);
  auto set_format = SDK_FN(player_lib, VEXAPLAYER_SetAvFormat);
  auto open_stream = SDK_FN(player_lib, VEXAPLAYER_OpenStream);
  auto set_buffer = SDK_FN(player_lib, VEXAPLAYER_SetBuffer);
  auto input = SDK_FN(player_lib, VEXAPLAYER_InputOneFrame);
  auto start = SDK_FN(player_lib, VEXAPLAYER_Start);
  auto player_yuv = SDK_FN(player_lib, VEXAPLAYER_SetYUVCallBack);
  ASSERT_TRUE(start_view && net_yuv && create && release && set_format && open_stream &&
              set_buffer && input && start && player_yuv);

  std::string clip;
  ASSERT_TRUE(vx::ReadWholeFile(ClipDir() + "/stream.m4v", clip));
  const auto frames = CutMpeg4(clip);
  ASSERT_EQ(25u, frames.size());

  // The player library decodes MPEG-4.
  VEXAPLAYER_HANDLE player = nullptr;
  ASSERT_EQ(0, create(0, &player));
  VEXA_AVFORMAT format{};
  format.video_fourcc = 'X' | 'V' << 8 | 'I' << 16 | uint32_t('D') << 24;
  format.width = 352;
  format.height = 288;
  ASSERT_EQ(0, open_stream(player));
  ASSERT_EQ(0, set_format(player, &format));
  ASSERT_EQ(0, set_buffer(player, 0, 100));
  std::atomic<int> player_pictures{0};
  ASSERT_EQ(0, player_yuv(player, CountPicture, reinterpret_cast<uintptr_t>(&player_pictures)));
  for (std::size_t i = 0; i < frames.size(); ++i)
    ASSERT_EQ(0, input(player, frames[i].second, frames[i].first.data(), int(frames[i].first.size()),
                       nullptr, 0, 352, 288, uint32_t(i * 40), 0));
  ASSERT_EQ(0, start(player));

  // A link of the device client gets the same stream and shows nothing of it.
  vx::sim::PySimulator sim("devsim.py");
  ASSERT_TRUE(sim.running());
  VEXANET_HANDLE server = nullptr;
  ASSERT_EQ(0, x.open_server("devsim", "127.0.0.1", uint16_t(sim.Port()), "admin", "secret",
                             &server, 0, 0));
  vx::testing::RecordingWindow window(std::make_shared<vx::testing::RecordingPresenter>());
  auto open_link = [&](const std::string& clip_name, int codec, std::atomic<int>* pictures,
                       std::atomic<int>* received, VEXANET_HANDLE* link) {
    // The device holds the frames until the callbacks are set.
    ASSERT_TRUE(sim.Steer("{\"cmd\":\"stream\",\"clip\":\"" + ClipDir() + "/" + clip_name +
                          "\",\"codec\":" + std::to_string(codec) +
                          ",\"pace_ms\":20,\"paused\":[1]}"));
    VEXANET_CHANNELREQUEST r{};
    r.size = 28;
    r.window = window.id();
    r.view = 1;
    ASSERT_EQ(0, x.open(server, 1, &r, link));
    ASSERT_EQ(0, net_yuv(*link, CountPicture, reinterpret_cast<uintptr_t>(pictures)));
    ASSERT_EQ(0, x.callback(*link, CountFrame, reinterpret_cast<uintptr_t>(received)));
    ASSERT_TRUE(sim.Steer(R"({"cmd":"stream","paused":[]})"));
  };
  std::atomic<int> mpeg4_pictures{0}, mpeg4_frames{0};
  VEXANET_HANDLE mpeg4_link = nullptr;
  open_link("stream.m4v", 2, &mpeg4_pictures, &mpeg4_frames, &mpeg4_link);
  EXPECT_TRUE(WaitUntil([&] { return mpeg4_frames >= 20; }, 10000)) << mpeg4_frames;
  EXPECT_TRUE(WaitUntil([&] { return player_pictures >= 20; }, 10000)) << player_pictures;

  EXPECT_EQ(0, mpeg4_pictures.load());
  EXPECT_EQ(0, x.close(mpeg4_link));
  // The device stops the channel's sender when it takes 0x8005 from the command connection,
  // which it may do after the next link's request on a connection of its own: the next link
  // opens only once the stop has been taken, or that late stop ends the next sender.
  ASSERT_EQ(1u, sim.WaitForLog({"\"event\":\"stream_close\"", "\"channel\":1"}, 1, 10000).size());

  // Motion JPEG plays in the link's view.
  std::atomic<int> mjpeg_pictures{0}, mjpeg_frames{0};
  VEXANET_HANDLE mjpeg_link = nullptr;
  open_link("stream.mjpeg", 1, &mjpeg_pictures, &mjpeg_frames, &mjpeg_link);
  EXPECT_TRUE(WaitUntil([&] { return mjpeg_pictures >= 10; }, 10000)) << mjpeg_pictures;
  EXPECT_EQ(0, x.close(mjpeg_link));
  EXPECT_EQ(0, x.close_server(server));
  EXPECT_EQ(0, release(player));
}

}  // namespace
