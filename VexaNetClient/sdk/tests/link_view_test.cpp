// The link's own view through the exports against the device simulator: pictures in windows of
// the recording presenter, the picture callback against ffmpeg's decode, the settings a new
// player is made from, snapshots, and the library's own decoders only.
#include <algorithm>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "VexaNetClient.h"
#include "net_sdk_library.h"
#include "net_testing.h"
#include "recording_presenter.h"
#include "recording_window.h"
#include "sim_process.h"
#include "stream_test_support.h"
#include "video_test_support.h"
#include "vx/clock.h"
#include "vx/file.h"

namespace {

struct ViewExports {
  explicit ViewExports(Library& lib)
      : start(NET_FN(lib, VEXANET_StartView)),
        stop(NET_FN(lib, VEXANET_StopView)),
        set_window(NET_FN(lib, VEXANET_SetDisplayWnd)),
        refresh(NET_FN(lib, VEXANET_RefreshWnd)),
        set_rect(NET_FN(lib, VEXANET_SetDisplayRect)),
        add(NET_FN(lib, VEXANET_AddDisplayWnd)),
        remove(NET_FN(lib, VEXANET_RemoveDisplayWnd)),
        set_flip(NET_FN(lib, VEXANET_SetVerticalFlip)),
        get_flip(NET_FN(lib, VEXANET_GetVerticalFlip)),
        set_mirror(NET_FN(lib, VEXANET_SetHorizontalMirror)),
        get_mirror(NET_FN(lib, VEXANET_GetHorizontalMirror)),
        set_enhance(NET_FN(lib, VEXANET_SetEnhance)),
        get_enhance(NET_FN(lib, VEXANET_GetEnhance)),
        start_audio(NET_FN(lib, VEXANET_StartAudio)),
        stop_audio(NET_FN(lib, VEXANET_StopAudio)),
        set_volume(NET_FN(lib, VEXANET_SetVolume)),
        get_volume(NET_FN(lib, VEXANET_GetVolume)),
        set_buffer(NET_FN(lib, VEXANET_SetBuffer)),
        get_buffer(NET_FN(lib, VEXANET_GetBuffer)),
        draw(NET_FN(lib, VEXANET_SetDrawCallback)),
        yuv(NET_FN(lib, VEXANET_SetYUVCallback)),
        capture(NET_FN(lib, VEXANET_CaptureImage)) {}
  decltype(VEXANET_StartView)* start;
  decltype(VEXANET_StopView)* stop;
  decltype(VEXANET_SetDisplayWnd)* set_window;
  decltype(VEXANET_RefreshWnd)* refresh;
  decltype(VEXANET_SetDisplayRect)* set_rect;
  decltype(VEXANET_AddDisplayWnd)* add;
  decltype(VEXANET_RemoveDisplayWnd)* remove;
  decltype(VEXANET_SetVerticalFlip)* set_flip;
  decltype(VEXANET_GetVerticalFlip)* get_flip;
  decltype(VEXANET_SetHorizontalMirror)* set_mirror;
  decltype(VEXANET_GetHorizontalMirror)* get_mirror;
  decltype(VEXANET_SetEnhance)* set_enhance;
  decltype(VEXANET_GetEnhance)* get_enhance;
  decltype(VEXANET_StartAudio)* start_audio;
  decltype(VEXANET_StopAudio)* stop_audio;
  decltype(VEXANET_SetVolume)* set_volume;
  decltype(VEXANET_GetVolume)* get_volume;
  decltype(VEXANET_SetBuffer)* set_buffer;
  decltype(VEXANET_GetBuffer)* get_buffer;
  decltype(VEXANET_SetDrawCallback)* draw;
  decltype(VEXANET_SetYUVCallback)* yuv;
  decltype(VEXANET_CaptureImage)* capture;
  bool complete() const {
    return start && stop && set_window && refresh && set_rect && add && remove && set_flip &&
           get_flip && set_mirror && get_mirror && set_enhance && get_enhance && start_audio &&
           stop_audio && set_volume && get_volume && set_buffer && get_buffer && draw && yuv &&
           capture;
  }
};

// Every picture the YUV callback saw, as ffmpeg's framemd5 of a decode sums it, and how many
// draws the draw callback saw.
struct Seen {
  std::mutex mutex;
  std::vector<std::string> md5;
  int draws = 0;
  int32_t draw_width = 0;
  static void Yuv(const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t width,
                  int32_t height, int32_t pitch, uintptr_t user) {
    vx::DecodedPicture p{y, u, v, width, height, pitch, pitch / 2};
    const std::string sum = vx::test::Md5Hex(vx::test::PackPicture(p));
    auto* self = reinterpret_cast<Seen*>(user);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->md5.push_back(sum);
  }
  static void Draw(const VEXA_CANVAS*, const VEXA_PICTURE_SIZE* size, uintptr_t user) {
    auto* self = reinterpret_cast<Seen*>(user);
    std::lock_guard<std::mutex> lock(self->mutex);
    ++self->draws;
    self->draw_width = int32_t(size->width);
  }
  std::size_t Pictures() {
    std::lock_guard<std::mutex> lock(mutex);
    return md5.size();
  }
  bool Showed(const std::string& sum) {
    std::lock_guard<std::mutex> lock(mutex);
    return std::find(md5.begin(), md5.end(), sum) != md5.end();
  }
  int Draws() {
    std::lock_guard<std::mutex> lock(mutex);
    return draws;
  }
};

// The U plane of the last picture the picture callback saw, read at half the luma pitch.
struct ChromaOf {
  std::mutex mutex;
  std::vector<uint8_t> u;
  static void Yuv(const uint8_t*, const uint8_t* u, const uint8_t*, int32_t width,
                  int32_t height, int32_t pitch, uintptr_t user) {
    auto* self = reinterpret_cast<ChromaOf*>(user);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->u.clear();
    for (int r = 0; r < height / 2; ++r)
      self->u.insert(self->u.end(), u + r * (pitch / 2), u + r * (pitch / 2) + width / 2);
  }
  std::vector<uint8_t> Take() {
    std::lock_guard<std::mutex> lock(mutex);
    return u;
  }
};

// A draw callback that tries to stop its own view and close its own link.
struct FromDraw {
  VEXANET_HANDLE channel = nullptr;
  decltype(VEXANET_StopView)* stop = nullptr;
  decltype(VEXANET_CloseChannel)* close = nullptr;
  std::atomic<int> calls{0}, stop_result{1}, close_result{1};
  static void Draw(const VEXA_CANVAS*, const VEXA_PICTURE_SIZE*, uintptr_t user) {
    auto* self = reinterpret_cast<FromDraw*>(user);
    if (self->calls++ != 0) return;
    self->stop_result = self->stop(self->channel);
    self->close_result = self->close(self->channel);
  }
};

// A draw callback that tries to stop its own view at every picture, counting what it got.
struct StopsItsView {
  VEXANET_HANDLE channel = nullptr;
  decltype(VEXANET_StopView)* stop = nullptr;
  decltype(VEXANET_GetVolume)* get_volume = nullptr;
  std::atomic<int> calls{0}, refused{0}, other{0};
  static void Draw(const VEXA_CANVAS*, const VEXA_PICTURE_SIZE*, uintptr_t user) {
    auto* self = reinterpret_cast<StopsItsView*>(user);
    ++self->calls;
    (self->stop(self->channel) == -1 ? self->refused : self->other)++;
    int volume = 0;
    self->get_volume(self->channel, &volume);  // the link's lock, under the display's
  }
};

// A stream callback that stops its link's view once, while a draw callback takes the link's
// lock at every picture.
struct StopsFromStream {
  VEXANET_HANDLE channel = nullptr;
  decltype(VEXANET_StopView)* stop = nullptr;
  std::atomic<bool> armed{false};
  std::atomic<int> result{1};
  static void Packet(VEXANET_HANDLE, const VEXANET_PACKETHEADER*, uintptr_t user) {
    auto* self = reinterpret_cast<StopsFromStream*>(user);
    if (self->armed.exchange(false)) self->result = self->stop(self->channel);
  }
};

// The presented RGB32 frame as B, G, R rows of width x height.
std::vector<uint8_t> Rgb(const vx::testing::PresentedFrame& f) {
  std::vector<uint8_t> out;
  for (int r = 0; r < f.height; ++r)
    for (int x = 0; x < f.width; ++x)
      for (int c = 0; c < 3; ++c) out.push_back(f.bytes[std::size_t(r) * f.pitch + x * 4 + c]);
  return out;
}

class LinkView : public ::testing::Test {
 protected:
  // A draw callback on channel that stops its own view at every picture.
  void DrawStoppingItsView(VEXANET_HANDLE channel, StopsItsView& draw) {
    draw.channel = channel;
    draw.stop = v_.stop;
    draw.get_volume = v_.get_volume;
    ASSERT_EQ(0, v_.draw(channel, &StopsItsView::Draw, reinterpret_cast<uintptr_t>(&draw),
                         nullptr));
  }
  void SetUp() override {
    ASSERT_TRUE(sim_.running());
    ASSERT_TRUE(lib_.loaded()) << dlerror();
    ASSERT_TRUE(x_.complete());
    ASSERT_TRUE(v_.complete());
    ASSERT_EQ(0, x_.open_server("devsim", "127.0.0.1", uint16_t(sim_.Port()), "admin", "secret",
                                &server_, 0, 0));
  }
  void TearDown() override {
    if (server_) x_.close_server(server_);
  }
  bool Stream(const std::string& fields) {
    return sim_.Steer("{\"cmd\":\"stream\"," + fields + "}");
  }
  // A TCP link of channel 1 with the view flag, showing in window.
  int OpenView(VEXA_HWND window, VEXANET_HANDLE* channel, uint32_t flags = 0) {
    VEXANET_CHANNELREQUEST r{};
    r.size = 28;
    r.window = window;
    r.view = 1;
    r.buffer_count = 3;
    r.flags = flags;
    return x_.open(server_, 1, &r, channel);
  }
  // The 4:2:2 colour bars, paced as a device sends them.
  bool StillBars(int repeat) {
    return Stream("\"clip\":\"" + ClipDir() + "/stream422.mjpeg\",\"codec\":1,\"width\":320," +
                  "\"height\":240,\"pace_ms\":40,\"start_delay_ms\":0,\"repeat\":" +
                  std::to_string(repeat));
  }

  vx::testing::ScaledWaits scale_{0.05};
  vx::sim::PySimulator sim_{"devsim.py"};
  Library lib_;
  StreamExports x_{lib_};
  ViewExports v_{lib_};
  VEXANET_HANDLE server_ = nullptr;
};

TEST_F(LinkView, LibraryLinksNoDecoderItsProfileLeavesOut) {
  const std::string needed = ::Run("readelf -d '" VX_NET_SDK_PATH "' | grep NEEDED");
  ASSERT_NE(std::string::npos, needed.find("libavcodec")) << needed;
  ASSERT_NE(std::string::npos, needed.find("libturbojpeg")) << needed;
  for (const char* absent : {"xvidcore", "libmad", "opencore"})
    EXPECT_EQ(std::string::npos, needed.find(absent)) << absent << " in\n" << needed;
}

// This build has no MPEG-4 decoder: a stream of it, named by the frames' codec byte or by the
// format the login announced, is taken for H.264 and shows nothing, while it still arrives.
TEST_F(LinkView, AnMpeg4StreamShowsNothing) {
  const std::string clip = ClipDir() + "/stream.m4v";
  struct Case {
    const char* name;
    const char* fourcc;
    int codec;
  } cases[] = {{"codec byte 2", "HISI", 2}, {"MP4V, no codec named", "MP4V", 255}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(sim_.Steer(std::string("{\"cmd\":\"set\",\"fourcc\":\"") + c.fourcc + "\"}"));
    x_.close_server(server_);
    server_ = nullptr;
    ASSERT_EQ(0, x_.open_server("devsim", "127.0.0.1", uint16_t(sim_.Port()), "admin", "secret",
                                &server_, 0, 0));
    const std::size_t done = sim_.LogWith({"\"event\":\"stream_done\""}).size();
    ASSERT_TRUE(Stream("\"clip\":\"" + clip + "\",\"codec\":" + std::to_string(c.codec) +
                       ",\"pace_ms\":20,\"start_delay_ms\":200"));
    auto presenter = std::make_shared<vx::testing::RecordingPresenter>();
    vx::testing::RecordingWindow window(presenter);
    VEXANET_HANDLE channel = nullptr;
    ASSERT_EQ(0, OpenView(window.id(), &channel));
    ASSERT_EQ(done + 1, sim_.WaitForLog({"\"event\":\"stream_done\""}, done + 1, 10000).size());
    vx::SleepMs(200);
    uint64_t frames = 0;
    ASSERT_EQ(0, x_.received(channel, nullptr, &frames));
    EXPECT_GT(frames, 20u);
    EXPECT_EQ(0, presenter->PresentCount());
    EXPECT_EQ(0, x_.close(channel));
  }
}

TEST_F(LinkView, ShowsTheStreamInTwoWindowsWithFfmpegsPictures) {
  const std::string clip = ClipDir() + "/stream.h264";
  const auto reference = FrameMd5(clip, "h264", true);
  ASSERT_EQ(50u, reference.size());
  ASSERT_TRUE(Stream("\"clip\":\"" + clip + "\",\"pace_ms\":40"));
  auto presenter_a = std::make_shared<vx::testing::RecordingPresenter>();
  auto presenter_b = std::make_shared<vx::testing::RecordingPresenter>();
  vx::testing::RecordingWindow a(presenter_a), b(presenter_b);
  VEXANET_HANDLE channel = nullptr;
  ASSERT_EQ(0, OpenView(a.id(), &channel));
  Seen seen;
  ASSERT_EQ(0, v_.yuv(channel, &Seen::Yuv, reinterpret_cast<uintptr_t>(&seen)));
  VEXANET_DISPLAY second = nullptr;
  ASSERT_EQ(0, v_.add(channel, b.id(), &second));
  ASSERT_NE(nullptr, second);
  // The newest frame stays queued: the last picture shown is the one before it (a loaded
  // machine may drop late ones before it, by design; the guard is for a hang).
  EXPECT_TRUE(WaitUntil([&] { return seen.Showed(reference[reference.size() - 2]); }, 60000))
      << seen.Pictures();
  EXPECT_EQ(0, x_.close(channel));
  // Every picture is ffmpeg's picture of its frame, in order (a late one may be dropped).
  std::size_t at = 0, matched = 0;
  for (const std::string& sum : seen.md5) {
    while (at < reference.size() && reference[at] != sum) ++at;
    ASSERT_LT(at, reference.size()) << "picture " << matched << " is no frame of the clip";
    ++matched;
    ++at;
  }
  EXPECT_GE(matched, reference.size() - 3);
  EXPECT_EQ(reference[0], seen.md5.at(0));
  for (auto* p : {presenter_a.get(), presenter_b.get()}) {
    EXPECT_GE(p->PresentCount(), int(matched));
    EXPECT_EQ(352, p->LastFrame().width);
    EXPECT_EQ(288, p->LastFrame().height);
  }
}

// A link the device closes plays out: its last frame is shown too, once.
TEST_F(LinkView, ALinkTheDeviceClosesShowsItsLastFrame) {
  const std::string clip = ClipDir() + "/stream.h264";
  const auto reference = FrameMd5(clip, "h264", true);
  ASSERT_EQ(50u, reference.size());
  ASSERT_TRUE(Stream("\"clip\":\"" + clip + "\",\"pace_ms\":40,\"fault\":\"close\",\"fault_at\":20"));
  auto presenter = std::make_shared<vx::testing::RecordingPresenter>();
  vx::testing::RecordingWindow window(presenter);
  VEXANET_HANDLE channel = nullptr;
  ASSERT_EQ(0, OpenView(window.id(), &channel));
  Seen seen;
  ASSERT_EQ(0, v_.yuv(channel, &Seen::Yuv, reinterpret_cast<uintptr_t>(&seen)));
  EXPECT_TRUE(WaitUntil([&] { return seen.Pictures() >= 20; }, 10000)) << seen.Pictures();
  EXPECT_EQ(0, x_.close(channel));  // returns after the last callback: nothing more comes
  {
    std::lock_guard<std::mutex> lock(seen.mutex);
    ASSERT_FALSE(seen.md5.empty());
    EXPECT_EQ(reference[19], seen.md5.back());
    EXPECT_LE(seen.md5.size(), 20u);
  }
}

TEST_F(LinkView, WithoutAPlayerTheViewCallsSayWhy) {
  // A view flag with a window that is not one fails the open.
  VEXANET_HANDLE channel = reinterpret_cast<VEXANET_HANDLE>(0x1);
  ASSERT_TRUE(Stream("\"clip\":\"" + ClipDir() + "/stream.h264\""));
  EXPECT_EQ(-1, OpenView(VEXA_HWND(0x5151), &channel));
  EXPECT_EQ(nullptr, channel);
  // Without the view flag the link opens, and has no player.
  VEXANET_CHANNELREQUEST r{};
  r.size = 28;
  ASSERT_EQ(0, x_.open(server_, 1, &r, &channel));
  VEXANET_DISPLAY display = nullptr;
  vx::testing::RecordingWindow window(std::make_shared<vx::testing::RecordingPresenter>());
  EXPECT_EQ(-1, v_.add(channel, window.id(), &display));
  EXPECT_EQ(-2, v_.add(channel, window.id(), nullptr));
  EXPECT_EQ(-2, v_.remove(channel, nullptr));
  EXPECT_EQ(-1, v_.remove(channel, reinterpret_cast<VEXANET_DISPLAY>(0x10)));
  EXPECT_EQ(-1, v_.capture(channel, 1, 80, Temp("none.jpg").c_str()));
  EXPECT_EQ(-2, v_.capture(channel, 1, 80, nullptr));
  int queued = 9, minimum = 9, maximum = 9;
  EXPECT_EQ(-2, v_.get_buffer(channel, &queued, &minimum, nullptr));
  ASSERT_EQ(0, v_.get_buffer(channel, &queued, &minimum, &maximum));
  EXPECT_EQ(0, queued);
  EXPECT_EQ(0, minimum);
  EXPECT_EQ(100, maximum);
  EXPECT_EQ(-2, v_.set_volume(channel, 10001));
  EXPECT_EQ(-2, v_.set_volume(channel, -1));
  int volume = 0;
  ASSERT_EQ(0, v_.get_volume(channel, &volume));
  EXPECT_EQ(10000, volume);
  // A view started on a window that is not one cannot make its player.
  ASSERT_EQ(0, v_.set_window(channel, VEXA_HWND(0x5151), nullptr));
  EXPECT_EQ(-1, v_.start(channel));
  EXPECT_EQ(0, v_.stop(channel));
  EXPECT_EQ(-3, v_.start(reinterpret_cast<VEXANET_HANDLE>(0x7777)));
  EXPECT_EQ(0, x_.close(channel));
}

// StopView deletes the player; StartView builds a new one from every setting the link kept.
TEST_F(LinkView, ANewPlayerTakesEveryStoredSetting) {
  ASSERT_TRUE(StillBars(20));
  vx::testing::RecordingWindow window(std::make_shared<vx::testing::RecordingPresenter>());
  VEXANET_HANDLE channel = nullptr;
  ASSERT_EQ(0, OpenView(window.id(), &channel, 2 | 4 | 8));  // flip, mirror, enhancement
  Seen seen;
  ASSERT_EQ(0, v_.stop(channel));
  ASSERT_EQ(0, v_.set_volume(channel, 1234));
  ASSERT_EQ(0, v_.start_audio(channel));
  ASSERT_EQ(0, v_.set_buffer(channel, 5, 60));
  ASSERT_EQ(0, v_.yuv(channel, &Seen::Yuv, reinterpret_cast<uintptr_t>(&seen)));
  ASSERT_EQ(0, v_.draw(channel, &Seen::Draw, reinterpret_cast<uintptr_t>(&seen), nullptr));
  ASSERT_EQ(0, v_.start(channel));
  struct Case {
    const char* name;
    decltype(VEXANET_GetVerticalFlip)* get;
  } flags[] = {{"flip", v_.get_flip}, {"mirror", v_.get_mirror}};
  for (const Case& c : flags) {
    int on = 0;
    ASSERT_EQ(0, c.get(channel, &on, nullptr)) << c.name;
    EXPECT_EQ(1, on) << c.name;
  }
  int on = 0;
  ASSERT_EQ(0, v_.get_enhance(channel, &on));
  EXPECT_EQ(1, on);
  int volume = 0;
  ASSERT_EQ(0, v_.get_volume(channel, &volume));
  EXPECT_EQ(1234, volume);
  int queued = 0, minimum = 0, maximum = 0;
  ASSERT_EQ(0, v_.get_buffer(channel, &queued, &minimum, &maximum));
  EXPECT_EQ(5, minimum);
  EXPECT_EQ(60, maximum);
  EXPECT_TRUE(WaitUntil([&] { return seen.Pictures() >= 3 && seen.Draws() >= 3; }, 10000));
  EXPECT_EQ(320, seen.draw_width);
  // Off again, and a player made now shows them off.
  ASSERT_EQ(0, v_.stop(channel));
  for (auto set : {v_.set_flip, v_.set_mirror}) ASSERT_EQ(0, set(channel, 0, nullptr));
  ASSERT_EQ(0, v_.set_enhance(channel, 0));
  ASSERT_EQ(0, v_.stop_audio(channel));
  ASSERT_EQ(0, v_.start(channel));
  for (const Case& c : flags) {
    ASSERT_EQ(0, c.get(channel, &on, nullptr)) << c.name;
    EXPECT_EQ(0, on) << c.name;
  }
  ASSERT_EQ(0, v_.get_enhance(channel, &on));
  EXPECT_EQ(0, on);
  // The player's own thread may neither delete it nor close its link.
  FromDraw from_draw;
  from_draw.channel = channel;
  from_draw.stop = v_.stop;
  from_draw.close = x_.close;
  ASSERT_EQ(0, v_.draw(channel, &FromDraw::Draw, reinterpret_cast<uintptr_t>(&from_draw), nullptr));
  EXPECT_TRUE(WaitUntil([&] { return from_draw.calls > 0; }, 10000));
  ASSERT_EQ(0, v_.draw(channel, nullptr, 0, nullptr));
  EXPECT_EQ(-1, from_draw.stop_result.load());
  EXPECT_EQ(-1, from_draw.close_result.load());
  EXPECT_EQ(0, x_.close(channel));
}

// A draw callback that stops its own view, on the play thread and on the thread of a refresh,
// while another thread starts and stops the view of the same link: every stop from inside a
// draw is refused, nothing waits for ever, and the link still stops and closes.
TEST_F(LinkView, ADrawCallbackStoppingItsViewRacesAStart) {
  ASSERT_TRUE(StillBars(200));
  vx::testing::RecordingWindow window(std::make_shared<vx::testing::RecordingPresenter>());
  VEXANET_HANDLE channel = nullptr;
  ASSERT_EQ(0, OpenView(window.id(), &channel));
  StopsItsView from_draw;
  ASSERT_NO_FATAL_FAILURE(DrawStoppingItsView(channel, from_draw));
  ASSERT_TRUE(WaitUntil([&] { return from_draw.calls > 0; }, 10000));
  std::atomic<bool> racing{true};
  std::atomic<int> start_failures{0};
  WithinOrAbort("start, stop and refresh against the draw callback", 20000, [&] {
    std::thread starter([&] {
      for (int round = 0; round < 30; ++round) {
        if (v_.start(channel) != 0) ++start_failures;
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        v_.stop(channel);
      }
      if (v_.start(channel) != 0) ++start_failures;
      racing = false;
    });
    // A refresh presents on this thread and calls the draw callback here.
    while (racing) {
      v_.refresh(channel, window.id(), nullptr);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    starter.join();
  });
  EXPECT_EQ(0, start_failures.load());
  const int calls_before = from_draw.calls;
  EXPECT_TRUE(WaitUntil([&] { return from_draw.calls > calls_before; }, 10000))
      << "the last start shows pictures";
  EXPECT_GT(from_draw.refused.load(), 0);
  EXPECT_EQ(0, from_draw.other.load());
  WithinOrAbort("stop and close", 10000, [&] {
    EXPECT_EQ(0, v_.draw(channel, nullptr, 0, nullptr));
    EXPECT_EQ(0, v_.stop(channel));
    EXPECT_EQ(0, x_.close(channel));
  });
}

// A stop from the stream callback (the receive thread) goes; the player is deleted once that
// packet is handled, while its draw callback takes the link's lock. The view starts again.
TEST_F(LinkView, AStopFromTheStreamCallbackEndsTheViewAfterThePacket) {
  ASSERT_TRUE(StillBars(200));
  auto presenter = std::make_shared<vx::testing::RecordingPresenter>();
  vx::testing::RecordingWindow window(presenter);
  VEXANET_HANDLE channel = nullptr;
  ASSERT_EQ(0, OpenView(window.id(), &channel));
  StopsItsView from_draw;
  ASSERT_NO_FATAL_FAILURE(DrawStoppingItsView(channel, from_draw));
  StopsFromStream from_stream;
  from_stream.channel = channel;
  from_stream.stop = v_.stop;
  ASSERT_EQ(0, x_.callback(channel, &StopsFromStream::Packet,
                           reinterpret_cast<uintptr_t>(&from_stream)));
  ASSERT_TRUE(WaitUntil([&] { return from_draw.calls > 2; }, 10000));
  WithinOrAbort("a stop from the stream callback", 10000, [&] {
    from_stream.armed = true;
    EXPECT_TRUE(WaitUntil([&] { return from_stream.result != 1; }, 5000));
    // No player left: nothing more is presented.
    EXPECT_TRUE(WaitUntil([&] {
      const int shown = presenter->PresentCount();
      vx::SleepMs(200);
      return presenter->PresentCount() == shown;
    }, 5000));
  });
  EXPECT_EQ(0, from_stream.result.load());
  const int shown = presenter->PresentCount();
  ASSERT_EQ(0, v_.start(channel));
  EXPECT_TRUE(WaitUntil([&] { return presenter->PresentCount() > shown + 2; }, 10000));
  EXPECT_EQ(0, x_.callback(channel, nullptr, 0));
  EXPECT_EQ(0, v_.draw(channel, nullptr, 0, nullptr));
  EXPECT_EQ(0, x_.close(channel));
}

// 4:2:2 Motion JPEG shows in its true colours and reaches the picture callback with its chroma
// rows at half the luma pitch; flip and mirror turn the picture by pixels; a snapshot of it is a
// 4:4:4 JPEG at the picture's size.
TEST_F(LinkView, ColourBarsFlipMirrorAndSnapshot) {
  ASSERT_TRUE(StillBars(30));
  std::string want_bytes;
  ASSERT_TRUE(vx::ReadWholeFile(ClipDir() + "/stream422.bgr0", want_bytes));
  ASSERT_EQ(320u * 240 * 4, want_bytes.size());
  std::vector<uint8_t> want;
  for (std::size_t i = 0; i < want_bytes.size(); i += 4)
    want.insert(want.end(), want_bytes.begin() + i, want_bytes.begin() + i + 3);
  auto presenter = std::make_shared<vx::testing::RecordingPresenter>();
  vx::testing::RecordingWindow window(presenter);
  VEXANET_HANDLE channel = nullptr;
  ASSERT_EQ(0, OpenView(window.id(), &channel));
  ChromaOf chroma;
  ASSERT_EQ(0, v_.yuv(channel, &ChromaOf::Yuv, reinterpret_cast<uintptr_t>(&chroma)));
  auto shown_after = [&](int count) {
    const int start = presenter->PresentCount();
    EXPECT_TRUE(WaitUntil([&] { return presenter->PresentCount() >= start + count; }, 10000));
    return presenter->LastFrame();
  };
  const vx::testing::PresentedFrame plain = shown_after(2);
  ASSERT_EQ(320, plain.width);
  ASSERT_EQ(240, plain.height);
  const std::vector<uint8_t> rgb = Rgb(plain);
  const double psnr = vx::test::Psnr(rgb.data(), want.data(), rgb.size());
  std::printf("4:2:2 colour bars against ffmpeg's decode: PSNR %.1f dB\n", psnr);
  // The converter's equations differ a little from ffmpeg's; chroma rows read at half the luma
  // pitch (4:2:2 taken as 4:2:0) give 14 dB here.
  EXPECT_GE(psnr, 27.0);

  // The picture callback reads chroma rows at half the luma pitch: they are the 4:2:2 picture's
  // even rows.
  std::string planes;
  ASSERT_TRUE(vx::ReadWholeFile(ClipDir() + "/stream422.yuv", planes));
  ASSERT_EQ(320u * 240 * 2, planes.size());
  std::vector<uint8_t> even_rows;
  for (int r = 0; r < 240; r += 2)
    even_rows.insert(even_rows.end(), planes.begin() + 320 * 240 + r * 160,
                     planes.begin() + 320 * 240 + r * 160 + 160);
  const std::vector<uint8_t> u = chroma.Take();
  ASSERT_EQ(even_rows.size(), u.size());
  EXPECT_GE(vx::test::Psnr(u.data(), even_rows.data(), u.size()), 35.0);

  ASSERT_EQ(0, v_.set_flip(channel, 1, nullptr));
  const std::vector<uint8_t> flipped = Rgb(shown_after(2));
  ASSERT_EQ(0, v_.set_flip(channel, 0, nullptr));
  ASSERT_EQ(0, v_.set_mirror(channel, 1, nullptr));
  const std::vector<uint8_t> mirrored = Rgb(shown_after(2));
  const std::size_t row = 320 * 3;
  for (int r = 0; r < 240; ++r)
    for (int x = 0; x < 320; ++x)
      for (int c = 0; c < 3; ++c) {
        const uint8_t at = rgb[r * row + x * 3 + c];
        ASSERT_EQ(at, flipped[(239 - r) * row + x * 3 + c]) << "flip " << x << "," << r;
        ASSERT_EQ(at, mirrored[r * row + (319 - x) * 3 + c]) << "mirror " << x << "," << r;
      }

  const std::string jpeg = Temp("bars.jpg"), bmp = Temp("bars.bmp");
  ASSERT_EQ(0, v_.capture(channel, 1, 90, jpeg.c_str()));
  ASSERT_EQ(0, v_.capture(channel, 0, 0, bmp.c_str()));
  EXPECT_EQ("320x240 1x1,1x1,1x1",
            ::Run("identify -format '%wx%h %[jpeg:sampling-factor]' '" + jpeg + "'"));
  EXPECT_EQ("320x240", ::Run("identify -format '%wx%h' '" + bmp + "'"));
  EXPECT_EQ(0, x_.close(channel));
  std::remove(jpeg.c_str());
  std::remove(bmp.c_str());
}

}  // namespace
